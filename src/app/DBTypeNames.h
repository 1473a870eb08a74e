#pragma once

#include <QString>

namespace quorvane {

// The normalised database type word of a type or provider name: "MsSql" for
// any text that contains "sql server" in any case, likewise "Postgres",
// "Mysql", "Sqlite" and "DBF"; other texts are returned unchanged.
QString NormalizeDBType(const QString &dbType);

// The connectivity provider name of a normalised type ("MsSql" -> "SQL Server").
QString ProviderNameOf(const QString &normalizedType);

// The qualified name under which a class is registered: "TName" -> "UName.TName".
QString QualifiedClassName(const QString &className);

// The qualified name of a dialect's class for a role:
// ("SQL Server", "DBDictionary") -> "UMsSqlDBDictionary.TMsSqlDBDictionary".
QString DialectClassName(const QString &dbType, const QString &role);

} // namespace quorvane
