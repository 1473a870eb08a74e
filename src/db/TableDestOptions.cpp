/*
 * Saves and loads a table destination's settings in one ini section, keeps a table structure tied
 * to the global destination factory, and picks the writer for a run. LoadFromFile fills the field
 * map and keeps each entry's type and extra parts, so that SaveToFile can write them back.
 * PrepareConvert reads the table from the database into the structure and hands it the field map.
 * SelectWriter then points either a SQL-file writer or a database writer at that same structure.
 * FreeWriter drops both writers.
 */
#include "db/TableDestOptions.h"

#include "db/DBConvertGlobalStore.h"
#include "db/DBConvertObjectFactory.h"
#include "db/DBDictionary.h"
#include "db/DBGlobalStore.h"
#include "db/DBObjectFactory.h"
#include "db/DBWriter.h"
#include "db/TableCreator.h"
#include "db/TableSetOptions.h"
#include "platform/Exception.h"
#include "platform/MyIniFile.h"
#include "platform/UniConnection.h"

#include <QFileInfo>

namespace quorvane {

namespace {

// The position in this list is the integer stored as LoadType, so "Update" is saved as 2; a load
// type not in the list is saved as 1 and reads back as "Replace".
const QStringList kLoadTypes = {QStringLiteral("Append"), QStringLiteral("Replace"), QStringLiteral("Update"),
                                QStringLiteral("Upsert")};

// Throws when no destination factory is registered. Callers that can do without one call
// TDBGlobalStore::Get themselves.
TDBObjectFactory &DBFactory() {
  TDBObjectFactory *factory = TDBGlobalStore::Get();
  if (!factory)
    throw EInvalidOperation(QStringLiteral("No destination database for the table options"));
  return *factory;
}

// The older key is read only when the newer one reads empty, so an empty DestSchema beside a
// filled Schema gives Schema's value.
QString ReadEither(TIniFile &ini, const QString &section, const char *key, const char *older) {
  const QString value = ini.ReadString(section, QString::fromLatin1(key));
  return value.isEmpty() ? ini.ReadString(section, QString::fromLatin1(older)) : value;
}

} // namespace

TTableDestOptions::TTableDestOptions() = default;

TTableDestOptions::~TTableDestOptions() = default;

// Built on first use. The date-format matcher is given this structure, so it is created in the
// same step.
TDBTableStruct &TTableDestOptions::TableStruct() {
  if (!tableStruct_) {
    tableStruct_ = std::make_unique<TDBTableStruct>();
    tableStruct_->SetFactory(&DBFactory());
    SetDateFormatMatcher(std::make_unique<TTableDateFormatMatcher>(*tableStruct_));
  }
  return *tableStruct_;
}

void TTableDestOptions::SaveToFile(const QString &fileName, const QString &section) {
  // ";" and "|" separate the parts and the fields: a part holding one would
  // come back cut or not at all. Refused before anything is written.
  for (const QString &name : FieldNames)
    for (const QString &part : {name, DateFormats.Value(name), NullIfValues.Value(name)})
      if (part.contains(QLatin1Char(';')) || part.contains(QLatin1Char('|')))
        throw Exception(QStringLiteral("The field \"%1\" cannot be saved: its name, date format or NULLIF text "
                                       "holds \";\" or \"|\".")
                            .arg(name));
  TMyIniFile ini(fileName);
  ini.WriteString(section, QStringLiteral("DestSchema"), Schema);
  ini.WriteString(section, QStringLiteral("DestTable"), DestTable);
  // indexOf gives -1 for an unknown load type; that case is written as 1.
  const qsizetype loadType = kLoadTypes.indexOf(LoadType);
  ini.WriteInteger(section, QStringLiteral("LoadType"), loadType < 0 ? 1 : static_cast<int>(loadType));
  if (LoadType == QLatin1String("Update") || LoadType == QLatin1String("Upsert"))
    ini.WriteString(section, QStringLiteral("UpdateKey"), UpdateKey);
  ini.WriteBool(section, QStringLiteral("SaveToSql"), SaveToSql);
  ini.WriteString(section, QStringLiteral("SaveToSqlFile"), SaveToSqlFile);
  ini.WriteString(section, QStringLiteral("SqlToSqlEncoding"), SqlToSqlEncoding);
  // Written only when off, so that sessions stay as other versions write them.
  if (!BulkLoad)
    ini.WriteString(section, QStringLiteral("Bulk"), QStringLiteral("off"));
  else
    ini.DeleteKey(section, QStringLiteral("Bulk"));
  // Each entry is name;type;date format;NULLIF plus any extra parts kept from loading, and the
  // entries are joined by "|". For example, "Price;decimal(18,2);;" has an empty date format and
  // NULLIF text.
  QStringList fields;
  for (const QString &name : FieldNames) {
    // A type known to the built structure wins over the one kept from the file.
    QString type = tableStruct_ ? tableStruct_->FieldDBTypes.Value(name) : QString();
    if (type.isEmpty())
      type = writtenTypes_.ValueExact(name);
    fields << (QStringList({name, type, DateFormats.Value(name), NullIfValues.Value(name)}) +
               writtenExtras_.value(name))
                  .join(QLatin1Char(';'));
  }
  ini.WriteString(section, QStringLiteral("DestFields"), fields.join(QLatin1Char('|')));
}

void TTableDestOptions::LoadFromFile(const QString &fileName, const QString &section) {
  TMyIniFile ini(fileName);
  Schema = ReadEither(ini, section, "DestSchema", "Schema");
  DestTable = ReadEither(ini, section, "DestTable", "Table");
  // A number outside 0..3 leaves LoadType as it was, which is "Append" on a fresh object.
  const int loadType = ini.ReadInteger(section, QStringLiteral("LoadType"), 0);
  if (loadType >= 0 && loadType < kLoadTypes.size())
    LoadType = kLoadTypes[loadType];
  UpdateKey = ini.ReadString(section, QStringLiteral("UpdateKey"));
  SaveToSql = ini.ReadBool(section, QStringLiteral("SaveToSql"), false);
  SaveToSqlFile = ini.ReadString(section, QStringLiteral("SaveToSqlFile"));
  // A relative path is made absolute against the current working directory.
  if (!SaveToSqlFile.isEmpty())
    SaveToSqlFile = QFileInfo(SaveToSqlFile).absoluteFilePath();
  SqlToSqlEncoding = ini.ReadString(section, QStringLiteral("SqlToSqlEncoding"));
  // When OnOffValue gives no value, bulk loading stays on.
  BulkLoad = OnOffValue(ini.ReadString(section, QStringLiteral("Bulk"))).value_or(true);

  // Cleared before parsing, so a reload keeps nothing from an earlier one. A parse error thrown
  // later leaves the entries added so far.
  ClearFields();
  writtenTypes_.Clear();
  writtenExtras_.clear();
  const QString text = ReadEither(ini, section, "DestFields", "Fields");
  if (text.isEmpty())
    return;
  // Older files separate the parts with ",", "#" or "*". The first of these found is used, and
  // only when the text holds no ";".
  QChar separator = QLatin1Char(';');
  if (!text.contains(separator))
    for (QChar c : {QLatin1Char(','), QLatin1Char('#'), QLatin1Char('*')})
      if (text.contains(c)) {
        separator = c;
        break;
      }
  for (const QString &entry : text.split(QLatin1Char('|'))) {
    const QStringList parts = entry.split(separator);
    // A field named twice would be written twice and its settings mixed up.
    if (parts.size() < 3 || FieldNames.contains(parts[0], Qt::CaseInsensitive))
      throw EConvertError(QStringLiteral("TTableDestOptions.LoadFromFile, Parse Fields Error."));
    TDestField field;
    field.Name = parts[0];
    // Three parts are name;type;NULLIF with no date format, so "Id;int;NULL" gives NullIf "NULL".
    // Four or more parts put the date format third.
    if (parts.size() == 3) {
      field.NullIf = parts[2];
    } else {
      field.DateFormat = parts[2];
      field.NullIf = parts[3];
    }
    AddLoadedField(field);
    // An empty type is not kept, so SaveToFile writes whatever the structure knows, or nothing.
    if (!parts[1].isEmpty())
      writtenTypes_.SetValue(field.Name, parts[1]);
    if (parts.size() > 4)
      writtenExtras_.insert(field.Name, parts.mid(4));
  }
}

// The kept types and extra parts count too, so sessions differing only in a type this program does
// not know are unequal.
bool TTableDestOptions::Equals(const TDataConvertModel &other) const {
  const auto *o = dynamic_cast<const TTableDestOptions *>(&other);
  return o && Schema == o->Schema && DestTable == o->DestTable && LoadType == o->LoadType &&
         UpdateKey == o->UpdateKey && BulkLoad == o->BulkLoad && SaveToSql == o->SaveToSql &&
         SaveToSqlFile == o->SaveToSqlFile && SqlToSqlEncoding == o->SqlToSqlEncoding &&
         writtenTypes_.Items() == o->writtenTypes_.Items() && writtenExtras_ == o->writtenExtras_ &&
         TDestOptions::Equals(other);
}

bool TTableDestOptions::CreateIfMissing(TSourceOptions &source) { return CreateDestTableIfMissing(*this, source); }

void TTableDestOptions::PrepareConvert() {
  TDBTableStruct &table = TableStruct();
  // Cleared on every call. With a blank table name, only the value flags and the field map below
  // are set.
  table.Clear();
  if (!DestTable.trimmed().isEmpty()) {
    table.Schema = Schema;
    table.Table = DestTable;
    table.LoadType = LoadType;
    table.UpdateKey = UpdateKey;
    // The destination of the moment: a run from the windows reads the table
    // through its own connection.
    table.SetFactory(&DBFactory());
    table.FillStruct();
    table.BulkLoad = BulkLoad;
  }
  table.ExactValues = ExactValues();
  table.WidenColumns = WidensMadeTable();
  table.StrictValues = MadeExactTable();
  // An empty field map leaves the fields that FillStruct read.
  if (!FieldNames.isEmpty()) {
    table.FieldNames = FieldNames;
    table.DateFormats = DateFormats;
    table.NullIfValues = NullIfValues;
  }
}

void TTableDestOptions::Describe(QString &text) const {
  TDestOptions::Describe(text);
  // Adds nothing until the structure has been built by an earlier call.
  if (!tableStruct_)
    return;
  text += QStringLiteral("\r\nDest Selected Field Delphi Type:\r\n");
  const TNameValues kinds = tableStruct_->FieldTypeNames();
  for (const auto &[name, type] : kinds.Items())
    text += name + QLatin1Char('=') + type + QStringLiteral("\r\n");
  text += QStringLiteral("Dest All Field DB Type:\r\n");
  for (const auto &[name, type] : tableStruct_->FieldDBTypes.Items())
    text += name + QLatin1Char('=') + type + QStringLiteral("\r\n");
}

void TTableDestOptions::FreeWriter() {
  // The current writer is reset first so it never refers to a writer freed by the lines after it.
  SetCurrentWriter(nullptr);
  dbWriter_.reset();
  sqlWriter_.reset();
}

void TTableDestOptions::SelectWriter() {
  // The SQL file is used only when a file name is given; SaveToSql with an empty name falls
  // through to the database writer. Each writer is created once and reused.
  if (SaveToSql && !SaveToSqlFile.isEmpty()) {
    if (!sqlWriter_)
      sqlWriter_ = std::make_unique<TSqlWriter>();
    sqlWriter_->SetFileName(SaveToSqlFile);
    sqlWriter_->SetEncoding(SqlToSqlEncoding);
    sqlWriter_->SetTableStruct(&TableStruct());
    SetCurrentWriter(sqlWriter_.get());
    return;
  }
  if (!dbWriter_) {
    TDBConvertObjectFactory *factory = TDBConvertGlobalStore::Get();
    if (!factory)
      throw EInvalidOperation(QStringLiteral("No destination database for the writer"));
    dbWriter_ = factory->CreateWriter();
  }
  dbWriter_->SetTableStruct(&TableStruct());
  SetCurrentWriter(dbWriter_.get());
}

QString TTableDestOptions::CheckText() const {
  // The checks run in this order and the first failing one gives the message.
  if (DestTable.trimmed().isEmpty())
    return QStringLiteral("select table name");
  if (LoadType.trimmed().isEmpty())
    return QStringLiteral("select load type");
  if (KeyedLoadType(LoadType) && UpdateKey.trimmed().isEmpty())
    return QStringLiteral("select update key");
  if (SaveToSql && SaveToSqlFile.trimmed().isEmpty())
    return QStringLiteral("enter SQL file name");
  return {};
}

// Only the load type "Struct Only" skips the conversion.
bool TTableDestOptions::ShouldConvert() const { return LoadType != QLatin1String("Struct Only"); }

QString TTableDestOptions::DestDescription() const {
  QString connection;
  // Without a factory, the connection part stays empty.
  if (TDBObjectFactory *factory = TDBGlobalStore::Get())
    connection = factory->GetDictionary().GetConnectionName();
  const QString schema = Schema.trimmed();
  return QStringLiteral("DB: ") + connection + QStringLiteral(", Table: ") +
         (schema.isEmpty() ? QString() : schema + QLatin1Char('.')) + DestTable.trimmed();
}

QStringList TTableDestOptions::DestColumns() const {
  return tableStruct_ ? tableStruct_->AllTableFields : QStringList();
}

QString TTableDestOptions::CleanedColumnName(const QString &name) const {
  TDBObjectFactory *factory = TDBGlobalStore::Get();
  // Without a destination factory, the name is returned unchanged. Otherwise a temporary command
  // for the current database type cleans it.
  if (factory == nullptr)
    return name;
  return TCreateDestTableCommand(factory->GetSqlExecutor(), factory->GetDBType()).CleanFieldName(name);
}

void TTableDestOptions::SetRunFields(const QStringList &fields) { TableStruct().FieldNames = fields; }

void TTableDestOptions::FillDefaultDateFormats() {
  // May build the structure. Every column of the table gets "auto detect" as its date format.
  TDBTableStruct &table = TableStruct();
  for (const QString &column : table.AllTableFields)
    AddField({column, QStringLiteral("auto detect"), QString(), false});
}

} // namespace quorvane
