#pragma once

#include "platform/UniConnection.h"
#include "support/Fixtures.h"

#include <QString>

namespace quorvane::test {

// Points db at the test server of a provider: the fixture PostgreSQL
// ("PostgreSQL"), a SQLite file ("SQLite"), or the SQL Server that
// QUORVANE_TEST_MSSQL names (any other provider). Returns the schema tables
// are qualified with (empty for SQLite); `missing` says why the server is
// not there, empty when it is.
inline QString PointAtTestDatabase(TUniConnection &db, const QString &provider, const QString &sqliteFile,
                                   QString &missing) {
  if (provider == QLatin1String("PostgreSQL")) {
    const int port = PostgresFixturePort();
    if (port == 0)
      missing = QStringLiteral("the test PostgreSQL server is not running; ctest starts it");
    db.Server = QStringLiteral("127.0.0.1");
    db.Port = port;
    db.Database = QStringLiteral("postgres");
    db.Username = QStringLiteral("qv");
    return QStringLiteral("public");
  }
  if (provider == QLatin1String("SQLite")) {
    db.Database = sqliteFile;
    return QString();
  }
  db.ConnectString = SqlServerTestConnectString();
  if (db.ConnectString.isEmpty())
    missing = QStringLiteral("QUORVANE_TEST_MSSQL does not name a SQL Server");
  return QStringLiteral("dbo");
}

} // namespace quorvane::test

// Points db at the provider's test server and sets schema; a SQL Server that
// is not named skips the test, a missing PostgreSQL stops it as
// QV_REQUIRE_SERVER does.
#define QV_USE_TEST_DATABASE(db, provider, sqliteFile, schema)                                                         \
  {                                                                                                                    \
    QString missing_;                                                                                                  \
    schema = ::quorvane::test::PointAtTestDatabase(db, provider, sqliteFile, missing_);                                \
    if (!missing_.isEmpty()) {                                                                                         \
      if (provider != QLatin1String("PostgreSQL"))                                                                     \
        GTEST_SKIP() << missing_.toStdString();                                                                        \
      QV_REQUIRE_SERVER(false, missing_.toStdString());                                                                \
    }                                                                                                                  \
  }
