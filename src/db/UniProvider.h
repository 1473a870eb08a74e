#pragma once

#include "app/Object.h"

#include <QString>

namespace quorvane {

// The database family a connection speaks to. A logon keeps one provider
// object for its lifetime; which one is found by name from the database type.
class TUniProvider : public TObject {
public:
  virtual QString GetProviderName() const = 0;
};

class TSQLServerUniProvider : public TUniProvider {
public:
  QString GetProviderName() const override { return QStringLiteral("SQL Server"); }
};

class TPostgreSQLUniProvider : public TUniProvider {
public:
  QString GetProviderName() const override { return QStringLiteral("PostgreSQL"); }
};

class TSQLiteUniProvider : public TUniProvider {
public:
  QString GetProviderName() const override { return QStringLiteral("SQLite"); }
};

// The provider family of a normalised type word: "MsSql" -> "SQLServer",
// "Postgres" -> "PostgreSQL", "Mysql" -> "MySQL", "Sqlite" -> "SQLite",
// "Dbf" -> "DBF"; other words are returned unchanged.
QString ProviderFamilyOf(const QString &typeWord);

// The registered name of a family's provider class:
// "SQLServer" -> "SQLServerUniProvider.TSQLServerUniProvider".
QString ProviderClassName(const QString &family);

} // namespace quorvane
