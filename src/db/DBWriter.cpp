/*
 * Writes rows to a destination table or to a SQL script file. TDBTableStruct reads the table's
 * column names and types from the database. TUniDBWriter picks a row executor (one by one,
 * batched, values array or bulk copy), passes rows through it, and tracks written and failed
 * counts across restarts. When a value does not fit a column, the writer can widen that column's
 * type in the database and restart the executor. The calls must come in this order: BeforeWork;
 * then NewRow, SetValue/SetCell and Write for each row, with optional FlushBatch; then AfterWork,
 * or Cleanup to abandon the run. TMsSqlWriter adds SQL Server's timestamp check and identity
 * insert; TSqlWriter writes literal statements to a file.
 */
#include "db/DBWriter.h"

#include "app/Log.h"
#include "app/Logger.h"
#include "db/BulkExecutors.h"
#include "db/DBDictionary.h"
#include "db/DBHelper.h"
#include "db/DBObjectFactory.h"
#include "db/ExactTypes.h"
#include "db/WriteExecutors.h"
#include "platform/Exception.h"
#include "platform/UniConnection.h"
#include "platform/UniQuery.h"

#include <algorithm>
#include <atomic>

namespace quorvane {

namespace {

// Ends script lines and joins error texts.
const QString CrLf = QStringLiteral("\r\n");

} // namespace

// ---- the destination table ----

void TDBTableStruct::SetFactory(TDBObjectFactory *factory) {
  factory_ = factory;
  // A null factory leaves the date dialect as it was.
  if (factory_)
    SetDateDialect(factory_->GetDBType());
}

void TDBTableStruct::FillStruct() {
  if (factory_ == nullptr)
    throw EInvalidOperation(QStringLiteral("The table structure has no database"));
  TLogger &log = TLog::Global();
  log.Info(QStringLiteral("TDBTableStruct.FillStruct, DBType: ") + DateDialect());
  TDBDictionary &dictionary = factory_->GetDictionary();
  FieldDBTypes.Clear();
  // Each dictionary line is "name=type", split at the first '='. "amount=numeric(10,2)" gives name
  // "amount" and type "numeric(10,2)", and any later '=' stays in the type.
  for (const QString &line : dictionary.GetDBFieldTypes(Schema, Table))
    FieldDBTypes.SetValue(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
  log.Info(QStringLiteral("TDBTableStruct.FillStruct, GetFieldDBTypes: ") + Schema + QLatin1Char('.') + Table);
  // The query returns no rows but still describes every column, which gives names and driver types
  // in select order.
  const QString sql = dictionary.GetSelectSql(Schema, Table) + QStringLiteral(" where 1=0");
  log.Info(QStringLiteral("TDBTableStruct.FillStruct, FetchFieldNamesAndTypes: ") + sql);
  TUniQuery query(factory_->GetConnection());
  query.SetSQL(sql);
  query.Execute();
  AllTableFields.clear();
  FieldNames.clear();
  ClearFieldTypes();
  for (int i = 0; i < query.FieldCount(); ++i) {
    const QString name = query.Field(i).Name;
    AllTableFields << name;
    FieldNames << name;
    // Some drivers describe booleans as text; the type text tells.
    const QString type = FieldDBTypes.Value(name).toLower();
    SetFieldType(name, type == QLatin1String("boolean") || type == QLatin1String("bit") ? TFieldType::ftBoolean
                                                                                        : query.Field(i).DataType);
  }
  // The update key counts as unique only when it matches, ignoring case, one entry of the table's
  // unique key fields. An empty key is never unique.
  UpdateKeyIsUnique =
      !UpdateKey.isEmpty() && dictionary.GetUniqueKeyFields(Schema, Table).contains(UpdateKey, Qt::CaseInsensitive);
}

// ---- database writers ----

TDBWriter::TDBWriter() = default;
TDBWriter::~TDBWriter() = default;

void TDBWriter::SetTableStruct(TTableStruct *tableStruct) {
  tableStruct_ = tableStruct;
  // The statement creator shares the same structure, so both see its changes.
  creator_.SetTableStruct(tableStruct);
}

TTableStruct &TDBWriter::TableStruct() const {
  if (tableStruct_ == nullptr)
    throw EInvalidOperation(QStringLiteral("The writer has no table structure"));
  return *tableStruct_;
}

QStringList TDBWriter::ColumnNames() const { return tableStruct_ ? tableStruct_->FieldNames : QStringList(); }

bool TDBWriter::NeedReadSourceSample() const { return tableStruct_ && tableStruct_->NeedReadSourceSample(); }

void TDBWriter::ReadSourceSample(const TSampleRecords &samples) { TableStruct().ReadSourceSample(samples); }

TUniDBWriter::TUniDBWriter() = default;

TUniDBWriter::~TUniDBWriter() {
  try {
    // A destructor must not throw, so a failure while abandoning the executor is dropped.
    Cleanup();
  } catch (const std::exception &) {
    // Nothing more can be done for a connection that fails here.
  }
}

void TUniDBWriter::SetConnection(TUniConnection *connection) {
  connection_ = connection;
  // A new connection gets a new query, and a null connection drops the old one.
  query_ = connection ? std::make_unique<TUniQuery>(*connection) : nullptr;
}

TUniConnection &TUniDBWriter::Connection() const {
  if (connection_ == nullptr)
    throw EInvalidOperation(QStringLiteral("The writer has no connection"));
  return *connection_;
}

QString TUniDBWriter::ArraysWherePossible() {
  creator_.Prepare();
  const QString loadType = TableStruct().LoadType.toLower();
  // Binary LOBs or any load type other than append or replace, such as "update", force row-by-row
  // writes.
  if (creator_.HasBinaryLob || (loadType != QLatin1String("append") && loadType != QLatin1String("replace")))
    return QStringLiteral("one_by_one");
  return QStringLiteral("batch_operate");
}

namespace {
// Process-wide and atomic, so any thread can switch bulk loading off for later runs.
std::atomic<bool> bulkLoading = true;
} // namespace

std::optional<bool> OnOffValue(const QString &text) {
  // Example: " Yes " gives true, "0" gives false, and "maybe" gives nullopt.
  const QString word = text.trimmed().toLower();
  if (word == QLatin1String("on") || word == QLatin1String("yes") || word == QLatin1String("true") ||
      word == QLatin1String("1"))
    return true;
  if (word == QLatin1String("off") || word == QLatin1String("no") || word == QLatin1String("false") ||
      word == QLatin1String("0"))
    return false;
  return std::nullopt;
}

void SetBulkLoading(bool on) { bulkLoading = on; }
bool BulkLoadingOn() { return bulkLoading; }

QString TUniDBWriter::BulkWherePossible() {
  const QString name = ArraysWherePossible();
  // Bulk copy also needs a channel for this connection. The channel made for this test is
  // discarded at once.
  if (name == QLatin1String("batch_operate") && TableStruct().BulkLoad && BulkLoadingOn() &&
      NewBulkChannel(Connection()) != nullptr)
    return QStringLiteral("bulk_copy");
  return name;
}

void TUniDBWriter::SyncCounts() {
  if (executor_) {
    // The base counts carry rows from executors already discarded by a widening restart. The live
    // executor's counts are added to them.
    written_ = baseWritten_ + executor_->Written();
    failed_ = baseFailed_ + executor_->Failed();
  }
}

void TUniDBWriter::BeforeWork() {
  // A widening restart keeps its counters and the list of columns refused, so counts go on from
  // where they stopped.
  if (!restarting_) {
    rowCounter_ = 0;
    baseWritten_ = baseFailed_ = widenings_ = 0;
    widening_.clear();
    unwidenable_.clear();
  }
  stop_ = false;
  written_ = baseWritten_;
  failed_ = baseFailed_;
  abandonedRows_.clear();
  executor_.reset();
  // What widening looks at for each written column, read once per start.
  widenColumns_.clear();
  // A snapshot of each written column's type, null-if text and refusal. NeedsWidening reads it for
  // every row.
  if (WidensColumns()) {
    const TTableStruct &table = TableStruct();
    for (const QString &name : ColumnNames())
      widenColumns_.push_back({name, table.FieldDBTypes.Value(name), table.NullIfValues.Value(name),
                               unwidenable_.contains(name, Qt::CaseInsensitive)});
  }
  if (ColumnNames().isEmpty())
    throw Exception(QStringLiteral("FieldNames is not init."));
  // Called only so that a missing connection throws here, before any work is done.
  Connection();
  CheckBeforeWork();
  // A CheckBeforeWork that sets stop_ without throwing ends the start here, with no executor.
  if (stop_)
    return;
  TTableStruct &table = TableStruct();
  // Everything that can refuse the run does so before the table is emptied:
  // the fields must be the table's, and the statement must build.
  if (!table.AllTableFields.isEmpty())
    for (const QString &field : ColumnNames())
      if (!table.AllTableFields.contains(field, Qt::CaseInsensitive))
        throw Exception(QStringLiteral("Field \"%1\" is not a column of %2").arg(field, creator_.GetTableName()));
  const QString statement = creator_.GetStatementSql();
  // The table is emptied only on a fresh start. Emptying it on a continuation or a widening
  // restart would delete rows already written.
  if (!continuing_ && !restarting_ && table.LoadType.compare(QLatin1String("replace"), Qt::CaseInsensitive) == 0) {
    // The statement is prepared, with a parameter for every field, before
    // the table is emptied.
    try {
      TUniQuery probe(Connection());
      probe.SetSQL(statement);
      for (int i = 0; i < ColumnNames().size(); ++i)
        probe.ParamByName(creator_.ParamName(i));
      // If the statement cannot be prepared, the run fails before any row is deleted, and the
      // error text starts with the SQL.
      probe.Prepare();
    } catch (const Exception &e) {
      throw Exception(statement + CrLf + e.Message());
    }
    const QString truncate = creator_.GetTruncateSql();
    try {
      // TRUNCATE is tried first. DELETE is the fallback, and only a failed DELETE is reported,
      // with its SQL.
      Connection().ExecSQL(truncate);
    } catch (const Exception &) {
      const QString remove = creator_.GetDeleteSql();
      try {
        Connection().ExecSQL(remove);
      } catch (const Exception &e) {
        throw Exception(remove + CrLf + e.Message());
      }
    }
  }
  BeforeStartExecutor();
  // A forced executor name replaces the automatic choice.
  executorName_ = forcedExecutor_.isEmpty() ? SelectExecutorName() : forcedExecutor_;
  creator_.Prepare();
  std::unique_ptr<TBulkChannel> channel =
      executorName_ == QLatin1String("bulk_copy") ? NewBulkChannel(Connection()) : nullptr;
  if (channel) {
    try {
      channel->Open(Connection(), creator_, ColumnNames());
    } catch (const EBulkNotApplicable &e) {
      TLog::Global().Debug(QStringLiteral("The array insert loads the table, since ") + e.Message());
      channel.reset();
      executorName_ = QStringLiteral("batch_operate");
    } catch (const Exception &) {
      // Any other failure still runs the dialect's end step, such as switching identity insert
      // off, before the error goes up.
      AfterEndExecutor();
      throw;
    }
  }
  if (executorName_ == QLatin1String("batch_operate"))
    executor_ = std::make_unique<TBatchOperateExecutor>();
  else if (executorName_ == QLatin1String("values_array"))
    executor_ = std::make_unique<TValuesArrayExecutor>();
  else if (channel)
    executor_ = std::make_unique<TBulkCopyExecutor>(std::move(channel));
  else
    executor_ = std::make_unique<TOneByOneExecutor>();
  executor_->Setup(creator_, ColumnNames(), *query_);
  try {
    executor_->Begin();
  } catch (const Exception &) {
    // The executor is dropped, so AfterWork and Cleanup later do nothing for this failed start.
    AfterEndExecutor();
    executor_.reset();
    throw;
  }
}

void TUniDBWriter::AfterWork() {
  if (!executor_)
    return;
  try {
    executor_->End();
  } catch (const Exception &) {
    // Counts are taken even when ending fails, so rows already written are still reported.
    SyncCounts();
    AfterEndExecutor();
    throw;
  }
  SyncCounts();
  AfterEndExecutor();
  // Not on the commit before a widening: at the end of the run.
  if (widenings_ > 0 && widening_.empty())
    TLog::Notice(
        QStringLiteral("%1 columns of %2 widened during the run").arg(widenings_).arg(creator_.GetTableName()));
}

void TUniDBWriter::Cleanup() {
  if (!executor_)
    return;
  executor_->Abandon();
  SyncCounts();
  // The rows abandoned are failed rows: the bad file takes them after this.
  abandonedRows_ = executor_->FailedRows();
  executor_.reset();
  AfterEndExecutor();
}

void TUniDBWriter::NewRow() {
  if (executor_)
    executor_->NewRow();
}

void TUniDBWriter::SetValue(int index, const QString &text) {
  if (executor_)
    executor_->SetValue(rowCounter_, index, text);
}

void TUniDBWriter::SetCell(int index, const TCell &cell) {
  if (executor_)
    executor_->SetCell(rowCounter_, index, cell);
}

void TUniDBWriter::Write() {
  if (!executor_)
    return;
  // The row number is taken before writing, so a failed row still uses its number.
  const int row = rowCounter_++;
  try {
    executor_->Write(row);
  } catch (const Exception &e) {
    SyncCounts();
    // A lost link becomes EDestinationLost. Any other error is thrown again unchanged.
    RaiseIfLinkLost(e);
    throw;
  }
  SyncCounts();
}

void TUniDBWriter::RaiseIfLinkLost(const Exception &e) const {
  if (connection_ && connection_->IsLinkLost())
    throw EDestinationLost(QStringLiteral("The connection to the destination was lost: ") + e.Message());
}

void TUniDBWriter::FlushBatch() {
  if (!executor_)
    return;
  try {
    executor_->Flush();
  } catch (const Exception &e) {
    SyncCounts();
    RaiseIfLinkLost(e);
    throw;
  }
  SyncCounts();
}

bool TUniDBWriter::IsBatchMode() const {
  // True for batch_operate, values_array and bulk_copy.
  return executorName_ != QLatin1String("one_by_one") && executorName_ != QLatin1String("simple_upsert");
}

int64_t TUniDBWriter::FallBackCount() const { return executor_ ? executor_->FallBacks() : 0; }

QString TUniDBWriter::FailedRowsText() const { return executor_ ? executor_->FailedRowsText() : QString(); }
QString TUniDBWriter::BatchErrorText() const { return executor_ ? executor_->ErrorText() : QString(); }
int TUniDBWriter::FailedRowCount() const { return executor_ ? executor_->FailedRowCount() : 0; }
std::vector<QStringList> TUniDBWriter::FailedRows() const {
  return executor_ ? executor_->FailedRows() : abandonedRows_;
}

bool TUniDBWriter::WidensColumns() const { return tableStruct_ && tableStruct_->WidenColumns; }

bool TUniDBWriter::NeedsWidening(const QStringList &values) {
  widening_.clear();
  const QString &dialect = TableStruct().DateDialect();
  // Only columns present in both the values and the snapshot are checked. Extra values or extra
  // columns are ignored.
  const size_t columns = std::min(static_cast<size_t>(values.size()), widenColumns_.size());
  for (size_t i = 0; i < columns; ++i) {
    const TWidenColumn &column = widenColumns_[i];
    const QString &value = values[static_cast<qsizetype>(i)];
    // Refused columns are skipped, and so is a value equal to the null-if text ignoring case; for
    // example, null-if "NULL" skips "null".
    if (column.refused || (!column.nullIf.isEmpty() && value.compare(column.nullIf, Qt::CaseInsensitive) == 0))
      continue;
    if (const std::optional<QString> type = WidenedColumnType(column.type, value, dialect))
      widening_.emplace_back(column.name, *type);
  }
  return !widening_.empty();
}

QString TUniDBWriter::Widen() {
  // AfterWork committed every row before; their counts stay.
  SyncCounts();
  // The new base counts hold everything so far, so the restarted executor begins again from zero.
  baseWritten_ = written_;
  baseFailed_ = failed_;
  executor_.reset();
  TTableStruct &table = TableStruct();
  const QString tableName = creator_.GetTableName();
  QStringList refused;
  for (const auto &[column, type] : widening_) {
    const QString from = table.FieldDBTypes.Value(column);
    try {
      // Each column is altered in its own transaction, so one refusal does not undo the columns
      // already widened.
      Connection().StartTransaction();
      for (const QString &sql :
           creator_.Helper().AlterColumnTypeSql(table.Schema, table.Table, column, type, table.FieldDBTypes))
        Connection().ExecSQL(sql);
      Connection().Commit();
    } catch (const Exception &e) {
      try {
        if (Connection().InTransaction())
          Connection().Rollback();
      } catch (const Exception &) {
      }
      // A refused column is marked, and later rows never ask to widen it again.
      unwidenable_ << column;
      const QString message = QStringLiteral("Column %1 of %2 cannot be widened from %3 to %4: %5")
                                  .arg(column, tableName, from, type, e.Message());
      TLog::Notice(message, true);
      refused << message;
      continue;
    }
    ++widenings_;
    table.FieldDBTypes.SetValue(column, type);
    TLog::Notice(QStringLiteral("Widened column %1 of %2 from %3 to %4").arg(column, tableName, from, type));
  }
  widening_.clear();
  // The table as it is now decides how values are bound.
  if (auto *db = dynamic_cast<TDBTableStruct *>(&table)) {
    // FillStruct resets FieldNames to every table column, so the writer's own column list is
    // restored afterwards.
    const QStringList names = table.FieldNames;
    db->FillStruct();
    table.FieldNames = names;
  }
  // Tells BeforeWork to keep the counts and not to empty the table. The flag is cleared on both
  // paths.
  restarting_ = true;
  try {
    BeforeWork();
  } catch (...) {
    restarting_ = false;
    throw;
  }
  restarting_ = false;
  // One message per refused column, joined by CRLF. Empty when every column was widened.
  return refused.join(CrLf);
}

QString TUniDBWriter::Description() const {
  return tableStruct_ ? QStringLiteral("To Table: ") + creator_.GetTableName() : QString();
}

// ---- SQL Server ----

void TMsSqlWriter::CheckBeforeWork() {
  creator_.Prepare();
  // Rows cannot give a value for a timestamp column, so the run stops before it starts.
  if (creator_.HasDBType(QStringLiteral("timestamp"))) {
    stop_ = true;
    throw Exception(QStringLiteral("Cannot insert an explicit value into a timestamp column."));
  }
}

void TMsSqlWriter::BeforeStartExecutor() {
  identity_ = false;
  QStringList identity;
  try {
    TUniQuery query(Connection());
    query.SetSQL(TMsSqlDBDictionary::IdentitySql);
    QString schema = TableStruct().Schema, table = TableStruct().Table;
    creator_.Helper().CatalogueNames(schema, table);
    query.ParamByName(QStringLiteral("schema")).AsWideString(schema);
    query.ParamByName(QStringLiteral("table")).AsWideString(table);
    query.Execute();
    for (; !query.Eof(); query.Next())
      identity << query.Value(0).toString().toUpper();
  } catch (const Exception &e) {
    TLog::Global().Debug(QStringLiteral("DetectIdentifyField: ") + e.Message());
  }
  for (const QString &field : ColumnNames())
    identity_ = identity_ || identity.contains(field.toUpper());
  if (identity_) {
    try {
      Connection().ExecSQL(QStringLiteral("SET IDENTITY_INSERT ") + creator_.GetTableName() + QStringLiteral(" ON"));
    } catch (const Exception &) {
      // The rows then fail on their own if the server refuses them.
    }
  }
}

void TMsSqlWriter::AfterEndExecutor() {
  if (!identity_)
    return;
  // Cleared first, so identity insert is switched off at most once per start.
  identity_ = false;
  try {
    Connection().ExecSQL(QStringLiteral("SET IDENTITY_INSERT ") + creator_.GetTableName() + QStringLiteral(" OFF"));
  } catch (const Exception &) {
  }
}

// ---- SQL files ----

void TSqlWriter::SetTableStruct(TTableStruct *tableStruct) {
  tableStruct_ = tableStruct;
  creator_.SetTableStruct(tableStruct);
  if (tableStruct)
    columns_ = tableStruct->FieldNames;
}

void TSqlWriter::InitBySourceTableStruct(TTableStruct &tableStruct) {
  TFlatFileWriter::InitBySourceTableStruct(tableStruct);
  std::vector<std::pair<QString, TFieldType>> types;
  for (const QString &name : tableStruct.FieldNames)
    types.emplace_back(name, tableStruct.FieldType(name));
  creator_.InitBySourceTypes(types);
}

void TSqlWriter::ReadSourceSample(const TSampleRecords &samples) {
  if (tableStruct_)
    tableStruct_->ReadSourceSample(samples);
}

void TSqlWriter::BeforeWork() {
  written_ = failed_ = 0;
  if (tableStruct_ == nullptr || tableStruct_->FieldNames.isEmpty())
    throw Exception(QStringLiteral("FieldNames is not init."));
  columns_ = tableStruct_->FieldNames;
  // Every row starts from this template, and SetValue fills in its literals one at a time.
  template_ = creator_.GetStatementSql() + QLatin1Char(';') + CrLf;
  inBatch_ = 0;
  OpenFile(continuing_);
  // A continued file gets no session setup and no second DELETE.
  if (continuing_)
    return;
  const QString setup = creator_.Helper().GetSessionSetupSql();
  if (!setup.isEmpty())
    WriteText(setup + QLatin1Char(';') + CrLf);
  if (tableStruct_->LoadType.compare(QLatin1String("replace"), Qt::CaseInsensitive) == 0)
    WriteText(creator_.GetDeleteSql() + QLatin1Char(';') + CrLf);
}

void TSqlWriter::NewRow() { current_ = template_; }

void TSqlWriter::SetValue(int index, const QString &text) { current_ = creator_.BindLiteral(current_, index, text); }

void TSqlWriter::Write() {
  try {
    WriteText(current_);
    const QString separator = creator_.Helper().ScriptBatchSeparator();
    // The separator follows every ScriptBatchStatements statements. With no separator, the counter
    // never advances.
    if (!separator.isEmpty() && ++inBatch_ == TDBHelper::ScriptBatchStatements) {
      WriteText(separator + CrLf);
      inBatch_ = 0;
    }
  } catch (const Exception &) {
    // A write that fails is counted, then the error is thrown again.
    ++failed_;
    throw;
  }
  ++written_;
}

void TSqlWriter::AfterWork() { TFlatFileWriter::AfterWork(); }

void TSqlWriter::Cleanup() {
  try {
    // Cleanup closes the file the same way as AfterWork but drops any error.
    TFlatFileWriter::AfterWork();
  } catch (const Exception &) {
  }
}

} // namespace quorvane
