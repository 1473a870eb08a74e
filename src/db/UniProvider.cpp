/*
 * Maps a database type word to its provider family, ignoring case, and builds a family's provider
 * class name.
 */
#include "db/UniProvider.h"

namespace quorvane {

QString ProviderFamilyOf(const QString &typeWord) {
  static const std::pair<const char *, const char *> families[] = {
      {"Postgres", "PostgreSQL"}, {"Mysql", "MySQL"}, {"MsSql", "SQLServer"}, {"Sqlite", "SQLite"}, {"Dbf", "DBF"},
  };
  for (const auto &[word, family] : families)
    if (typeWord.compare(QLatin1String(word), Qt::CaseInsensitive) == 0)
      return QString::fromLatin1(family);
  // Unknown words pass through unchanged, so "Oracle" stays "Oracle".
  return typeWord;
}

QString ProviderClassName(const QString &family) {
  return family + QStringLiteral("UniProvider.T") + family + QStringLiteral("UniProvider");
}

} // namespace quorvane
