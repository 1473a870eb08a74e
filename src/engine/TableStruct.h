#pragma once

#include "engine/DateFormat.h"
#include "platform/FieldType.h"
#include "platform/NameValues.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>

namespace quorvane {

// The fields of one source or destination item: names in column order, a
// field type and a date format per name, and for a destination the table's
// settings. From a sample of source records it proposes the field types of
// a new table and settles the "Auto Detect" date formats.
class TTableStruct {
public:
  TTableStruct();
  virtual ~TTableStruct();
  TTableStruct(const TTableStruct &) = delete;
  TTableStruct &operator=(const TTableStruct &) = delete;

  TNameValues DateFormats;  // field=format; "Auto Detect" (any case) asks for detection
  TNameValues NullIfValues; // field=the source text written as NULL
  QStringList NumericFields;
  QStringList AllTableFields;
  TNameValues FieldDBTypes; // field=destination type text, e.g. Price=decimal(18,2)
  QStringList FieldNames;   // in column order
  // The sample column each field is read from; a field without an entry is
  // read from its own position among FieldNames.
  QHash<QString, int> SourceColumns;
  QString Schema;
  QString Table;
  QString LoadType = QStringLiteral("Replace");
  QString UpdateKey;
  // Append and Replace may load through the destination's bulk interface.
  bool BulkLoad = true;
  // A unique index of the table holds the update key alone.
  bool UpdateKeyIsUnique = false;
  // Values are written in their exact forms (Types=exact): a decimal with
  // more digits after the point than its column takes is refused, not
  // rounded.
  bool ExactValues = false;
  // The run made the table and may widen its columns for values they do
  // not hold (Drift=widen).
  bool WidenColumns = false;
  // The run made the table from the values' kinds (under the exact types):
  // a value must be in the exact form of its column's kind, never read into
  // it changed ("007" into an integer column, 1 into a boolean one).
  bool StrictValues = false;

  void Clear();
  // The date parser of the dialect ("SQL Server" gives TMsSqlDateFormatParser,
  // found by name); an empty name gives the plain parser.
  void SetDateDialect(const QString &name);
  const QString &DateDialect() const { return dateDialect_; }
  TDateFormatParser &DateParser() { return *dateParser_; }
  const TDateFormatParser &DateParser() const { return *dateParser_; }

  void SetFieldNames(const QStringList &names) { FieldNames = names; }
  TFieldType FieldType(const QString &name) const;
  void SetFieldType(const QString &name, TFieldType type);
  void ClearFieldTypes() {
    fieldTypes_.clear();
    exactTypes_.clear();
  }
  bool HasFieldTypes() const { return !fieldTypes_.isEmpty(); }
  // field=ftName lines in field order.
  TNameValues FieldTypeNames() const;
  bool IsDateField(const QString &name) const;
  bool NeedReadSourceSample() const;

  // Settles every "Auto Detect" date format from the sample.
  void ReadSourceSample(const TSampleRecords &samples);
  // File destinations: date formats and numeric fields from the sample.
  void ReadSourceSampleForToFile(const TSampleRecords &samples);
  // Proposes the field types of a new table: memo, time-stamp, date-time,
  // integer, large integer, float or string.
  void ReadSourceSampleForFieldTypes(const TSampleRecords &samples);

  // The column tests over a sample (empty and "N/A" values ignored; true
  // when a value is left and every one passes).
  static bool ColumnIsNumeric(const TSampleRecords &samples, int column);
  // Every sampled value is "true" or "false" (as MongoDB booleans read).
  static bool ColumnIsBoolean(const TSampleRecords &samples, int column);
  static bool ColumnIsInteger(const TSampleRecords &samples, int column);
  static bool ColumnIsLargeInteger(const TSampleRecords &samples, int column);
  static bool ColumnIsFloat(const TSampleRecords &samples, int column);

private:
  // The sample column of the field; raises the "FieldIndex" message of the
  // operation when the sample has no such column.
  int SampleColumn(const QString &field, const TSampleRecords &samples, const char *operation) const;

  QString dateDialect_;
  std::unique_ptr<TDateFormatParser> dateParser_;
  QHash<QString, TFieldType> fieldTypes_; // lower-cased name -> type
  // By the name as spelt: fields whose names differ only in case keep
  // their own types.
  QHash<QString, TFieldType> exactTypes_;
};

// Decides which destination fields get a detected date format, and offers
// the format names to choose from.
class TDateFormatMatcher {
public:
  virtual ~TDateFormatMatcher() = default;
  virtual TDateFormatParser *Parser() const { return nullptr; }
  virtual QString DetectFormat(int column, const TSampleRecords &samples) const;
  virtual bool IsEnabled() const { return false; }
  virtual bool AcceptsField(const QString &) const { return false; }

  // Empty when the matcher is off, refuses the field or has no parser.
  QString MatchFormat(const QString &field, int column, const TSampleRecords &samples) const;
  QStringList FormatChoices() const;
};

// For a destination table: fields of a date or time type, the column's
// detected format in the dialect's form.
class TTableDateFormatMatcher : public TDateFormatMatcher {
public:
  explicit TTableDateFormatMatcher(TTableStruct &table) : table_(table) {}
  TDateFormatParser *Parser() const override { return &table_.DateParser(); }
  bool IsEnabled() const override { return true; }
  bool AcceptsField(const QString &field) const override { return table_.IsDateField(field); }

private:
  TTableStruct &table_;
};

// For a file destination: every field; the column's format when it is a
// calendar date.
class TFileDateFormatMatcher : public TDateFormatMatcher {
public:
  explicit TFileDateFormatMatcher(TDateFormatParser &parser) : parser_(parser) {}
  TDateFormatParser *Parser() const override { return &parser_; }
  bool IsEnabled() const override { return true; }
  bool AcceptsField(const QString &) const override { return true; }
  QString DetectFormat(int column, const TSampleRecords &samples) const override;

private:
  TDateFormatParser &parser_;
};

// A detected format name that is a calendar date: not "CANNOT DETECT", no
// "EXCEL", not "yyyymm" and not "yymmdd".
bool IsDateFormatName(const QString &formatName);

} // namespace quorvane
