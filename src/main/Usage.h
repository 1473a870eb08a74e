#pragma once

#include <QString>
#include <QStringList>

namespace quorvane {

// What --help prints: the command-line keys, the exit statuses and the files.
QString UsageText();
// What --version prints.
QString VersionText();

// The informational requests answered before anything starts.
enum class InfoRequest { None, Help, Version };
InfoRequest FindInfoRequest(const QStringList &arguments);

} // namespace quorvane
