#pragma once

#include "platform/FieldType.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

namespace quorvane {

class TDBHelper;
class TSqlCreator;
struct TCell;
class TUniConnection;
class TUniParam;
class TUniQuery;

// Where a converted value goes: a parameter of a statement, or a row a bulk
// interface takes in its own encoding. Each value is handed over once, in
// the form the conversion gave it.
class TValueSink {
public:
  virtual ~TValueSink() = default;
  virtual void SetNull() = 0;
  virtual void SetInteger(qlonglong value) = 0;
  virtual void SetBoolean(bool value) = 0;
  virtual void SetFloat(double value) = 0;
  virtual void SetText(const QString &text) = 0;
  virtual void SetBytes(const QByteArray &bytes) = 0;
};

// How the rows of one writer run reach the database. Every strategy keeps
// count: a row is counted written only once it is committed, and every row
// handed to Write is counted written or failed by the end of the run.
class TDBWriteExecutor {
public:
  virtual ~TDBWriteExecutor();

  // The builder (prepared for the table), the written fields and the
  // writer's query.
  void Setup(TSqlCreator &creator, const QStringList &fieldNames, TUniQuery &query);

  virtual void Begin() = 0;
  // Commits what is pending.
  virtual void End() = 0;
  virtual void NewRow();
  virtual void SetValue(int row, int index, const QString &text);
  // The same as SetValue with the cell's text.
  virtual void SetCell(int row, int index, const TCell &cell);
  // Raises for a row (or a batch with failed rows) that did not go in.
  virtual void Write(int row) = 0;
  virtual void Flush() {}
  // Rolls back what is not committed; those rows count as failed.
  virtual void Abandon() = 0;

  int64_t Written() const { return written_; }
  // Batches that had to be written row by row.
  int64_t FallBacks() const { return fallBacks_; }
  int64_t Failed() const { return failed_; }
  int BatchSize() const { return batchSize_; }
  // Of the last failed batch: the rows' values, their count, their texts.
  const std::vector<QStringList> &FailedRows() const { return failedRows_; }
  int FailedRowCount() const { return static_cast<int>(failedRows_.size()); }
  QString FailedRowsText() const;
  QString ErrorText() const { return errors_.join(QStringLiteral("\r\n")); }

protected:
  // "At: <number>, <message>" with the statement; after 50 lines one
  // "Write Error Count>50" and nothing more.
  void AddError(int64_t number, const QString &message, const QString &statement);
  // Binds the value of field index into slot `slot` of its parameter, by the
  // field's kind: the one reading of values every strategy shares.
  void Bind(TUniParam &param, int slot, int index, const QString &text);
  // The same reading, the value handed to the sink.
  void Convert(TValueSink &sink, int index, const QString &text);
  // The same reading of the cell's text, the number taken as it is where
  // that gives the same value.
  void ConvertCell(TValueSink &sink, int index, const TCell &cell);
  TUniConnection &Connection() const;
  // The statement with the row's values written in, for error texts.
  QString LiteralStatement(const QString &sql, const QStringList &values) const;
  void SetValueAt(int slot, int index, const QString &text);

  // The parameter of each field in the query (looked up once per statement).
  std::vector<TUniParam *> ParamsOf(TUniQuery &query) const;

  TSqlCreator *creator_ = nullptr;
  QStringList fields_;
  std::vector<TUniParam *> params_; // of query_, once its statement is set
  QStringList nullIf_;              // the NULLIF text of each field
  TUniQuery *query_ = nullptr;
  std::vector<TFieldType> kinds_;
  QStringList current_; // the values of the row being built
  int batchSize_ = 1;
  int64_t written_ = 0;
  int64_t failed_ = 0;
  std::vector<QStringList> failedRows_;
  QStringList errors_;
  int loggedErrors_ = 0;
  int64_t fallBacks_ = 0;
};

// One prepared statement per row, in transactions of the dialect's commit
// interval. A failed row is rolled back alone (a savepoint where the
// database ends the transaction on any error); where the server ended the
// transaction anyway, the window's good rows are written again.
class TOneByOneExecutor : public TDBWriteExecutor {
public:
  void Begin() override;
  void End() override;
  void Write(int row) override;
  void Abandon() override;

private:
  void StartWindow();
  // Commits the rows since the last commit; when the server refuses, they
  // are all failed rows (ERowsFailed) and the connection is outside any
  // transaction.
  void CommitWindow();
  // The rows since the last commit are failed rows, with the message.
  void LoseWindow(const QString &message);
  void Replay(QStringList &lostMessages);
  // Runs the row's statement (and the insert of a two-statement upsert).
  void ExecuteRow(const QStringList &values);

  std::unique_ptr<TDBHelper> helper_;
  QString sql_;
  // Rows since the last commit, with their 1-based numbers in the run.
  std::vector<std::pair<int64_t, QStringList>> window_;
  // The insert of an upsert that runs when its update changed no row.
  std::unique_ptr<TUniQuery> insert_;
  std::vector<TUniParam *> insertParams_;
  bool inTransaction_ = false;
};

// Parameter arrays of many rows per statement, each array in a transaction;
// a failed array is rolled back and its rows are written one at a time, so
// that only the bad rows fail.
class TBatchOperateExecutor : public TDBWriteExecutor {
public:
  void Begin() override;
  void End() override;
  void NewRow() override;
  void SetValue(int row, int index, const QString &text) override;
  void Write(int row) override;
  void Flush() override;
  void Abandon() override;

  // Rows per array for a weighted field count (a date counts 2, a large
  // object 5, any other field 1).
  static int BatchSizeFor(int weightedFields);

protected:
  virtual void ExecuteBatch();
  // Raises unless the driver reported every row of the array written.
  void CheckEveryRowWent(int rows) const;
  // Writes the pending rows one by one; raises "Write error at index: ..."
  // when some failed.
  void FallBack(const QString &cause);

  std::vector<QStringList> pending_;
  std::vector<int64_t> pendingNumbers_; // 1-based positions in the run
  QString rowSql_;                      // the single-row statement of the fall-back
};

// Multi-row literal inserts of 100 rows, each in a transaction, with the
// same fall-back.
class TValuesArrayExecutor : public TBatchOperateExecutor {
public:
  void Begin() override;
  void NewRow() override;
  void SetValue(int row, int index, const QString &text) override;

protected:
  void ExecuteBatch() override;
};

} // namespace quorvane
