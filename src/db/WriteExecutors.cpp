#include "db/WriteExecutors.h"

#include "app/Log.h"
#include "app/Logger.h"
#include "db/DBHelper.h"
#include "db/DBObjectFactory.h"
#include "db/SqlCreator.h"
#include "engine/DataReader.h"
#include "engine/DataWriter.h"
#include "engine/TableStruct.h"
#include "engine/ValueUtils.h"
#include "platform/Exception.h"
#include "platform/UniConnection.h"
#include "platform/UniQuery.h"

#include <QRegularExpression>

#include <cmath>

namespace quorvane {

namespace {

const QString CrLf = QStringLiteral("\r\n");

bool IsNumberText(const QString &text) {
  static const QRegularExpression number(QStringLiteral(R"(^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$)"));
  return number.match(text).hasMatch();
}

// Digits with an optional sign and decimal point: what no notation changes.
bool IsPlainNumber(const QString &text) {
  if (text.isEmpty())
    return false;
  qsizetype i = text.front() == QLatin1Char('-') || text.front() == QLatin1Char('+') ? 1 : 0;
  bool digit = false, point = false;
  for (; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
      digit = true;
    else if (c == QLatin1Char('.') && !point)
      point = true;
    else
      return false;
  }
  return digit;
}

QString CsvLine(const QStringList &values) {
  QStringList quoted;
  for (QString v : values)
    quoted << QLatin1Char('"') + v.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
  return quoted.join(QLatin1Char(','));
}

} // namespace

TDBWriteExecutor::~TDBWriteExecutor() = default;

void TDBWriteExecutor::Setup(TSqlCreator &creator, const QStringList &fieldNames, TUniQuery &query) {
  creator_ = &creator;
  fields_ = fieldNames;
  query_ = &query;
  kinds_.clear();
  nullIf_.clear();
  for (int i = 0; i < fields_.size(); ++i) {
    kinds_.push_back(creator.FieldKind(i));
    nullIf_ << creator.IsNullTextOf(i);
  }
  params_.clear();
}

std::vector<TUniParam *> TDBWriteExecutor::ParamsOf(TUniQuery &query) const {
  std::vector<TUniParam *> params;
  for (int i = 0; i < fields_.size(); ++i)
    params.push_back(&query.ParamByName(creator_->ParamName(i)));
  return params;
}

TUniConnection &TDBWriteExecutor::Connection() const { return query_->Connection(); }

void TDBWriteExecutor::NewRow() {
  current_ = QStringList(fields_.size());
  // Every row starts from empty slots.
  for (TUniParam *param : params_)
    param->SetNull(0);
}

void TDBWriteExecutor::SetValue(int, int index, const QString &text) { SetValueAt(0, index, text); }

void TDBWriteExecutor::SetCell(int row, int index, const TCell &cell) { SetValue(row, index, cell.Text()); }

void TDBWriteExecutor::SetValueAt(int slot, int index, const QString &text) {
  if (index < 0 || index >= fields_.size())
    return;
  current_[index] = text;
  try {
    Bind(*params_[index], slot, index, text);
  } catch (const Exception &e) {
    throw Exception(QStringLiteral("%1.SetValue %2").arg(ClassNameOf(typeid(*this)), fields_[index]) + CrLf +
                    e.Message());
  }
}

namespace {

// A parameter's slot as the place of a value.
class TParamSink : public TValueSink {
public:
  TParamSink(TUniParam &param, int slot) : param_(param), slot_(slot) {}
  void SetNull() override { param_.SetNull(slot_); }
  void SetInteger(qlonglong value) override { param_.AsLargeInt(value, slot_); }
  void SetBoolean(bool value) override { param_.AsBoolean(value, slot_); }
  void SetFloat(double value) override { param_.AsFloat(value, slot_); }
  void SetText(const QString &text) override { param_.AsWideString(text, slot_); }
  void SetBytes(const QByteArray &bytes) override { param_.AsBytes(bytes, slot_); }

private:
  TUniParam &param_;
  int slot_;
};

} // namespace

void TDBWriteExecutor::Bind(TUniParam &param, int slot, int index, const QString &text) {
  TParamSink sink(param, slot);
  Convert(sink, index, text);
}

void TDBWriteExecutor::Convert(TValueSink &sink, int index, const QString &text) {
  const TFieldType kind = kinds_[index];
  if (IsNullText(text) || (!nullIf_[index].isEmpty() && text.compare(nullIf_[index], Qt::CaseInsensitive) == 0)) {
    sink.SetNull();
    return;
  }
  if (creator_->TableStruct().StrictValues)
    creator_->CheckExactForm(index, kind, text);
  const bool number = kind == TFieldType::ftBoolean || IsIntegerKind(kind) || IsNumberKind(kind);
  if (!number && !IsDateKind(kind)) {
    // A byte array's text goes into a binary column as its bytes.
    if (const std::optional<QByteArray> bytes = creator_->BinaryValue(index, text)) {
      sink.SetBytes(*bytes);
      return;
    }
    // Text of any length the column takes, bound wide.
    creator_->CheckTextLength(index, text);
    if (!creator_->Helper().HoldsNulCharacter() && text.contains(QChar(0)))
      throw EConvertError(QStringLiteral("The text holds the character U+0000, which the destination cannot store"));
    sink.SetText(text);
    return;
  }
  const QString trimmed = text.trimmed();
  if (IsDateKind(kind)) {
    if (TSqlCreator::IsNullDate(trimmed))
      sink.SetNull();
    else
      sink.SetText(creator_->FormatDateAt(index, trimmed));
    return;
  }
  if (IsNullMarker(trimmed)) {
    sink.SetNull();
    return;
  }
  // A float column's NaN and infinities, where the destination holds them.
  if (kind != TFieldType::ftBoolean && !IsIntegerKind(kind) && !IsExactDecimalKind(kind))
    if (const std::optional<double> special = SpecialFloatValue(trimmed)) {
      const TDBHelper &helper = creator_->Helper();
      if (std::isnan(*special) ? !helper.HoldsNaN() : !helper.HoldsInfinity())
        throw EConvertError(QStringLiteral("'%1' cannot be stored: the destination's floating point columns hold "
                                           "no %2")
                                .arg(text, std::isnan(*special) ? QStringLiteral("NaN") : QStringLiteral("infinity")));
      sink.SetFloat(*special);
      return;
    }
  // One reading of numbers and booleans for parameters and literals alike.
  // A plain decimal number in a column of plain numbers reads as itself.
  const bool plainColumn = index < static_cast<int>(creator_->NumberFormats.size()) &&
                           creator_->NumberFormats[index] == TNumberFormat::nfNormal;
  const QString plain =
      plainColumn && IsPlainNumber(trimmed) ? trimmed : creator_->ParseNumber(index, trimmed, QStringLiteral("DB"));
  bool ok = false;
  if (kind == TFieldType::ftBoolean || IsIntegerKind(kind)) {
    const qlonglong n = plain.toLongLong(&ok);
    if (!ok)
      throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    if (kind == TFieldType::ftBoolean)
      sink.SetBoolean(n != 0);
    else
      sink.SetInteger(n);
  } else if (IsExactDecimalKind(kind)) {
    // Decimals and money go as their text: a double would round them.
    if (!IsNumberText(plain))
      throw EConvertError(QStringLiteral("'%1' is not a valid number").arg(text));
    // SQL Server converts no exponent into a decimal.
    const QString decimal = PlainDecimalText(plain);
    if (creator_->TableStruct().ExactValues)
      creator_->CheckDecimalScale(index, decimal);
    sink.SetText(decimal);
  } else {
    const std::optional<double> d = ReadDouble(plain);
    if (!d)
      throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    sink.SetFloat(*d);
  }
}

void TDBWriteExecutor::ConvertCell(TValueSink &sink, int index, const TCell &cell) {
  // A number's text is plain: no NULL text, marker, special float or
  // notation; with the column's plain notation settled it reads as the
  // number itself. "true" and "false" read as the boolean notation's 1 and 0
  // under any settled notation. Anything else reads the text.
  const TFieldType kind = kinds_[index];
  const TNumberFormat notation = index < static_cast<int>(creator_->NumberFormats.size())
                                     ? creator_->NumberFormats[index]
                                     : TNumberFormat::nfUndefined;
  const bool asItIs =
      nullIf_[index].isEmpty() && !creator_->TableStruct().StrictValues &&
      (cell.kind == TCell::Boolean ? notation != TNumberFormat::nfUndefined : notation == TNumberFormat::nfNormal);
  if (asItIs && cell.kind != TCell::Float && (kind == TFieldType::ftBoolean || IsIntegerKind(kind))) {
    if (kind == TFieldType::ftBoolean)
      sink.SetBoolean(cell.integer != 0);
    else
      sink.SetInteger(cell.integer);
    return;
  }
  // A double column reads a whole number's decimal text as the nearest
  // double, and a double's text (the shortest that reads back) as itself.
  const bool doubleColumn = IsNumberKind(kind) && !IsIntegerKind(kind) && !IsExactDecimalKind(kind);
  if (asItIs && cell.kind != TCell::Boolean && doubleColumn) {
    sink.SetFloat(cell.kind == TCell::Float ? cell.real : static_cast<double>(cell.integer));
    return;
  }
  Convert(sink, index, cell.Text());
}

void TDBWriteExecutor::AddError(int64_t number, const QString &message, const QString &statement) {
  if (loggedErrors_ == 50) {
    errors_ << QStringLiteral("Write Error Count>50");
    ++loggedErrors_;
    return;
  }
  if (loggedErrors_ > 50)
    return;
  QString line = QStringLiteral("At: ") + QString::number(number) + QStringLiteral(", ") + message;
  if (!message.contains(QLatin1String("ORA-12899")))
    line += CrLf + statement;
  errors_ << line;
  TLog::Global().Error(line);
  ++loggedErrors_;
}

QString TDBWriteExecutor::LiteralStatement(const QString &sql, const QStringList &values) const {
  try {
    return creator_->LiteralSql(sql, values);
  } catch (const Exception &) {
    return sql; // a value that makes no literal: the statement as it was sent
  }
}

QString TDBWriteExecutor::FailedRowsText() const {
  QStringList lines;
  for (const QStringList &row : failedRows_)
    lines << CsvLine(row);
  return lines.join(CrLf);
}

// ---- one_by_one ----

void TOneByOneExecutor::Begin() {
  helper_ = TDBObjectFactory::CreateDBHelper(Connection().ProviderName);
  batchSize_ = helper_->GetCommitCount();
  window_.clear();
  const QStringList statements = creator_->GetStatementSqls();
  sql_ = statements.join(QLatin1Char(';') + CrLf);
  insert_.reset();
  insertParams_.clear();
  try {
    if (Connection().InTransaction())
      Connection().Rollback();
    query_->SetSQL(statements.front());
    params_ = ParamsOf(*query_);
    if (statements.size() > 1) {
      insert_ = std::make_unique<TUniQuery>(Connection());
      insert_->SetSQL(statements[1]);
      insertParams_ = ParamsOf(*insert_);
    }
    if (!creator_->HasLobFields()) {
      query_->Prepare();
      if (insert_)
        insert_->Prepare();
    }
    StartWindow();
  } catch (const Exception &e) {
    throw Exception(sql_ + CrLf + e.Message());
  }
}

void TOneByOneExecutor::StartWindow() {
  if (helper_->UseTransaction()) {
    Connection().StartTransaction();
    inTransaction_ = true;
  }
}

void TOneByOneExecutor::LoseWindow(const QString &message) {
  failed_ += static_cast<int64_t>(window_.size());
  for (const auto &[number, values] : window_) {
    failedRows_.push_back(values);
    AddError(number, message, sql_);
  }
  window_.clear();
}

void TOneByOneExecutor::CommitWindow() {
  if (!inTransaction_) {
    written_ += static_cast<int64_t>(window_.size());
    window_.clear();
    return;
  }
  inTransaction_ = false;
  try {
    Connection().Commit();
  } catch (const Exception &e) {
    // The server kept none of the window: every row of it failed.
    const qsizetype rows = static_cast<qsizetype>(window_.size());
    const QString message = QStringLiteral("Commit failed: ") + e.Message();
    LoseWindow(message);
    throw ERowsFailed(QStringLiteral("%1 rows since the last commit are not written. ").arg(rows) + message);
  }
  written_ += static_cast<int64_t>(window_.size());
  window_.clear();
}

void TOneByOneExecutor::ExecuteRow(const QStringList &values) {
  query_->Execute();
  // An upsert in two statements inserts when the update found no row.
  if (insert_ && query_->RowsAffected() == 0) {
    for (int i = 0; i < fields_.size(); ++i)
      Bind(*insertParams_[i], 0, i, values.value(i));
    insert_->Execute();
  }
}

void TOneByOneExecutor::Replay(QStringList &lostMessages) {
  // The server ended the transaction: the rows since the last commit are
  // gone and go in again.
  std::vector<std::pair<int64_t, QStringList>> rows;
  rows.swap(window_);
  for (const auto &[number, values] : rows) {
    try {
      for (int i = 0; i < fields_.size(); ++i)
        Bind(*params_[i], 0, i, values.value(i));
      ExecuteRow(values);
      window_.emplace_back(number, values);
    } catch (const Exception &e) {
      ++failed_;
      failedRows_.push_back(values);
      AddError(number, e.Message(), sql_);
      lostMessages << e.Message();
    }
  }
}

void TOneByOneExecutor::Write(int row) {
  // What this call failed: the row, and the rows a lost transaction took.
  failedRows_.clear();
  errors_.clear();
  TUniConnection &connection = Connection();
  const QString savepoint = inTransaction_ ? helper_->SavepointSql() : QString();
  QString failure;
  try {
    if (!savepoint.isEmpty())
      connection.ExecSQL(savepoint);
    ExecuteRow(current_);
    if (!savepoint.isEmpty())
      connection.ExecSQL(helper_->ReleaseSavepointSql());
    window_.emplace_back(row + 1, current_);
  } catch (const Exception &e) {
    ++failed_;
    failedRows_ = {current_};
    AddError(row + 1, e.Message(), sql_);
    failure = sql_ + CrLf + e.Message();
    QStringList lost;
    try {
      if (!savepoint.isEmpty())
        connection.ExecSQL(helper_->RollbackToSavepointSql());
      else if (inTransaction_ && !helper_->TransactionSurvives(connection)) {
        connection.RestartTransaction();
        Replay(lost);
      }
    } catch (const Exception &gone) {
      // The connection is gone: what is not committed is lost.
      LoseWindow(gone.Message());
      lost << gone.Message();
    }
  }
  // The interval counts the rows handed over, failed ones too; without a
  // transaction every row that went in is written at once.
  if (inTransaction_ ? (row + 1) % batchSize_ == 0 : failure.isEmpty()) {
    QString lostWindow;
    try {
      CommitWindow();
    } catch (const ERowsFailed &e) {
      lostWindow = e.Message();
    }
    // The run goes on in a new transaction. Where none can start, rows go
    // in one at a time, each committed by itself (and a connection that is
    // gone fails the next row).
    try {
      StartWindow();
    } catch (const Exception &) {
    }
    if (!lostWindow.isEmpty())
      throw ERowsFailed(failure.isEmpty() ? lostWindow : failure + CrLf + lostWindow);
  }
  if (failure.isEmpty())
    return;
  if (failedRows_.size() > 1)
    throw ERowsFailed(failure);
  throw Exception(failure);
}

void TOneByOneExecutor::End() {
  failedRows_.clear();
  errors_.clear();
  CommitWindow();
  if (!creator_->HasLobFields())
    query_->UnPrepare();
  insert_.reset();
  insertParams_.clear();
}

void TOneByOneExecutor::Abandon() {
  if (inTransaction_) {
    inTransaction_ = false;
    try {
      Connection().Rollback();
    } catch (const Exception &) {
    }
  }
  failedRows_.clear();
  LoseWindow(QStringLiteral("Rolled back: the run ended before these rows were committed"));
}

// ---- batch_operate ----

int TBatchOperateExecutor::BatchSizeFor(int weightedFields) {
  if (weightedFields < 20)
    return 1000;
  if (weightedFields >= 50)
    return 100;
  static constexpr int sizes[] = {800, 600, 500, 400, 300, 200};
  return sizes[(weightedFields - 20) / 5];
}

void TBatchOperateExecutor::Begin() {
  int weight = 0;
  for (TFieldType kind : kinds_)
    weight += IsDateKind(kind) ? 2 : IsLobKind(kind) ? 5 : 1;
  batchSize_ = BatchSizeFor(weight);
  const QString sql = creator_->GetBatchInsertSql();
  rowSql_ = creator_->GetInsertSql();
  try {
    query_->SetSQL(sql);
    query_->SetArraySize(batchSize_);
    params_ = ParamsOf(*query_);
  } catch (const Exception &e) {
    throw Exception(sql + CrLf + e.Message());
  }
  pending_.clear();
  pendingNumbers_.clear();
}

void TBatchOperateExecutor::NewRow() {
  current_ = QStringList(fields_.size());
  // The row's slot is its place in the pending batch, and it starts empty.
  const int slot = static_cast<int>(pending_.size());
  for (TUniParam *param : params_)
    param->SetNull(slot);
}

void TBatchOperateExecutor::SetValue(int, int index, const QString &text) {
  // The row's slot is its place in the pending batch.
  SetValueAt(static_cast<int>(pending_.size()), index, text);
}

void TBatchOperateExecutor::Write(int row) {
  pending_.push_back(current_);
  pendingNumbers_.push_back(row + 1);
  if (static_cast<int>(pending_.size()) >= batchSize_)
    ExecuteBatch();
}

void TBatchOperateExecutor::Flush() {
  if (!pending_.empty())
    ExecuteBatch();
}

void TBatchOperateExecutor::ExecuteBatch() {
  const int rows = static_cast<int>(pending_.size());
  TUniConnection &connection = Connection();
  QString cause;
  // Each array in a transaction, so that the fall-back writes no row twice.
  // SQL Server rolls the transaction back itself on a conversion error; a
  // driver that runs the array as one request per row (Microsoft's may) then
  // runs the later rows outside any transaction, and they would stay. Under
  // IMPLICIT_TRANSACTIONS each such row opens a new transaction instead
  // (SQL Server's documented rule), which the rollback below discards.
  const bool implicit = connection.IsSqlServer();
  try {
    query_->SetArraySize(rows);
    if (implicit)
      connection.ExecSQL(QStringLiteral("SET IMPLICIT_TRANSACTIONS ON"));
    connection.StartTransaction();
    query_->Execute();
    CheckEveryRowWent(rows);
    connection.Commit();
    written_ += rows;
    pending_.clear();
    pendingNumbers_.clear();
  } catch (const Exception &e) {
    cause = e.Message();
    // "if @@TRANCOUNT > 0 rollback": ours, or one a later row opened.
    try {
      if (connection.InTransaction())
        connection.Rollback();
    } catch (const Exception &) {
    }
  }
  if (implicit && connection.Connected()) {
    try {
      connection.ExecSQL(QStringLiteral("SET IMPLICIT_TRANSACTIONS OFF"));
    } catch (const Exception &) {
      // The single inserts of the fall-back then meet the same failure.
    }
  }
  query_->SetArraySize(batchSize_);
  if (!pending_.empty())
    FallBack(cause);
}

void TBatchOperateExecutor::CheckEveryRowWent(int rows) const {
  // A driver may run an array as one batch of statements and report success
  // when a row in the middle failed: only rows reported as gone in count,
  // and the server's count of rows must agree.
  const std::vector<TRowStatus> &status = query_->RowStatus();
  for (int row = 0; row < rows; ++row) {
    const TRowStatus s = row < static_cast<int>(status.size()) ? status[row] : TRowStatus::NoInfo;
    if (s != TRowStatus::Success && s != TRowStatus::SuccessWithInfo)
      throw Exception(QStringLiteral("Row %1 of the array was not written (%2)")
                          .arg(row + 1)
                          .arg(s == TRowStatus::Error ? QStringLiteral("failed") : QStringLiteral("no report")));
  }
  const int64_t affected = query_->RowsAffected();
  if (affected >= 0 && affected != rows)
    throw Exception(QStringLiteral("The server counted %1 rows of an array of %2").arg(affected).arg(rows));
}

void TBatchOperateExecutor::FallBack(const QString &cause) {
  ++fallBacks_;
  TLog::Global().Debug(QStringLiteral("TBatchOperateExecutor.ExecureBatch ") + CrLf + cause);
  failedRows_.clear();
  errors_.clear();
  std::vector<QStringList> rows;
  std::vector<int64_t> numbers;
  rows.swap(pending_);
  numbers.swap(pendingNumbers_);
  QString failedNumbers;
  TUniQuery single(Connection());
  single.SetSQL(rowSql_);
  const std::vector<TUniParam *> params = ParamsOf(single);
  for (size_t r = 0; r < rows.size(); ++r) {
    try {
      for (int i = 0; i < fields_.size(); ++i)
        Bind(*params[i], 0, i, rows[r].value(i));
      single.Execute();
      ++written_;
    } catch (const Exception &e) {
      // Whatever the cause, a row that did not go in is a failed row.
      ++failed_;
      failedRows_.push_back(rows[r]);
      AddError(numbers[r], e.Message(), LiteralStatement(rowSql_, rows[r]));
      failedNumbers += QLatin1Char(' ') + QString::number(numbers[r]);
    }
  }
  if (!failedNumbers.isEmpty())
    throw Exception(QStringLiteral("Write error at index: ") + failedNumbers);
}

void TBatchOperateExecutor::End() { Flush(); }

void TBatchOperateExecutor::Abandon() {
  failed_ += static_cast<int64_t>(pending_.size());
  failedRows_.swap(pending_);
  pending_.clear();
  pendingNumbers_.clear();
  try {
    if (Connection().InTransaction())
      Connection().Rollback();
  } catch (const Exception &) {
  }
}

// ---- values_array ----

void TValuesArrayExecutor::Begin() {
  batchSize_ = 100;
  rowSql_ = creator_->GetInsertSql();
  pending_.clear();
  pendingNumbers_.clear();
}

void TValuesArrayExecutor::NewRow() { current_ = QStringList(fields_.size()); }

void TValuesArrayExecutor::SetValue(int, int index, const QString &text) {
  if (index < 0 || index >= fields_.size())
    return;
  current_[index] = text;
  try {
    creator_->Literal(index, text); // the value must make a literal
  } catch (const Exception &e) {
    throw Exception(QStringLiteral("TValuesArrayExecutor.SetValue ") + fields_[index] + CrLf + e.Message());
  }
}

void TValuesArrayExecutor::ExecuteBatch() {
  const QString head = creator_->GetInsertHead();
  const QString tuple = QLatin1Char('(') + creator_->ParamExprs.join(QLatin1Char(',')) + QLatin1Char(')');
  QStringList tuples;
  for (const QStringList &values : pending_)
    tuples << creator_->LiteralSql(tuple, values);
  const QString sql = head + CrLf + tuples.join(QLatin1Char(',') + CrLf);
  TUniConnection &connection = Connection();
  try {
    connection.StartTransaction();
    connection.ExecSQL(sql);
    connection.Commit();
    written_ += static_cast<int64_t>(pending_.size());
    pending_.clear();
    pendingNumbers_.clear();
  } catch (const Exception &e) {
    try {
      if (connection.InTransaction())
        connection.Rollback();
    } catch (const Exception &) {
    }
    TLog::Global().Debug(QStringLiteral("TValuesArrayExecutor.RunBatchSql ") + CrLf + e.Message());
    FallBack(e.Message());
  }
}

} // namespace quorvane
