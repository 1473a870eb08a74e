#pragma once

#include <QString>
#include <QStringList>

#include <atomic>

namespace quorvane {

class TMongoWire;

// Runs a query string (its documents as indented JSON, one line each, at
// most maximum when maximum > 0) or, for anything else, server-side
// JavaScript (one line). The number of documents added. A query ends early
// once stop is set (from another thread); its cursor is killed.
int RunQueryToLines(TMongoWire &wire, const QString &text, QStringList &lines, int maximum,
                    const std::atomic<bool> *stop = nullptr);
// Runs JavaScript on the server; the result (or the error reply) as
// indented JSON. Servers without eval get the equivalent command for the
// usual shell calls (count, getCollectionNames, distinct, stats, version).
QString EvalToText(TMongoWire &wire, const QString &javaScript);
} // namespace quorvane
