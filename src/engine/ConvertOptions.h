#pragma once

#include "engine/DataConvertModel.h"
#include "engine/DataReader.h"
#include "engine/DateFormat.h"
#include "engine/ValueProfile.h"
#include "platform/NameValues.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace quorvane {

class TDataWriter;
class TDateFormatMatcher;
class TTableStruct;

// Which rows of each source a session converts.
class TConvertRowsSelectOptions : public TDataConvertModel {
public:
  QString LoadRowsType; // "part" (any case) takes a window of rows; anything else all rows
  int LoadRows = 0;     // the window's size
  int SkipRows = 0;     // rows skipped before the window

  bool LoadsPart() const { return LoadRowsType.compare(QLatin1String("part"), Qt::CaseInsensitive) == 0; }

  void SaveToFile(const QString &fileName, const QString &section) override;
  void LoadFromFile(const QString &fileName, const QString &section) override;
  bool Equals(const TDataConvertModel &other) const override;
};

// The error limit and the log file of a session.
// The command line's types= and drift=, which stand for a session's Types=
// and Drift= in every session the process runs (empty: the session's own).
void SetValueRuleOverrides(const QString &types, const QString &drift);

class TConvertMiscOptions : public TDataConvertModel {
public:
  static constexpr int DefaultErrorsToAllow = 50;

  int ErrorsToAllow = DefaultErrorsToAllow; // failed rows tolerated; 0 = no limit
  QString LogFile;
  // "exact": tables the run makes take their types from the values' BSON
  // kinds, and values are written in their exact forms; empty: the text
  // forms. Written to the file only when set.
  QString Types;
  // How a field whose values are of several kinds lands: "reject" (empty:
  // the column takes the kind most values have, the others go to the bad
  // file) or "text" (the column is text and keeps every value).
  QString Drift;
  // Collection-to-table and query-to-table: the run makes the table when it
  // does not exist.
  bool CreateTable = false;
  // "datetimeoffset": under the exact types, dates go into columns that keep
  // their zone (UTC, written "+00:00"); empty: datetime2(3) and its like.
  QString DateType;

  bool ExactTypes() const;
  bool ZonedDates() const;
  // Drift as a run takes it: "reject" or "text".
  QString DriftRule() const;

  void SaveToFile(const QString &fileName, const QString &section) override;
  void LoadFromFile(const QString &fileName, const QString &section) override;
  bool Equals(const TDataConvertModel &other) const override;
};

// What one item of a session reads: the source's columns as the reader
// reports them (the origin columns), the columns converted (by position
// among the origin columns and by name, in output order) and a sample of
// the first records. A subclass creates and configures the reader.
class TSourceOptions : public TDataConvertModel {
public:
  static constexpr int SampleSize = 10;

  TSourceOptions();
  ~TSourceOptions() override;

  QString SetType = QStringLiteral("SetType1To1");
  QString ItemName;
  QString ItemName2;
  bool MapColumns = false;
  QStringList SelectedIndexes; // 0-based origin positions, in output order
  QStringList SelectedNames;   // parallel to SelectedIndexes
  QStringList OriginNames;
  TSampleRecords Samples; // each row holds every origin column
  // The session's value rules for this run (TConvertMiscOptions).
  bool ExactTypes = false;
  QString Drift;
  // Dates keep their zone (DateType=datetimeoffset).
  bool ZonedDates = false;

  void SaveToFile(const QString &fileName, const QString &section) override;
  void LoadFromFile(const QString &fileName, const QString &section) override;
  bool Equals(const TDataConvertModel &other) const override;
  void AfterLoad() override { ReadColumnsAndSample(); }
  // Reads the origin column names and up to SampleSize records.
  virtual void ReadColumnsAndSample();
  // Up to count records from the start, each holding every origin column
  // (records that cannot be decoded left out).
  TSampleRecords TypeSample(int count);
  void Describe(QString &text) const override;
  virtual void CreateTableStruct();
  // The reader to convert from: the source's own, or a window over it that
  // shows the selected columns.
  virtual TDataReader &DataReader();
  virtual void CreateReader() = 0;
  virtual void ConfigReader() = 0;
  virtual void ConfigReaderForSample() { ConfigReader(); }
  // The selected names become the table structure's field names.
  virtual void RefreshTableStruct();
  virtual QStringList SelectedNamesByIndex() const;
  // Positions that no longer fit the origin columns are found again by the
  // selected names (a vanished name gives -1); without names they are
  // dropped.
  virtual void ValidateSelection();
  virtual bool CompareByNames() const { return true; }
  // Whether a run reads the records ahead on a thread of its own (sources
  // whose records come over a network).
  virtual bool ReadsAhead() const { return false; }
  virtual void BeforePrepare() {}
  virtual int IndexOfColumn(const QString &name) const { return static_cast<int>(OriginNames.indexOf(name)); }
  virtual void RefreshStruct() { RefreshTableStruct(); }
  // The kinds of a column's values in a larger sample (read by RefreshStruct
  // where the source knows them); empty where it does not.
  virtual TValueProfile ProfileOf(const QString &) const { return {}; }
  // Takes the session's value rules, for the reader too.
  virtual void SetValueRules(bool exact, const QString &drift) {
    ExactTypes = exact;
    Drift = drift;
  }
  virtual QString SourceDescription() const = 0;
  virtual QString SourceItemName() const = 0;
  virtual void SetSourceItem(const QString &name) = 0;

