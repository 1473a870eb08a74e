#pragma once

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

namespace quorvane::test {

// Whether a local server the tests start themselves must be there: `make
// test` sets QV_REQUIRE_FIXTURES, so that a server that did not start fails
// the tests that need it instead of skipping them.
inline bool FixturesRequired() { return !qEnvironmentVariableIsEmpty("QV_REQUIRE_FIXTURES"); }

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

// Stops the test when a local server it needs is missing: a failure where the
// servers are required, else a skip with the reason.
#define QV_REQUIRE_SERVER(available, why)                                                                              \
  if (!(available)) {                                                                                                  \
    if (::quorvane::test::FixturesRequired())                                                                          \
      GTEST_FAIL() << (why);                                                                                           \
    else                                                                                                               \
      GTEST_SKIP() << (why);                                                                                           \
  }
