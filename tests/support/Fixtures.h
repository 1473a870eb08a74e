#pragma once

#include <QFile>
#include <QString>

namespace quorvane::test {

// The port a fixture server wrote to its file; 0 when it is not running
// (ctest starts the fixture servers).
inline int FixturePort(const QString &portFile) {
  QFile file(portFile);
  return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : 0;
}

// The fixture MongoDB server of a generation ("2.6", "3.6", "6.0").
inline int MongoFixturePort(const char *generation) {
  return FixturePort(QStringLiteral(QV_MONGO_FIXTURE_DIR "/") + QLatin1String(generation) + QStringLiteral(".port"));
}

// The test PostgreSQL server.
inline int PostgresFixturePort() { return FixturePort(QStringLiteral(QV_PG_FIXTURE_DIR "/pg.port")); }

// An ODBC connection string for a real SQL Server, from QUORVANE_TEST_MSSQL.
inline QString SqlServerTestConnectString() { return qEnvironmentVariable("QUORVANE_TEST_MSSQL"); }

} // namespace quorvane::test