  // Reads the columns and the sample, settles the selection and configures
  // the reader for the run.
  void PrepareConvert();
  void SelectAllColumns();
  // The named columns, in this order (a name the source lacks reads empty).
  void SelectColumns(const QStringList &names);
  bool AllColumnsSelected() const;
  int SelectedColumnCount() const { return static_cast<int>(SelectedIndexes.size()); }
  int OriginColumnCount() const { return static_cast<int>(OriginNames.size()); }

  TTableStruct &TableStruct() { return *tableStruct_; }
  // The source's own reader, created on first use.
  TDataReader &Reader();
  // Drops the reader, which is bound to the connection it was made on; the
  // next read makes one on the connection of the time.
  void ReleaseReader() { reader_.reset(); }

protected:
  void SetReader(std::unique_ptr<TDataReader> reader) { reader_ = std::move(reader); }
  bool HasReader() const { return reader_ != nullptr; }

private:
  static TSampleRecords ReadRecords(TDataReader &reader, int count, int columns);
  // The selected indexes become the origin positions of the selected names
  // (-1 for a name the source does not have).
  void IndexSelectedNames();

  std::unique_ptr<TDataReader> reader_;
  std::unique_ptr<TTableStruct> tableStruct_;
  TPartColumnDataReaderAdapter columnWindow_;
};

// One field as the field map gives it.
struct TDestField {
  QString Name;
  QString DateFormat;
  QString NullIf; // the source text written as NULL
  bool Flagged = false;
};

// Where one item of a session writes: the destination's field names with
// their date formats and NULLIF texts, and the writer of the run. A subclass
// creates the writers and says which one is current.
class TDestOptions : public TDataConvertModel {
public:
  TDestOptions();
  ~TDestOptions() override;
  // Makes the item's destination (a table) from the source's sample when
  // it is missing; whether one was made. Destinations that are always there
  // make none.
  virtual bool CreateIfMissing(TSourceOptions &) { return false; }
  // Takes the session's value rules (Types=exact, Drift=) for the next
  // item; no table of it is made yet.
  virtual void SetValueRules(bool exact, const QString &drift) {
    exactValues_ = exact;
    drift_ = drift;
    tableMade_ = false;
  }
  bool ExactValues() const { return exactValues_; }
  // The item's table was made by this run.
  void MarkTableMade() { tableMade_ = true; }
  // Columns of the item's table may be widened during the run: the run made
  // the table, under the exact types with Drift=widen.
  bool WidensMadeTable() const { return exactValues_ && tableMade_ && drift_ == QLatin1String("widen"); }
  // The run made the item's table under the exact types.
  bool MadeExactTable() const { return exactValues_ && tableMade_; }

  QStringList FieldNames;
  TNameValues DateFormats;  // field=format
  TNameValues NullIfValues; // field=text
  QStringList FlaggedFields;
  // Set by the destination set for each item of a many-to-one set.
  bool NTo1Member = false;
  bool NTo1First = false;
  bool NTo1Last = false;

  bool Equals(const TDataConvertModel &other) const override;
  // Refreshes the options from the destination before a run.
  virtual void PrepareConvert() = 0;
  void AfterLoad() override {}
  virtual void FreeWriter() {}
  virtual void SelectWriter() = 0;
  virtual bool NeedRefreshAfterNTo1First() const { return false; }
  virtual void RefreshAfterNTo1First(const QStringList &names) = 0;
  virtual bool ShouldConvert() const { return true; }
  virtual QString DestDescription() const = 0;
  virtual QString DestItemName() const = 0;
  virtual void FillDefaultDateFormats() = 0;
  // All columns of the destination item, once PrepareConvert has read it.
  virtual QStringList DestColumns() const { return {}; }
  // The name a column made for a source field would have ("unit price" ->
  // "unit_price"); the name itself where nothing is made.
  virtual QString CleanedColumnName(const QString &name) const { return name; }
  // The fields this run writes, in the source's column order, when the
  // options name none.
  virtual void SetRunFields(const QStringList &fields) { Q_UNUSED(fields); }

  // The date format is kept only when the matcher accepts the field for
  // one; AddLoadedField keeps it whatever the matcher says.
  void AddField(const TDestField &field);
  void AddLoadedField(const TDestField &field);
  void ClearFields();
  TDataWriter *Writer() const { return writer_; }
  // The matcher that decides which fields take a date format (none: every
  // field is refused).
  void SetDateFormatMatcher(std::unique_ptr<TDateFormatMatcher> matcher);
  const TDateFormatMatcher &DateFormatMatcher() const { return *matcher_; }

protected:
  void SetCurrentWriter(TDataWriter *writer) { writer_ = writer; }

private:
  bool exactValues_ = false;
  bool tableMade_ = false;
  QString drift_;
  void Add(const TDestField &field, bool checkDateFormat);

  TDataWriter *writer_ = nullptr;
  std::unique_ptr<TDateFormatMatcher> matcher_;
};

} // namespace quorvane
