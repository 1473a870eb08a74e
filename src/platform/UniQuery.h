#pragma once

#include "platform/FieldType.h"
#include "platform/OdbcHandle.h"
#include "platform/SqlParams.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <mutex>
#include <vector>

namespace quorvane {

class TUniConnection;

// How a parameter is bound.
enum class TParamKind { Unknown, Integer, Largeint, Float, Boolean, DateTime, WideString, Bytes };

// A named parameter of a query. It holds one value per row of the parameter
// array (one row for a plain execution); a null QVariant is NULL.
class TUniParam {
public:
  QString Name;
  TParamKind DataType = TParamKind::Unknown;
  std::vector<QVariant> Values = std::vector<QVariant>(1);

  void SetValue(const QVariant &value, int row = 0);
  void SetValue(QVariant &&value, int row = 0);
  void SetNull(int row = 0) { SetValue(QVariant(), row); }
  bool IsNull(int row = 0) const { return row >= static_cast<int>(Values.size()) || !Values[row].isValid(); }
  void AsInteger(int32_t v, int row = 0);
  void AsLargeInt(int64_t v, int row = 0);
  void AsFloat(double v, int row = 0);
  void AsBoolean(bool v, int row = 0);
  // "yyyy-mm-dd hh:nn:ss[.fffffff]"
  void AsDateTime(const QString &text, int row = 0);
  void AsWideString(const QString &text, int row = 0);
  void AsBytes(const QByteArray &bytes, int row = 0);
};

// A result column.
struct TFieldDef {
  QString Name;
  TFieldType DataType = TFieldType::ftUnknown;
  int SqlType = 0;
  int64_t Size = 0;
  int Scale = 0;
  QString TypeName;
  bool AutoIncrement = false; // the server numbers it (an identity column)
  bool Nullable = true;       // false only where the driver says the column takes no NULL
};

// What the driver says about one row of a parameter array.
enum class TRowStatus { Success, SuccessWithInfo, Error, Unused, NoInfo };

// A statement on a connection: SQL with ":name" parameters, executed once or
// over a parameter array, and the rows of its result read one at a time. A
// query may outlive its connection; it then raises when used.
class TUniQuery {
public:
  explicit TUniQuery(TUniConnection &connection);
  ~TUniQuery();
  TUniQuery(const TUniQuery &) = delete;
  TUniQuery &operator=(const TUniQuery &) = delete;

  // The connection; raises "Connection is not open" once it is gone.
  TUniConnection &Connection() const;

  void SetSQL(const QString &sql);
  const QString &SQL() const { return sql_; }
  // The text sent to the driver, with "?" markers.
  const QString &ParsedSQL() const { return parsed_.text; }

  std::vector<TUniParam> &Params() { return params_; }
  TUniParam &ParamByName(const QString &name);
  // Rows of the parameter array; every parameter gets that many values.
  void SetArraySize(int rows);
  int ArraySize() const { return arraySize_; }

  void Prepare();
  void UnPrepare();
  bool Prepared() const { return prepared_; }

  // Executes the statement; a result set, when there is one, is open at its
  // first row afterwards. Errors raise EOdbcError; for a parameter array the
  // status of each row is in RowStatus() either way.
  void Execute();
  int64_t RowsAffected() const { return rowsAffected_; }
  const std::vector<TRowStatus> &RowStatus() const { return rowStatus_; }
  int64_t ParamsProcessed() const { return processed_; }

  bool Active() const { return !fields_.empty(); }
  bool Eof() const { return eof_; }
  void Next();
  int FieldCount() const { return static_cast<int>(fields_.size()); }
  const TFieldDef &Field(int index) const { return fields_[index]; }
  int FieldIndex(const QString &name) const; // -1 when absent
  // The current row's value: qlonglong for integer kinds, double, bool,
  // QByteArray for binary kinds, QString for the rest; null for NULL.
  const QVariant &Value(int index) const { return row_[index]; }
  QVariant FieldByName(const QString &name) const;
  // Closes the result set and keeps the statement for the next execution.
  void Close();
  // Asks the driver, from any thread, to stop what the statement is doing
  // (SQLCancel): a running Execute or fetch then fails with the driver's
  // error. Nothing happens when the statement is idle.
  void Cancel();

private:
  friend class TUniConnection;
  void *Statement();
  void ReleaseStatement();
  void FillBuffers();
  // A parameter array on a plain "insert ... values (...)" sent as multi-row
  // inserts of as many rows as the database takes in one statement; false
  // where the array goes to the driver as it is.
  bool ExecuteAsMultiRowInserts();
  // The multi-row insert of this statement text for so many rows, prepared.
  void *MultiRowStatement(int rows);
  void BindParameters();
  void DescribeColumns();
  void Fetch();
  QVariant ReadColumn(int index);

  struct Binding;
  static bool SameLayout(const std::vector<Binding> &a, const std::vector<Binding> &b);

  TUniConnection *connection_; // null once the connection is gone
  odbc::THandle stmt_;
  // Held while stmt_ is made or let go, and by Cancel on another thread.
  std::mutex statementGuard_;
  // Multi-row inserts prepared for the current text, by row count (a full
  // piece and the remainder of an array).
  std::vector<std::pair<int, odbc::THandle>> multiStmts_;
  // A plain "insert ... values (...)" split before its tuple; both empty
  // for any other statement.
  QString insertHead_, insertTuple_;
  QString sql_;
  TParsedSql parsed_;
  std::vector<TUniParam> params_;
  QHash<QString, int> paramIndex_; // lower-cased name -> index in params_
  int arraySize_ = 1;
  bool prepared_ = false;
  int64_t rowsAffected_ = -1;
  std::vector<TRowStatus> rowStatus_;
  std::vector<uint16_t> statusBuffer_;
  uint64_t processedBuffer_ = 0;
  int64_t processed_ = 0;
  std::vector<Binding> bindings_;
  bool bound_ = false; // bindings_ are the statement's bound parameters
  std::vector<TFieldDef> fields_;
  std::vector<QVariant> row_;
  bool eof_ = true;
};

} // namespace quorvane
