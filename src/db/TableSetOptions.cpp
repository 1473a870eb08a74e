/*
 * Saves, loads and compares destination settings in an ini file, and makes destination tables that
 * the schema lacks. TSchemaContainOptions caches the schema's table list through Refresh, and
 * points each item's table options at its table. TTableItemMapDestColumnOptions asks that
 * container whether a table exists before making one. It then fills the item's field map, either
 * from its kept FieldsMaps string or by matching column names. The free functions derive cleaned,
 * unique column names and their types from the source's structure, and make tables through the
 * factory TDBGlobalStore holds.
 */
#include "db/TableSetOptions.h"

#include "app/Log.h"
#include "app/Logger.h"
#include "db/DBDictionary.h"
#include "db/DBGlobalStore.h"
#include "db/DBObjectFactory.h"
#include "db/DBWriter.h"
#include "db/ExactTypes.h"
#include "db/TableCreator.h"
#include "db/TableDestOptions.h"
#include "engine/ConvertOptions.h"
#include "engine/TableStruct.h"
#include "platform/Exception.h"
#include "platform/MyIniFile.h"
#include "platform/StrConvert.h"
#include "platform/UniConnection.h"

#include <QRegularExpression>

namespace quorvane {

namespace {

// Every database step here goes through the global factory. When there is none, this raises
// EInvalidOperation instead of handing back a null.
TDBObjectFactory &DBFactory() {
  TDBObjectFactory *factory = TDBGlobalStore::Get();
  if (!factory)
    throw EInvalidOperation(QStringLiteral("No destination database for the tables"));
  return *factory;
}

// Older files wrote "#" where ";" stands.
QString OlderSeparators(QString text) {
  // Only text holding no ";" is converted, so a value already written with ";" keeps its "#"
  // characters. For example, "-1#src#tab" becomes "-1;src;tab", while "-1;a#b;t" stays as it is.
  if (!text.contains(QLatin1Char(';')))
    text.replace(QLatin1Char('#'), QLatin1Char(';'));
  return text;
}

} // namespace

void TDestBatchDBOptions::SaveToFile(const QString &fileName, const QString &section) {
  TMyIniFile(fileName).WriteString(section, QStringLiteral("LoadType"), LoadType);
}

void TDestBatchDBOptions::LoadFromFile(const QString &fileName, const QString &section) {
  LoadType = TMyIniFile(fileName).ReadString(section, QStringLiteral("LoadType"));
  // Any other text, empty included, is kept exactly as read.
  if (LoadType == QLatin1String("0"))
    LoadType = QStringLiteral("Replace");
  else if (LoadType == QLatin1String("1"))
    LoadType = QStringLiteral("Append");
}

bool TDestBatchDBOptions::Equals(const TDataConvertModel &other) const {
  const auto *o = dynamic_cast<const TDestBatchDBOptions *>(&other);
  // False whenever other is not a TDestBatchDBOptions.
  return o && LoadType == o->LoadType;
}

void TSchemaContainOptions::SaveToFile(const QString &fileName, const QString &section) {
  TMyIniFile(fileName).WriteString(section, QStringLiteral("DestSchema"), Schema);
  // The load type shares the schema's section.
  BatchOptions.SaveToFile(fileName, section);
}

void TSchemaContainOptions::LoadFromFile(const QString &fileName, const QString &section) {
  TMyIniFile ini(fileName);
  Schema = ini.ReadString(section, QStringLiteral("DestSchema"));
  // Saving writes only "DestSchema"; "Schema" is read just as a fallback when that key is empty.
  if (Schema.isEmpty())
    Schema = ini.ReadString(section, QStringLiteral("Schema"));
  BatchOptions.LoadFromFile(fileName, section);
}

bool TSchemaContainOptions::Equals(const TDataConvertModel &other) const {
  const auto *o = dynamic_cast<const TSchemaContainOptions *>(&other);
  return o && Schema == o->Schema && BatchOptions.Equals(o->BatchOptions);
}

// NeedsCreate reads only this cached list, so it stays stale until Refresh runs again.
void TSchemaContainOptions::Refresh() { tables_ = DBFactory().GetDictionary().GetTables(Schema); }

bool TSchemaContainOptions::NeedsCreate(const QString &tableName) const {
  // Letter case is ignored, so "Orders" matches a table listed as "ORDERS".
  return !tables_.contains(tableName, Qt::CaseInsensitive);
}

void TSchemaContainOptions::ConfigureItem(TDestOptions &options, const QString &itemName) {
  auto *table = dynamic_cast<TTableDestOptions *>(&options);
  if (!table)
    throw EInvalidOperation(QStringLiteral("The schema's tables need table options"));
  table->DestTable = CleanItemName(itemName);
  table->Schema = Schema;
  // An empty load type becomes "Append".
  table->LoadType = BatchOptions.LoadType.isEmpty() ? QStringLiteral("Append") : BatchOptions.LoadType;
  // The previous item's update key and fields are cleared before PrepareConvert runs for the new
  // table.
  table->UpdateKey.clear();
  table->ClearFields();
  table->PrepareConvert();
}

QString TSchemaContainOptions::Description() const {
  if (!Schema.isEmpty())
    return Schema;
  // With no schema and no factory this returns an empty string instead of raising, unlike
  // DBFactory.
  TDBObjectFactory *factory = TDBGlobalStore::Get();
  return factory ? factory->GetConnection().Database : QString();
}

void TTableItemMapDestColumnOptions::SaveToFile(const QString &fileName, const QString &section) {
  // ";" and "|" separate the map's parts and items, "=" a field map's name
  // from its text: names holding them would not come back. Refused before
  // anything is written.
  const auto refuse = [](const QString &name) {
    throw Exception(QStringLiteral("The name \"%1\" cannot be saved in the table map: it holds \";\", \"|\" or "
                                   "\"=\".")
                        .arg(name));
  };
  // Item names are checked only for ";" and "|". Field map names are also refused for "=", because
  // loading splits each line at its first "=".
  const auto separators = QRegularExpression(QStringLiteral("[;|]"));
  // All checks run before the ini file is opened, so a refused name leaves the file untouched.
  if (items_)
    for (const TItemMapItem &item : *items_)
      for (const QString &name : {item.SourceName, item.DestName})
        if (name.contains(separators))
          refuse(name);
  for (const auto &[name, value] : FieldsMaps.Items())
    if (name.contains(separators) || name.contains(QLatin1Char('=')))
      refuse(name);
  TMyIniFile ini(fileName);
  QStringList maps;
  if (items_)
    for (const TItemMapItem &item : *items_)
      maps << QStringList({item.Checked ? QStringLiteral("-1") : QStringLiteral("0"), item.SourceName, item.DestName})
                  .join(QLatin1Char(';'));
  ini.WriteString(section, QStringLiteral("TableMaps"), maps.join(QLatin1Char('|')));
  QStringList lines;
  for (const auto &[name, value] : FieldsMaps.Items())
    lines << name + QLatin1Char('=') + value;
  ini.WriteString(section, QStringLiteral("FieldsMaps"), CommaText(lines));
}

void TTableItemMapDestColumnOptions::LoadFromFile(const QString &fileName, const QString &section) {
  TMyIniFile ini(fileName);
  const QString maps = OlderSeparators(ini.ReadString(section, QStringLiteral("TableMaps"))).trimmed();
  // An empty TableMaps value, or no item list, leaves the current items as they were; otherwise
  // the list is replaced.
  if (!maps.isEmpty() && items_) {
    items_->clear();
    for (const QString &piece : maps.split(QLatin1Char('|'))) {
      const QStringList parts = piece.split(QLatin1Char(';'));
      // The items read before a malformed piece stay in the list when this raises.
      if (parts.size() < 3)
        throw EConvertError(QStringLiteral("TableMaps: \"%1\" is not a flag, a source and a table").arg(piece));
      // Entries whose flag does not read as true are dropped. The destination is everything after
      // the second ";", so "-1;src;a;b" gives destination "a;b".
      if (StrToBool(parts[0]))
        items_->push_back({true, parts[1], parts.mid(2).join(QLatin1Char(';'))});
    }
  }
  // Comma text read raw: a quoted entry keeps its commas and blanks.
  FieldsMaps.Clear();
  for (const QString &line : FromCommaText(OlderSeparators(ini.ReadRawString(section, QStringLiteral("FieldsMaps"))))) {
    const qsizetype at = line.indexOf(QLatin1Char('='));
    // This skips lines with no "=" or with an empty name; the value may itself hold "=".
    if (at > 0)
      FieldsMaps.SetValue(line.left(at), line.mid(at + 1));
  }
}

bool TTableItemMapDestColumnOptions::Equals(const TDataConvertModel &other) const {
  const auto *o = dynamic_cast<const TTableItemMapDestColumnOptions *>(&other);
  // Only the field maps are compared; the table map items take no part.
  return o && FieldsMaps.Items() == o->FieldsMaps.Items();
}

TSchemaContainOptions &TTableItemMapDestColumnOptions::Container() const {
  auto *container = dynamic_cast<TSchemaContainOptions *>(container_);
  if (!container)
    throw EInvalidOperation(QStringLiteral("The table map has no schema"));
  return *container;
}

TNameValues SourceColumnTypes(TDBObjectFactory &db, TSourceOptions &source) {
  // The creator supplies the dialect's name cleaning and maximum name length.
  const std::unique_ptr<TTableCreator> creator = TDBObjectFactory::CreateTableCreator(db.GetDBType());
  // The structure is refreshed first, so the names and types come from the current sample.
  source.RefreshStruct();
  // Every source field gets a column of its own, also those whose names
  // differ only in case ("Name", "name") or clean to the same name.
  const TTableStruct &fields = source.TableStruct();
  const QStringList columns = UniqueColumnNames(
      fields.FieldNames, [&](const QString &name) { return creator->CleanFieldName(name); },
      creator->MaxFieldNameLength());
  // With exact types, each column's type comes from its field's value profile, and a profile of
  // mixed kinds is logged with the type chosen. Otherwise each field type's name goes through the
  // helper's mapping to the dialect's types.
  if (source.ExactTypes) {
    TNameValues types;
    // Both lists are indexed by i, so columns[i] is the column name for FieldNames[i].
    for (qsizetype i = 0; i < columns.size(); ++i) {
      const TValueProfile profile = source.ProfileOf(fields.FieldNames[i]);
      types.SetValue(columns[i], ExactColumnType(profile, db.GetDBType(), source.Drift, source.ZonedDates));
      if (IsMixedProfile(profile))
        TLog::Notice(QStringLiteral("The values of %1 are of several kinds (%2): the column is %3")
                         .arg(fields.FieldNames[i], profile.Describe(), types.Value(columns[i])),
                     true);
    }
    return types;
  }
  TNameValues kinds;
  for (qsizetype i = 0; i < columns.size(); ++i)
    kinds.SetValue(columns[i], FieldTypeName(fields.FieldType(fields.FieldNames[i])));
  TTableCreateHelper helper;
  helper.Map(kinds, db.GetDBType());
  return helper.FieldTypes;
}

QString CreateTableFromSource(TDBObjectFactory &db, const QString &schema, const QString &tableName,
                              TSourceOptions &source) {
  TCreateDestTableCommand command(db.GetSqlExecutor(), db.GetDBType());
  // Callers use the name the command reports, which may differ from tableName.
  return command.CreateFromTypes(schema, tableName, SourceColumnTypes(db, source));
}

void MapSourceToTableByName(TSourceOptions &source, TTableDestOptions &table) {
  TDBObjectFactory &db = DBFactory();
  TCreateDestTableCommand command(db.GetSqlExecutor(), db.GetDBType());
  // A table made by an earlier run has the names UniqueColumnNames gave.
  const QStringList made = UniqueColumnNames(
      source.OriginNames, [&](const QString &name) { return command.CleanFieldName(name); },
      command.MaxFieldNameLength());
  const TColumnPairs pairs =
      PairColumnsByName(source.OriginNames, table.TableStruct().AllTableFields,
                        [&](const QString &name) { return made.value(source.OriginNames.indexOf(name)); });
  if (pairs.Columns.isEmpty())
    throw Exception(
        QStringLiteral("No column of %1 matches a field of %2").arg(table.DestTable, source.SourceItemName()));
  // Only the source columns that found a partner stay selected, and the table's fields are rebuilt
  // to match them in the same order.
  source.SelectColumns(pairs.SourceNames);
  table.ClearFields();
  for (const QString &column : pairs.Columns)
    table.AddField({column, QStringLiteral("auto detect"), QString(), false});
}

bool CreateDestTableIfMissing(TTableDestOptions &dest, TSourceOptions &source) {
  TDBObjectFactory &db = DBFactory();
  // The trimmed name is compared case-insensitively; an existing table returns false and changes
  // nothing.
  if (db.GetDictionary().GetTables(dest.Schema).contains(dest.DestTable.trimmed(), Qt::CaseInsensitive))
    return false;
  // A session not read from a file has not read its columns yet.
  if (source.OriginNames.isEmpty())
    source.ReadColumnsAndSample();
  // The map is used only when column mapping is on and dest already lists field names.
  const bool mapped = source.MapColumns && !dest.FieldNames.isEmpty();
  // The selection is copied before SourceColumnTypes runs, and it is put back only in the mapped
  // case.
  const QStringList selectedIndexes = source.SelectedIndexes, selectedNames = source.SelectedNames;
  // Every field of the source, cleaned and made unique, with its type.
  const TNameValues all = SourceColumnTypes(db, source);
  TNameValues types = all;
  if (mapped) {
    source.SelectedIndexes = selectedIndexes;
    source.SelectedNames = selectedNames;
    // The columns the map writes, each with the type of its source field.
    const QStringList names = source.TableStruct().FieldNames; // every field, as SourceColumnTypes saw them
    types.Clear();
    for (qsizetype i = 0; i < dest.FieldNames.size(); ++i) {
      // Each destination field i takes the type of the source field named selectedNames[i]. That
      // type is found at the same position in FieldNames and in all, and a missing name gives an
      // empty type. For example, with names {"a","b"} and selectedNames {"b"}, at is 1, so the
      // second type is used.
      const qsizetype at = names.indexOf(selectedNames.value(i));
      types.SetValue(dest.FieldNames[i],
                     at >= 0 && at < all.Count() ? all.Items()[static_cast<size_t>(at)].second : QString());
    }
  }
  const QString created =
      TCreateDestTableCommand(db.GetSqlExecutor(), db.GetDBType()).CreateFromTypes(dest.Schema, dest.DestTable, types);
  // Later steps use the name the table was actually made with.
  dest.DestTable = created;
  if (!mapped) {
    // Without a map, the new table's columns are prepared and then paired with the source by name.
    dest.PrepareConvert();
    MapSourceToTableByName(source, dest);
  }
  dest.MarkTableMade();
  TLog::Notice(QStringLiteral("Created table ") + created);
  return true;
}

QString TTableItemMapDestColumnOptions::CreateTableIfNeeded(const QString &tableName) {
  // Reset on every call, so SyncFields treats the table as made only after the call that made it.
  created_ = false;
  TSchemaContainOptions &container = Container();
  // Refreshed here, so tables made earlier in the run are seen.
  container.Refresh();
  if (!container.NeedsCreate(tableName))
    return tableName;
  TDBObjectFactory &db = DBFactory();
  TCreateDestTableCommand command(db.GetSqlExecutor(), db.GetDBType());
  // A table an earlier run made has the cleaned name.
  const QString cleaned = command.CleanTableName(tableName);
  // When the cleaned form already names a table, that table is used and nothing is made.
  if (!container.NeedsCreate(cleaned))
    return cleaned;
  if (!source_)
    throw EInvalidOperation(QStringLiteral("The table map has no source to make a table from"));
  // The table is made from the requested name, not the cleaned one.
  const QString created = CreateTableFromSource(db, container.Schema, tableName, *source_);
  created_ = true;
  TLog::Notice(QStringLiteral("Created table ") + created);
  return created;
}

void TTableItemMapDestColumnOptions::SyncFields(const QString &sourceName) {
  if (!source_ || !dest_)
    throw EInvalidOperation(QStringLiteral("The table map has no item to configure"));
  if (created_) {
    dest_->MarkTableMade();
    // Each column of the table made is its field's, whatever the order the
    // catalogue lists them in.
    MapByName();
    // The resulting map is stored under the source name, so a later load applies the same pairing.
    FieldsMaps.SetValue(sourceName, TFieldsMapStringTranslator::ToString(*source_, *dest_));
    return;
  }
  // An exact-name lookup; an empty result means no map was kept for this source.
  const QString stored = FieldsMaps.ValueExact(sourceName);
  if (!stored.isEmpty()) {
    TFieldsMapStringTranslator::FromString(stored, *source_, *dest_);
    return;
  }
  MapByName();
}

void TTableItemMapDestColumnOptions::MapByName() {
  // The pairing by name works only on table options.
  auto *table = dynamic_cast<TTableDestOptions *>(dest_);
  if (!table)
    throw EInvalidOperation(QStringLiteral("The table map needs table options"));
  MapSourceToTableByName(*source_, *table);
}

} // namespace quorvane
