#pragma once

#include "mongo/client/BSONDocument.h"

#include <QString>

namespace quorvane {

class TMongoWireQuery;

// The parts of a query string such as
//   db.orders.find({status: "A"}, {item: 1}).sort({item: 1}).skip(5).limit(20)
struct TMongoQueryText {
  QString collection;   // before ".find(", a leading "db." removed
  QString queryText;    // the find call's first argument as typed ("" when none)
  QString selectorText; // its second argument ("" when none)
  QString sortText;     // the argument of .sort(...) ("" when none)
  BSONDocumentPtr query;
  BSONDocumentPtr selector;
  BSONDocumentPtr sort; // null without .sort(...)
  int skip = 0;
  int limit = 0; // 0: no limit
};

// Reads a query string; raises the JSON reader's message for a bad argument
// and a plain error for anything else it cannot read.
TMongoQueryText ParseQueryText(const QString &text);
// The text before the first ".find(" as typed (no "db." removed), for the
// names a query source gives itself.
QString QueryTextSource(const QString &text);

// A collection as the shell names it, trimmed and without a leading "db.".
QString CollectionName(QString name);
// Whether the text holds a ".find(" call.
bool HasFindCall(const QString &text);

// Sends the query of a parsed query string on the cursor with the cursor's
// own numberToReturn and numberToSkip (so a cursor that has delivered
// documents resumes after them).
void RunQuery(TMongoWireQuery &cursor, const TMongoQueryText &query);
// Parses the string, logs it and sends it; the string's skip and limit set
// the cursor's.
TMongoQueryText StartQuery(TMongoWireQuery &cursor, const QString &text);
void StartQuery(TMongoWireQuery &cursor, const TMongoQueryText &query);
} // namespace quorvane
