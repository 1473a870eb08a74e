/*
 * Loads, saves and compares a conversion item's options in an INI session file, and turns the
 * source options into a prepared reader. TSourceOptions keeps the chosen columns as two lists,
 * origin positions as text and names. PrepareConvert first reads the column names and a sample,
 * then checks the selection against them, selects every column when none is left, and sets up the
 * reader. DataReader wraps that reader in a column window unless every column is chosen.
 * SetValueRuleOverrides can replace the Types and Drift rules for the whole process. TDestOptions
 * collects the destination fields with their date formats, NULLIF texts and flags.
 */
#include "engine/ConvertOptions.h"

#include "engine/Converter.h"
#include "engine/TableStruct.h"
#include "platform/MyIniFile.h"

#include <algorithm>

namespace quorvane {

namespace {

const QString kLoadRowsType = QStringLiteral("LoadRowsType");
const QString kLoadRows = QStringLiteral("LoadRows");
const QString kSkipRows = QStringLiteral("SkipRows");
const QString kErrorsToAllow = QStringLiteral("ErrorsToAllow");
const QString kLogFile = QStringLiteral("LogFile");
const QString kTypes = QStringLiteral("Types");
const QString kDrift = QStringLiteral("Drift");
const QString kCreateTable = QStringLiteral("CreateTable");
const QString kDateType = QStringLiteral("DateType");
const QString kColumns = QStringLiteral("Columns");
const QString kSelectedColumnNames = QStringLiteral("SelectedColumnNames");
const QString kMapColumns = QStringLiteral("MapColumns");

// A saved list: trimmed and split at every "|", empty pieces kept; an empty
// value is an empty list.
QStringList SplitSaved(const QString &value) {
  // Trimming comes first, so a value of only blanks is an empty list. "a||b" gives three pieces,
  // the middle one empty.
  const QString trimmed = value.trimmed();
  return trimmed.isEmpty() ? QStringList() : trimmed.split(QLatin1Char('|'));
}

// The origin position an index text names, or -1.
int IndexValue(const QString &text) {
  // Any text toInt rejects, including an empty piece, gives -1.
  bool ok = false;
  const int index = text.toInt(&ok);
  return ok ? index : -1;
}

} // namespace

void TConvertRowsSelectOptions::SaveToFile(const QString &fileName, const QString &section) {
  TMyIniFile ini(fileName);
  ini.WriteString(section, kLoadRowsType, LoadRowsType);
  ini.WriteInteger(section, kLoadRows, LoadRows);
  ini.WriteInteger(section, kSkipRows, SkipRows);
}

void TConvertRowsSelectOptions::LoadFromFile(const QString &fileName, const QString &section) {
  TMyIniFile ini(fileName);
  LoadRowsType = ini.ReadString(section, kLoadRowsType);
  // Missing keys read as 0 for both counts.
  LoadRows = ini.ReadInteger(section, kLoadRows, 0);
  SkipRows = ini.ReadInteger(section, kSkipRows, 0);
}

bool TConvertRowsSelectOptions::Equals(const TDataConvertModel &other) const {
  // A model of another type is never equal, because the cast gives null.
  const auto *o = dynamic_cast<const TConvertRowsSelectOptions *>(&other);
  return o && LoadRowsType == o->LoadRowsType && LoadRows == o->LoadRows && SkipRows == o->SkipRows;
}

namespace {

// Process-wide values set by SetValueRuleOverrides. Where one is non-empty, it replaces the
// session's Types or Drift in ExactTypes and DriftRule. DateType has no override.
QString typesOverride, driftOverride;

// A key written only when it has a value, so that sessions without it stay
// as they were.
void WriteIfSet(TMyIniFile &ini, const QString &section, const QString &key, const QString &value) {
  if (value.isEmpty())
    ini.DeleteKey(section, key);
  else
    ini.WriteString(section, key, value);
}

} // namespace

void SetValueRuleOverrides(const QString &types, const QString &drift) {
  typesOverride = types;
  driftOverride = drift;
}

void TConvertMiscOptions::SaveToFile(const QString &fileName, const QString &section) {
  TMyIniFile ini(fileName);
  ini.WriteInteger(section, kErrorsToAllow, ErrorsToAllow);
  ini.WriteString(section, kLogFile, LogFile);
  WriteIfSet(ini, section, kTypes, Types);
  WriteIfSet(ini, section, kDrift, Drift);
  // CreateTable is stored as "1" or not at all. LoadFromFile reads it with ReadBool defaulting to
  // false, so a false value round-trips as an absent key.
  WriteIfSet(ini, section, kCreateTable, CreateTable ? QStringLiteral("1") : QString());
  WriteIfSet(ini, section, kDateType, DateType);
}

void TConvertMiscOptions::LoadFromFile(const QString &fileName, const QString &section) {
  TMyIniFile ini(fileName);
  ErrorsToAllow = ini.ReadInteger(section, kErrorsToAllow, DefaultErrorsToAllow);
  LogFile = ini.ReadString(section, kLogFile);
  // Types, Drift and DateType are trimmed and lowercased on load, so saved texts of any case
  // compare equal after a reload.
  Types = ini.ReadString(section, kTypes).trimmed().toLower();
  Drift = ini.ReadString(section, kDrift).trimmed().toLower();
  CreateTable = ini.ReadBool(section, kCreateTable, false);
  DateType = ini.ReadString(section, kDateType).trimmed().toLower();
}

bool TConvertMiscOptions::Equals(const TDataConvertModel &other) const {
  const auto *o = dynamic_cast<const TConvertMiscOptions *>(&other);
  return o && ErrorsToAllow == o->ErrorsToAllow && LogFile == o->LogFile && Types == o->Types && Drift == o->Drift &&
         CreateTable == o->CreateTable && DateType == o->DateType;
}

bool TConvertMiscOptions::ExactTypes() const {
  // An override of "Exact" or a session value of "EXACT" both count as exact.
  return (typesOverride.isEmpty() ? Types : typesOverride).compare(QLatin1String("exact"), Qt::CaseInsensitive) == 0;
}

bool TConvertMiscOptions::ZonedDates() const {
  // Zoned dates need both exact types and a DateType of datetimeoffset, in any case. Without exact
  // types, DateType is ignored.
  return ExactTypes() && DateType.compare(QLatin1String("datetimeoffset"), Qt::CaseInsensitive) == 0;
}

QString TConvertMiscOptions::DriftRule() const {
  const QString drift = (driftOverride.isEmpty() ? Drift : driftOverride).toLower();
  // Every other value falls back to reject. A Drift of "Widen" gives "widen", while an empty or
  // unknown value such as "loose" gives "reject".
  return drift == QLatin1String("text") || drift == QLatin1String("widen") ? drift : QStringLiteral("reject");
}

TSourceOptions::TSourceOptions() : tableStruct_(std::make_unique<TTableStruct>()) {}

TSourceOptions::~TSourceOptions() = default;

void TSourceOptions::SaveToFile(const QString &fileName, const QString &section) {
  // "|" separates the names in the file: a name holding it would come back
  // as two columns.
  for (const QString &name : SelectedNames)
    if (name.contains(QLatin1Char('|')))
      throw Exception(
          QStringLiteral("The column name \"%1\" cannot be saved in the session: it holds \"|\".").arg(name));
  // The check above runs before the file is opened, so a refused name leaves the section
  // untouched.
  QStringList columns;
  for (const QString &index : SelectedIndexes)
    columns << QString::number(IndexValue(index) + 1);
  TMyIniFile ini(fileName);
  ini.WriteString(section, kColumns, columns.join(QLatin1Char('|')));
  ini.WriteString(section, kSelectedColumnNames, SelectedNames.join(QLatin1Char('|')));
  ini.WriteBool(section, kMapColumns, MapColumns);
}

void TSourceOptions::LoadFromFile(const QString &fileName, const QString &section) {
  TMyIniFile ini(fileName);
  SelectedIndexes.clear();
  for (const QString &piece : SplitSaved(ini.ReadString(section, kColumns))) {
    const int column = IndexValue(piece.trimmed());
    // Back to 0-based: "3" becomes 2, and "0", a negative number or a non-number becomes -1.
    // ValidateSelection then clears such a selection unless names were saved.
    SelectedIndexes << QString::number(column > 0 ? column - 1 : -1);
  }
  SelectedNames = SplitSaved(ini.ReadString(section, kSelectedColumnNames));
  MapColumns = ini.ReadBool(section, kMapColumns, false);
}

bool TSourceOptions::Equals(const TDataConvertModel &other) const {
  const auto *o = dynamic_cast<const TSourceOptions *>(&other);
  const QString lineBreak = QStringLiteral("\r\n");
  return o && SelectedIndexes == o->SelectedIndexes &&
         SelectedNames.join(lineBreak) == o->SelectedNames.join(lineBreak) && MapColumns == o->MapColumns;
}

void TSourceOptions::Describe(QString &text) const {
  TDataConvertModel::Describe(text);
  text += QStringLiteral("\r\nSource:") + SourceDescription();
}

void TSourceOptions::CreateTableStruct() { tableStruct_ = std::make_unique<TTableStruct>(); }

TDataReader &TSourceOptions::Reader() {
  // The reader is made once, on first use. Later calls return the same reader until something else
  // drops it.
  if (!reader_)
    CreateReader();
  if (!reader_)
    throw EInvalidOperation(ClassName(*this) + QStringLiteral(" has no reader"));
  return *reader_;
}

void TSourceOptions::ReadColumnsAndSample() {
  OriginNames.clear();
  Samples.clear();
  CreateTableStruct();
  // The reader is set up for sampling and opened for SampleSize records. ReadRecords closes it
  // again, so ConfigReader can set it up for the run.
  ConfigReaderForSample();
  TDataReader &reader = Reader();
  reader.OpenFirst(SampleSize);
  const int columns = reader.ColumnCount();
  for (int c = 0; c < columns; ++c)
    OriginNames << reader.ColumnName(c);
  Samples = ReadRecords(reader, SampleSize, columns);
}

TSampleRecords TSourceOptions::TypeSample(int count) {
  ConfigReaderForSample();
  TDataReader &reader = Reader();
  reader.OpenFirst(count);
  // The reader may name the columns in another order, or more of them:
  // each record is laid out as the origin columns are.
  std::vector<int> at;
  // Each origin name maps to the first reader column of the same name, or -1. With origin names
  // [id, name] and reader columns [name, id, extra], at is [1, 0].
  for (const QString &name : OriginNames) {
    int found = -1;
    for (int c = 0; c < reader.ColumnCount() && found < 0; ++c)
      if (reader.ColumnName(c) == name)
        found = c;
    at.push_back(found);
  }
  TSampleRecords records;
  for (const QStringList &read : ReadRecords(reader, count, reader.ColumnCount())) {
    QStringList record;
    record.reserve(OriginColumnCount());
    for (int c : at)
      record << (c >= 0 ? read.value(c) : QString());
    records.push_back(std::move(record));
  }
  return records;
}

TSampleRecords TSourceOptions::ReadRecords(TDataReader &reader, int count, int columns) {
  TSampleRecords records;
  // The count may be unknown (-1): read while records are there.
  for (int r = 1; r <= count && reader.HasRecord(); ++r) {
    // A record that cannot be decoded is left out of the sample; the run
    // counts it as failed.
    try {
      QStringList row;
      row.reserve(columns);
      for (int c = 0; c < columns; ++c)
        row << reader.ColumnValue(c);
      records.push_back(std::move(row));
    } catch (const ERecordReadError &) {
    }
    // No Next after the last wanted record, so the reader is not moved past the sample.
    if (r == count)
      break;
    // Next is called again after each ERecordReadError until one call returns normally. A bad
    // record between sampled ones is stepped over this way.
    for (;;) {
      try {
        reader.Next();
        break;
      } catch (const ERecordReadError &) {
      }
    }
  }
  // Closed on the normal path so the next open starts from the first record.
  reader.Close();
  return records;
}

void TSourceOptions::RefreshTableStruct() { tableStruct_->SetFieldNames(SelectedNames); }

QStringList TSourceOptions::SelectedNamesByIndex() const {
  QStringList names;
  for (const QString &index : SelectedIndexes)
    names << OriginNames.value(IndexValue(index));
  return names;
}

void TSourceOptions::ValidateSelection() {
  // The names say what was chosen; positions alone would put the values of
  // other columns into the fields when the source's columns have changed.
  if (!SelectedNames.isEmpty()) {
    IndexSelectedNames();
    return;
  }
  const int origin = OriginColumnCount();
  for (const QString &index : SelectedIndexes) {
    const int column = IndexValue(index);
    // A single position out of [0, origin count) clears the whole selection, and PrepareConvert
    // then selects every column. With 3 origin columns, ["0","5"] is cleared.
    if (column < 0 || column >= origin) {
      SelectedIndexes.clear();
      return;
    }
  }
  SelectedNames = SelectedNamesByIndex();
}

void TSourceOptions::IndexSelectedNames() {
  SelectedIndexes.clear();
  for (const QString &name : SelectedNames)
    SelectedIndexes << QString::number(IndexOfColumn(name));
}

void TSourceOptions::PrepareConvert() {
  // Order matters here. The origin names must be read before the selection is checked, and the
  // table struct is refreshed from the final names before the reader is set up for the run.
  BeforePrepare();
  ReadColumnsAndSample();
  ValidateSelection();
  if (SelectedIndexes.isEmpty())
    SelectAllColumns();
  RefreshTableStruct();
  ConfigReader();
}

void TSourceOptions::SelectColumns(const QStringList &names) {
  SelectedNames = names;
  IndexSelectedNames();
}

void TSourceOptions::SelectAllColumns() {
  SelectedIndexes.clear();
  // Positions 0 to count-1, with the names in origin order, so both lists line up.
  for (int i = 0; i < OriginColumnCount(); ++i)
    SelectedIndexes << QString::number(i);
  SelectedNames = OriginNames;
}

bool TSourceOptions::AllColumnsSelected() const {
  if (CompareByNames() && !SelectedNames.isEmpty()) {
    const QString lineBreak = QStringLiteral("\r\n");
    // Names are compared as one CRLF-joined, trimmed text.
    return SelectedNames.join(lineBreak).trimmed() == OriginNames.join(lineBreak).trimmed();
  }
  // Without name comparison, only the count decides. Three positions against three origin names
  // count as all selected, whatever their order.
  return SelectedIndexes.size() == OriginNames.size();
}

TDataReader &TSourceOptions::DataReader() {
  TDataReader &reader = Reader();
  // With every column selected, the reader is returned unwrapped, so no column window is involved.
  if (AllColumnsSelected())
    return reader;
  // Positions are refreshed from the names before wrapping, in case the source's column order has
  // changed.
  if (!SelectedNames.isEmpty())
    IndexSelectedNames();
  return columnWindow_.Wrap(reader, SelectedIndexes);
}

TDestOptions::TDestOptions() : matcher_(std::make_unique<TDateFormatMatcher>()) {}

TDestOptions::~TDestOptions() = default;

bool TDestOptions::Equals(const TDataConvertModel &other) const {
  const auto *o = dynamic_cast<const TDestOptions *>(&other);
  // FlaggedFields take no part in equality.
  return o && FieldNames == o->FieldNames && DateFormats.Items() == o->DateFormats.Items() &&
         NullIfValues.Items() == o->NullIfValues.Items();
}

void TDestOptions::AddField(const TDestField &field) { Add(field, true); }

void TDestOptions::AddLoadedField(const TDestField &field) { Add(field, false); }

void TDestOptions::Add(const TDestField &field, bool checkDateFormat) {
  FieldNames << field.Name;
  // AddField keeps a date format only when the matcher accepts the field's name. AddLoadedField,
  // used for fields read back, keeps any non-empty format.
  if (!field.DateFormat.isEmpty() && (!checkDateFormat || matcher_->AcceptsField(field.Name)))
    DateFormats.SetValue(field.Name, field.DateFormat);
  if (!field.NullIf.isEmpty())
    NullIfValues.SetValue(field.Name, field.NullIf);
  if (field.Flagged)
    FlaggedFields << field.Name;
}

void TDestOptions::ClearFields() {
  FieldNames.clear();
  DateFormats.Clear();
  NullIfValues.Clear();
  FlaggedFields.clear();
}

void TDestOptions::SetDateFormatMatcher(std::unique_ptr<TDateFormatMatcher> matcher) {
  // A null matcher is replaced by a default one, so matcher_ is never null for Add.
  matcher_ = matcher ? std::move(matcher) : std::make_unique<TDateFormatMatcher>();
}

} // namespace quorvane
