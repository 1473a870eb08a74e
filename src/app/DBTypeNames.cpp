/*
 * Maps database type texts to a normalised word by searching for substrings in one ordered table.
 * It maps that word back to a provider name and builds qualified class names from it.
 */
#include "app/DBTypeNames.h"

#include <array>
#include <utility>

namespace quorvane {

namespace {

struct TypeWord {
  const char *contains;
  const char *normalized;
  const char *provider;
};

// Tested in this order on the lower-cased text; the first match wins.
constexpr std::array<TypeWord, 5> TypeWords{{
    {"postgres", "Postgres", "PostgreSQL"},
    {"sql server", "MsSql", "SQL Server"},
    {"mysql", "Mysql", "MySQL"},
    {"sqlite", "Sqlite", "SQLite"},
    {"dbf", "DBF", nullptr},
}};

} // namespace

QString NormalizeDBType(const QString &dbType) {
  const QString lower = dbType.toLower();
  // Order matters because the first match wins. For example, "PostgreSQL" lower-cases to
  // "postgresql", which contains "postgres", giving "Postgres".
  for (const TypeWord &word : TypeWords) {
    if (lower.contains(QLatin1String(word.contains)))
      return QLatin1String(word.normalized);
  }
  return dbType;
}

QString ProviderNameOf(const QString &normalizedType) {
  for (const TypeWord &word : TypeWords) {
    // DBF has no provider, so "DBF" and any word not in the table come back unchanged.
    if (word.provider != nullptr && normalizedType == QLatin1String(word.normalized))
      return QLatin1String(word.provider);
  }
  return normalizedType;
}

QString QualifiedClassName(const QString &className) {
  // Only a leading 'T' is dropped for the unit part: "TFoo" gives "UFoo.TFoo" and "Foo" gives
  // "UFoo.Foo".
  const QString unitName = className.startsWith(QLatin1Char('T')) ? className.mid(1) : className;
  return QLatin1Char('U') + unitName + QLatin1Char('.') + className;
}

QString DialectClassName(const QString &dbType, const QString &role) {
  return QualifiedClassName(QLatin1Char('T') + NormalizeDBType(dbType) + role);
}

} // namespace quorvane
