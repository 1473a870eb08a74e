#pragma once

#include "db/SqlCreator.h"
#include "engine/DataWriter.h"
#include "engine/FileWriters.h"
#include "engine/TableStruct.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace quorvane {

class TDBObjectFactory;
class TDBWriteExecutor;
class TUniConnection;
class TUniQuery;

// "on"/"off" (also yes/no, true/false, 1/0, any case); none for other texts.
std::optional<bool> OnOffValue(const QString &text);
// Bulk loading for the whole process (bulk=off on the command line turns it
// off); on by default.
void SetBulkLoading(bool on);
bool BulkLoadingOn();

// The destination table as the database describes it: its columns with
// their type texts and kinds, and the date parser of its dialect.
class TDBTableStruct : public TTableStruct {
public:
  // The factory (not owned) gives the connection and the catalogue; its
  // type chooses the date parser.
  void SetFactory(TDBObjectFactory *factory);
  TDBObjectFactory *Factory() const { return factory_; }
  // Reads the table (schema, table, load type and update key already set):
  // type texts, column names and kinds, and whether a unique index holds the
  // update key.
  void FillStruct();

private:
  TDBObjectFactory *factory_ = nullptr;
};

// Writes rows into a destination table through its statement builder.
class TDBWriter : public TDataWriter {
public:
  TDBWriter();
  ~TDBWriter() override;

  void SetTableStruct(TTableStruct *tableStruct);
  TTableStruct &TableStruct() const;
  TSqlCreator &Creator() { return creator_; }

  QStringList ColumnNames() const override;
  bool NeedInitBySourceTableStruct() const override { return false; }
  bool NeedReadSourceSample() const override;
  void ReadSourceSample(const TSampleRecords &samples) override;

protected:
  TTableStruct *tableStruct_ = nullptr;
  TSqlCreator creator_;
};

// A database writer over the data-access layer: Append, Replace, Update and
// Upsert, with the strategy chosen per run.
class TUniDBWriter : public TDBWriter {
public:
  TUniDBWriter();
  ~TUniDBWriter() override;

  void SetConnection(TUniConnection *connection);
  // The connection rows go through, for checks after a run.
  TUniConnection &WriterConnection() const { return Connection(); }

  void BeforeWork() override;
  void AfterWork() override;
  void NewRow() override;
  void SetValue(int index, const QString &text) override;
  void SetCell(int index, const TCell &cell) override;
  void Write() override;
  bool IsBatchMode() const override;
  QString FailedRowsText() const override;
  QString BatchErrorText() const override;
  int FailedRowCount() const override;
  void FlushBatch() override;
  QString Description() const override;
  std::vector<QStringList> FailedRows() const override;
  void Cleanup() override;
  bool WidensColumns() const override;
  bool NeedsWidening(const QStringList &values) override;
  QString Widen() override;
  // Columns widened during the run.
  int64_t Widenings() const { return widenings_; }

  const QString &ExecutorName() const { return executorName_; }
  // Batches of the run that had to be written row by row.
  int64_t FallBackCount() const;
  // Forces a strategy by name for the next runs ("one_by_one",
  // "batch_operate", "values_array"); empty lets the dialect choose.
  void SetExecutorName(const QString &name) { forcedExecutor_ = name; }

protected:
  virtual QString SelectExecutorName() { return QStringLiteral("one_by_one"); }
  virtual void CheckBeforeWork() {}
  virtual void BeforeStartExecutor() {}
  virtual void AfterEndExecutor() {}
  TUniConnection &Connection() const;
  // Arrays for Append and Replace, one statement per row otherwise (and for
  // binary large objects).
  QString ArraysWherePossible();
  // The destination's bulk interface where arrays would do and bulk loading
  // is on; else as ArraysWherePossible.
  QString BulkWherePossible();

  bool stop_ = false;

private:
  void SyncCounts();
  // A failure on a lost link raises EDestinationLost instead.
  void RaiseIfLinkLost(const Exception &e) const;

  TUniConnection *connection_ = nullptr;
  std::unique_ptr<TUniQuery> query_;
  std::unique_ptr<TDBWriteExecutor> executor_;
  QString executorName_;
  QString forcedExecutor_;
  int rowCounter_ = 0;
  // Rows counted by the executors before the last widening.
  int64_t baseWritten_ = 0;
  int64_t baseFailed_ = 0;
  bool restarting_ = false;
  // column -> the type it needs, for the next row
  std::vector<std::pair<QString, QString>> widening_;
  QStringList unwidenable_; // refused by the server once: not tried again
  struct TWidenColumn {
    QString name, type, nullIf;
    bool refused = false;
  };
  std::vector<TWidenColumn> widenColumns_; // per written column, as of the last start
  int64_t widenings_ = 0;
  std::vector<QStringList> abandonedRows_; // by the last Cleanup
};

// SQL Server: refuses tables with a rowversion column, and writes explicit
// values into an identity column between SET IDENTITY_INSERT ON and OFF
// (OFF on every way out of the run).
class TMsSqlWriter : public TUniDBWriter {
protected:
  QString SelectExecutorName() override { return BulkWherePossible(); }
  void CheckBeforeWork() override;
  void BeforeStartExecutor() override;
  void AfterEndExecutor() override;

private:
  bool identity_ = false;
};

class TPostgresWriter : public TUniDBWriter {
protected:
  QString SelectExecutorName() override { return BulkWherePossible(); }
};

class TSqliteWriter : public TUniDBWriter {
protected:
  QString SelectExecutorName() override { return BulkWherePossible(); }
};

// Writes the rows as SQL statements into a file instead of the database:
// the statement of the load type with the values written in, one per line.
// A script for SQL Server starts with the session setting that makes its
// dates read month first; Replace starts with a delete.
class TSqlWriter : public TFlatFileWriter {
public:
  void SetTableStruct(TTableStruct *tableStruct);
  TSqlCreator &Creator() { return creator_; }

  void BeforeWork() override;
  void NewRow() override;
  void SetValue(int index, const QString &text) override;
  void Write() override;
  void AfterWork() override;
  void Cleanup() override;
  void InitBySourceTableStruct(TTableStruct &tableStruct) override;
  bool NeedReadSourceSample() const override { return true; }
  void ReadSourceSample(const TSampleRecords &samples) override;

private:
  TTableStruct *tableStruct_ = nullptr;
  TSqlCreator creator_;
  QString template_;
  QString current_;
  int inBatch_ = 0; // statements since the last batch separator
};

} // namespace quorvane
