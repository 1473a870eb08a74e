#pragma once

#include <QFile>
#include <QString>

namespace quorvane::test {

// The port of the test PostgreSQL server; 0 when it is not running (ctest
// starts it).
inline int PostgresFixturePort() {
  QFile file(QStringLiteral(QV_PG_FIXTURE_DIR "/pg.port"));
  return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : 0;
}

// An ODBC connection string for a real SQL Server, from QUORVANE_TEST_MSSQL.
inline QString SqlServerTestConnectString() { return qEnvironmentVariable("QUORVANE_TEST_MSSQL"); }

} // namespace quorvane::test
