#pragma once

#include <QFile>
#include <QString>

namespace quorvane::test {

// The port of the fixture MongoDB server of a generation ("2.6", "3.6",
// "6.0"); 0 when the servers are not running (ctest starts them).
inline int MongoFixturePort(const char *generation) {
  QFile file(QStringLiteral(QV_MONGO_FIXTURE_DIR "/") + QLatin1String(generation) + QStringLiteral(".port"));
  return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : 0;
}

} // namespace quorvane::test
