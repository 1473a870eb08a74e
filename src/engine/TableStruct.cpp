/*
 * Fills the date formats, numeric fields and field types of a TTableStruct from a sample of source
 * records. Each field is first mapped to a sample column by SampleColumn, which raises when the
 * sample is too narrow. Column kinds are tested through EveryValue, which skips empty, "N/A" and
 * "null" values and needs at least one value left. Field types are kept twice, by lower-cased name
 * and by spelling, so a lookup by exact spelling wins and any other case falls back on the
 * lower-cased entry. SetDateDialect swaps the parser all the detection goes through, and the
 * matchers decide which fields get a detected format.
 */
#include "engine/TableStruct.h"

#include "app/DBTypeNames.h"
#include "app/RttiUtil.h"
#include "engine/ValueUtils.h"
#include "platform/Exception.h"

#include <QRegularExpression>

#include <cmath>
#include <functional>

namespace quorvane {

namespace {

// Every usable value of the column passes, and there is one.
bool EveryValue(const TSampleRecords &samples, int column, const std::function<bool(const QString &)> &passes) {
  // The width of the first record bounds the column, so an empty sample or a negative column gives
  // false before any value is read.
  if (samples.empty() || column < 0 || column >= samples.front().size())
    return false;
  bool any = false;
  for (const QStringList &record : samples) {
    // QStringList::value gives an empty string past the end of a record, so a record shorter than
    // the first is skipped like an empty value.
    const QString value = record.value(column);
    // A null (as MongoDB's null reads) or a missing value says nothing of
    // the column's kind.
    if (value.isEmpty() || value.toUpper() == QLatin1String("N/A") || value == QLatin1String("null"))
      continue;
    if (!passes(value))
      return false;
    any = true;
  }
  // A column whose values are all "", "n/a" or "null" gives false, so such a column is never
  // called numeric, boolean or integer.
  return any;
}

bool IsAutoDetect(const QString &format) {
  return format.compare(TDateFormatParser::AutoDetect, Qt::CaseInsensitive) == 0;
}

} // namespace

bool IsDateFormatName(const QString &formatName) {
  const QString upper = formatName.toUpper();
  // Only "CANNOT DETECT" and "EXCEL" are tested in upper case; "YYYYMM" spelt in capitals passes
  // as a date name.
  return upper != QLatin1String("CANNOT DETECT") && !upper.contains(QLatin1String("EXCEL")) &&
         formatName != QLatin1String("yyyymm") && formatName != QLatin1String("yymmdd");
}

// The plain parser is made at once, so DateParser can be dereferenced before any SetDateDialect.
TTableStruct::TTableStruct() : dateParser_(std::make_unique<TDateFormatParser>()) {}

TTableStruct::~TTableStruct() = default;

void TTableStruct::Clear() {
  Schema.clear();
  Table.clear();
  UpdateKey.clear();
  LoadType = QStringLiteral("Replace");
  BulkLoad = true;
  DateFormats.Clear();
  NullIfValues.Clear();
  NumericFields.clear();
  AllTableFields.clear();
  FieldDBTypes.Clear();
  UpdateKeyIsUnique = false;
  WidenColumns = false;
  StrictValues = false;
  FieldNames.clear();
  SourceColumns.clear();
  ClearFieldTypes();
}

void TTableStruct::SetDateDialect(const QString &name) {
  // The early return needs a live parser: should creating the dialect's parser fail by an
  // exception, dateDialect_ already holds the name but dateParser_ is null, and the next call with
  // the same name builds it again.
  if (name == dateDialect_ && dateParser_)
    return;
  dateDialect_ = name;
  dateParser_.reset();
  dateParser_ =
      name.isEmpty()
          ? std::make_unique<TDateFormatParser>()
          : TRttiUtil::CreateObjectAs<TDateFormatParser>(DialectClassName(name, QStringLiteral("DateFormatParser")));
}

TFieldType TTableStruct::FieldType(const QString &name) const {
  const auto exact = exactTypes_.constFind(name);
  // With "Id" and "ID" both set, FieldType("ID") gives its own type while FieldType("iD") gives
  // whichever of the two was set last under "id".
  return exact != exactTypes_.cend() ? *exact : fieldTypes_.value(name.toLower(), TFieldType::ftUnknown);
}

void TTableStruct::SetFieldType(const QString &name, TFieldType type) {
  fieldTypes_.insert(name.toLower(), type);
  exactTypes_.insert(name, type);
}

TNameValues TTableStruct::FieldTypeNames() const {
  TNameValues names;
  for (const QString &field : FieldNames)
    names.SetValue(field, FieldTypeName(FieldType(field)));
  return names;
}

bool TTableStruct::IsDateField(const QString &name) const { return IsDateKind(FieldType(name)); }

bool TTableStruct::NeedReadSourceSample() const {
  for (const auto &[field, format] : DateFormats.Items())
    if (IsAutoDetect(format))
      return true;
  return false;
}

int TTableStruct::SampleColumn(const QString &field, const TSampleRecords &samples, const char *operation) const {
  const int count = samples.empty() ? 0 : static_cast<int>(samples.front().size());
  int index = -1;
  // SourceColumns is searched case-insensitively in hash order, so of two keys differing only in
  // case the one met first is used.
  for (auto it = SourceColumns.constBegin(); it != SourceColumns.constEnd() && index < 0; ++it)
    if (it.key().compare(field, Qt::CaseInsensitive) == 0)
      index = it.value();
  // A field without a source entry falls back on its exact position in FieldNames, then on the
  // first case-insensitive match.
  if (index < 0)
    index = static_cast<int>(FieldNames.indexOf(field, 0));
  if (index < 0) {
    for (qsizetype i = 0; i < FieldNames.size() && index < 0; ++i)
      if (FieldNames[i].compare(field, Qt::CaseInsensitive) == 0)
        index = static_cast<int>(i);
  }
  // An unknown field keeps -1; a field at index 5 with a 5-column sample raises "FieldIndex: 5 >
  // Source Column Count: 5 - 1".
  if (index < 0 || index > count - 1)
    throw Exception(QStringLiteral("TTableStruct.%1, FieldName: %2 FieldIndex: %3 >  Source Column Count: %4 - 1")
                        .arg(QLatin1String(operation), field)
                        .arg(index)
                        .arg(count));
  return index;
}

void TTableStruct::ReadSourceSample(const TSampleRecords &samples) {
  if (DateFormats.Count() == 0 || samples.empty())
    return;
  // A copy of the items is walked because SetValue changes DateFormats inside the loop; a raise
  // from SampleColumn leaves the formats settled before it changed.
  for (const auto &[field, format] : std::vector(DateFormats.Items()))
    if (IsAutoDetect(format))
      DateFormats.SetValue(field,
                           dateParser_->DetectColumnFormat(samples, SampleColumn(field, samples, "ReadSourceSample")));
}

void TTableStruct::ReadSourceSampleForToFile(const TSampleRecords &samples) {
  if (samples.empty())
    return;
  // Earlier formats and numeric fields are dropped, and the date test runs first, so a column
  // whose format name is a date is never listed as numeric.
  DateFormats.Clear();
  NumericFields.clear();
  for (const QString &field : FieldNames) {
    const int column = SampleColumn(field, samples, "ReadSourceSampleForToFile");
    const QString name = dateParser_->DetectColumnFormatName(samples, column);
    if (IsDateFormatName(name))
      DateFormats.SetValue(field, dateParser_->TranslateFormat(name));
    else if (ColumnIsNumeric(samples, column))
      NumericFields << field;
  }
}

void TTableStruct::ReadSourceSampleForFieldTypes(const TSampleRecords &samples) {
  // Every field starts as ftString, so an empty sample, or a field no test below claims, keeps
  // that type.
  ClearFieldTypes();
  for (const QString &field : FieldNames)
    SetFieldType(field, TFieldType::ftString);
  if (samples.empty())
    return;
  for (const QString &field : FieldNames) {
    const int column = SampleColumn(field, samples, "ReadSourceSampleForFieldTypes");
    // A value of 256 or more characters makes the field ftMemo before any date or number test
    // runs.
    const bool longText = std::any_of(samples.begin(), samples.end(),
                                      [&](const QStringList &record) { return record.value(column).size() >= 256; });
    if (longText) {
      SetFieldType(field, TFieldType::ftMemo);
      continue;
    }
    const QString name = dateParser_->DetectColumnFormatName(samples, column);
    if (IsDateFormatName(name)) {
      // A translated format holding "ff" gives ftTimeStamp; any other date format gives
      // ftDateTime.
      SetFieldType(field, dateParser_->TranslateFormat(name).contains(QLatin1String("ff")) ? TFieldType::ftTimeStamp
                                                                                           : TFieldType::ftDateTime);
    } else if (ColumnIsBoolean(samples, column)) {
      SetFieldType(field, TFieldType::ftBoolean);
    } else if (ColumnIsInteger(samples, column)) {
      SetFieldType(field, TFieldType::ftInteger);
    } else if (ColumnIsLargeInteger(samples, column)) {
      // Beyond 32 bits an integer would lose digits as a float.
      SetFieldType(field, TFieldType::ftLargeint);
    } else if (ColumnIsFloat(samples, column)) {
      SetFieldType(field, TFieldType::ftFloat);
    }
  }
}

QString TDateFormatMatcher::DetectFormat(int column, const TSampleRecords &samples) const {
  return Parser()->DetectColumnFormat(samples, column);
}

QString TDateFormatMatcher::MatchFormat(const QString &field, int column, const TSampleRecords &samples) const {
  // Parser is checked here because the base DetectFormat dereferences it.
  if (!IsEnabled() || !AcceptsField(field) || Parser() == nullptr)
    return {};
  return DetectFormat(column, samples);
}

QStringList TDateFormatMatcher::FormatChoices() const { return Parser() ? Parser()->FormatChoices() : QStringList(); }

QString TFileDateFormatMatcher::DetectFormat(int column, const TSampleRecords &samples) const {
  const QString name = parser_.DetectColumnFormatName(samples, column);
  // Unlike IsDateFormatName, "yymmdd" is not refused here, and each test is made after
  // upper-casing the name.
  if (name.toUpper() == QLatin1String("CANNOT DETECT") || name.toUpper().contains(QLatin1String("EXCEL")) ||
      name == QLatin1String("yyyymm"))
    return {};
  return parser_.TranslateFormat(name);
}

bool TTableStruct::ColumnIsNumeric(const TSampleRecords &samples, int column) {
  // Accepts "12.", ".5" and "-1e3"; "1,000" and a value with a leading blank fail, since nothing
  // is trimmed here, unlike in the other tests.
  static const QRegularExpression number(QStringLiteral(R"(^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$)"));
  return EveryValue(samples, column, [](const QString &v) { return number.match(v).hasMatch(); });
}

bool TTableStruct::ColumnIsBoolean(const TSampleRecords &samples, int column) {
  return EveryValue(samples, column, [](const QString &v) {
    const QString word = v.trimmed();
    return word.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 ||
           word.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0;
  });
}

bool TTableStruct::ColumnIsInteger(const TSampleRecords &samples, int column) {
  return EveryValue(samples, column, [](const QString &v) {
    bool ok = false;
    // toInt clears ok for values beyond 32 bits, which leaves them to ColumnIsLargeInteger.
    v.trimmed().toInt(&ok);
    return ok;
  });
}

bool TTableStruct::ColumnIsLargeInteger(const TSampleRecords &samples, int column) {
  return EveryValue(samples, column, [](const QString &v) {
    bool ok = false;
    v.trimmed().toLongLong(&ok);
    return ok;
  });
}

bool TTableStruct::ColumnIsFloat(const TSampleRecords &samples, int column) {
  return EveryValue(samples, column, [](const QString &v) {
    bool ok = false;
    const double d = v.trimmed().toDouble(&ok);
    if (ok && std::isfinite(d))
      return true;
    v.trimmed().toLongLong(&ok);
    return ok;
  });
}

} // namespace quorvane
