#include "db/FieldTypeMap.h"

#include "app/ConfigIni.h"
#include "app/DBTypeNames.h"

namespace quorvane {

namespace {

// Keys in the order of every table: the kind names without "ft", lower case.
constexpr const char *Keys[] = {"integer", "largeint", "bytes", "boolean",    "string", "datetime", "date",
                                "time",    "float",    "blob",  "widestring", "memo",   "unknown",  "timestamp"};

struct Dialect {
  const char *word;
  const char *types[std::size(Keys)];
};

const Dialect Dialects[] = {
    {"access",
     {"integer", "decimal(19,0)", "binary", "bit", "text(255)", "datetime", "datetime", "datetime", "double",
      "longbinary", "text(255)", "memo", "text(255)", "datetime"}},
    // Unicode text (varchar keeps only the database's code page), dates to
    // the millisecond (datetime rounds them and stops at 1753), and bytes of
    // any length (binary is one byte).
    {"mssql",
     {"int", "bigint", "varbinary(MAX)", "bit", "nvarchar(255)", "datetime2(3)", "datetime2(3)", "time(3)", "float",
      "varbinary(MAX)", "nvarchar(255)", "nvarchar(MAX)", "nvarchar(255)", "datetime2(3)"}},
    {"oracle",
     {"number(10)", "number(19)", "raw(2000)", "number(1)", "varchar2(255)", "date", "date", "date", "binary_double",
      "blob", "nvarchar2(255)", "clob", "varchar2(255)", "timestamp"}},
    {"mysql",
     {"int", "bigint", "varbinary(255)", "tinyint(1)", "varchar(255)", "datetime", "date", "time", "double", "longblob",
      "varchar(255)", "longtext", "varchar(255)", "datetime"}},
    {"db2",
     {"integer", "bigint", "varchar(255) for bit data", "smallint", "varchar(255)", "timestamp", "date", "time",
      "double", "blob", "vargraphic(255)", "clob", "varchar(255)", "timestamp"}},
    // A date kind becomes a timestamp, as on SQL Server, so a time of day
    // written with it is kept.
    {"postgres",
     {"integer", "bigint", "bytea", "boolean", "varchar(255)", "timestamp", "timestamp", "time", "double precision",
      "bytea", "varchar(255)", "text", "varchar(255)", "timestamp"}},
    {"sqlite",
     {"integer", "bigint", "blob", "boolean", "varchar(255)", "datetime", "datetime", "time", "double", "blob",
      "nvarchar(255)", "text", "varchar(255)", "datetime"}},
    {"dbf",
     {"numeric(10,0)", "numeric(19,0)", "char(254)", "logical", "varchar(254)", "date", "date", "char(8)",
      "numeric(20,6)", "blob", "varchar(254)", "memo", "varchar(254)", "date"}},
};

} // namespace

TDelphiFieldTypeMap::TDelphiFieldTypeMap() {
  for (const Dialect &dialect : Dialects) {
    Table &table = tables_[QString::fromLatin1(dialect.word)];
    for (size_t i = 0; i < std::size(Keys); ++i)
      table[QString::fromLatin1(Keys[i])] = QString::fromLatin1(dialect.types[i]);
  }
  tables_[QStringLiteral("mssql")][QStringLiteral("guid")] = QStringLiteral("uniqueidentifier");
}

void TDelphiFieldTypeMap::SelectDialect(const QString &dbType) {
  const auto found = tables_.find(NormalizeDBType(dbType).toLower());
  selected_ = found == tables_.end() ? nullptr : &found->second;
}

QString TDelphiFieldTypeMap::MapKind(TFieldType kind) const { return MapKind(FieldTypeName(kind)); }

QString TDelphiFieldTypeMap::MapKind(const QString &kindName) const {
  if (selected_ == nullptr)
    return {};
  const QString key = kindName.toLower().remove(QLatin1String("ft"));
  if (key == QLatin1String("string") && !ConfigIni().DefaultFieldType.isEmpty())
    return ConfigIni().DefaultFieldType;
  const auto found = selected_->find(key);
  return found != selected_->end() ? found->second : selected_->at(QStringLiteral("unknown"));
}

} // namespace quorvane
