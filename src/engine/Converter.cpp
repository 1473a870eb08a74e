/*
 * Runs one item of a conversion: records come from a TDataReader, go cell by cell to a
 * TDataWriter, and rows that fail go to a TBadFileCreator. Execute drives the order Init,
 * StartConvert, the per-record loop (ConvertOneRecord, NoteTaken, DoAfterConvertSome, Settle,
 * Next), then FinishLoop, EndConvert and Cleanup. Read, value and writer errors are counted apart
 * and summed into TConvertStatus, whose callbacks report start, progress, errors, abort and
 * finish. When a settled hook is set, a queue of taken records lets the caller learn how far, in
 * record numbers, the writer has finally written or refused rows.
 */
#include "engine/Converter.h"

#include "app/ConfigIni.h"
#include "app/Log.h"
#include "app/Logger.h"
#include "engine/BadFile.h"
#include "engine/DataReader.h"
#include "engine/DataWriter.h"

#include <QCoreApplication>

#include <chrono>

namespace quorvane {

namespace {

const QString CrLf = QStringLiteral("\r\n");

// Steady-clock milliseconds, so elapsed times are not moved by changes to the wall clock.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

} // namespace

void TConvertStatus::Start() {
  ConvertedRows = ErrorRows = 0;
  BreakMessage.clear();
  LastError.clear();
  StartMs = NowMs();
  if (OnStart)
    OnStart();
}

void TConvertStatus::Finish() {
  EndMs = NowMs();
  if (OnFinish)
    OnFinish();
}

int64_t TConvertStatus::ElapsedMs() const { return NowMs() - StartMs; }

// With no error rows, the converted count is taken as the true total, e.g. a RecordCount of 100
// that yields 97 rows becomes 97.
void TConvertStatus::FixTotal() {
  if (ConvertedRows != TotalRows && ErrorRows == 0)
    TotalRows = ConvertedRows;
}

TGridDataConverter::TGridDataConverter() = default;
TGridDataConverter::~TGridDataConverter() = default;

// The item keeps pointers only, so the reader, writer and bad file must outlive Execute.
void TGridDataConverter::SetItem(TDataReader &reader, TDataWriter &writer, TBadFileCreator &badFile,
                                 int errorsToAllow) {
  reader_ = &reader;
  writer_ = &writer;
  badFile_ = &badFile;
  errorLimit_ = errorsToAllow;
}

// Any exception from the steps rolls back through Cleanup(false) and is rethrown; a skipped item
// still opens and closes the reader and the bad file. Without an exception the result is always
// true.
bool TGridDataConverter::Execute() {
  bool ended = false;
  try {
    Init();
    if (!SkipConvert()) {
      StartConvert();
      handled_ = 0;
      step_ = QStringLiteral("HasNext");
      while (reader_->HasRecord() && !ShouldStop()) {
        step_ = QStringLiteral("ConvertOneRecord");
        ConvertOneRecord();
        NoteTaken(handedNow_);
        step_ = QStringLiteral("DoAfterConvertSome");
        DoAfterConvertSome();
        Settle();
        step_ = QStringLiteral("Next");
        Next();
        ++handled_;
        step_ = QStringLiteral("HasNext");
      }
      FinishLoop();
      EndConvert();
    }
    ended = true;
  } catch (...) {
    Cleanup(false);
    throw;
  }
  // Reached only after every step succeeded, so ended is true here.
  Cleanup(ended);
  return true;
}

void TGridDataConverter::Init() {
  TLogger &log = TLog::Global();
  taken_ = readErrors_ = valueErrors_ = loggedErrors_ = 0;
  // An item that fails before its loop starts must not show the counts of
  // the item before it.
  status_.ConvertedRows = status_.ErrorRows = 0;
  status_.BreakMessage.clear();
  workStarted_ = beganWork_ = false;
  status_.SourceDescription = reader_->Description();
  status_.DestDescription = writer_->Description();
  log.Debug(QStringLiteral("TGridDataConverter.SetupNeedDebugOnRecordLevel: -1"));
  log.Debug(QStringLiteral("TGridDataConverter.Init DataReader.Open"));
  reader_->Open();
  log.Debug(QStringLiteral("TGridDataConverter.Init ConvertItem.DoAfterDataReaderOpen"));
  badFile_->Setup(*reader_);
  // The writer may have more columns than the reader, never fewer, because each read column index
  // is written at the same index.
  const int writeColumns = static_cast<int>(writer_->ColumnNames().size());
  if (writeColumns < reader_->ColumnCount())
    throw Exception(QStringLiteral("ReadColumnCount: %1 > WriteColumnCount: %2, SourceOptions.SelectedColumnCount: %3, "
                                   "SourceOptions.OriginColumnCount: %4. ")
                        .arg(reader_->ColumnCount())
                        .arg(writeColumns)
                        .arg(selectedColumns_)
                        .arg(originColumns_));
  log.Debug(QStringLiteral("TGridDataConverter.Init BadFileCreator.StartCreate"));
  badFile_->StartCreate();
  columnCount_ = reader_->ColumnCount();
}

// Needs the reader open (Init) for RecordCount.
bool TGridDataConverter::SkipConvert() const {
  // Only a file is left unmade: a table still takes an empty source (a
  // Replace empties it).
  return writer_->WritesFile() && reader_->RecordCount() == 0 && ConfigIni().NotCreateEmptyExportFile;
}

bool TGridDataConverter::TotalUnknown() const { return reader_->IsForwardOnly() || status_.TotalRows == -1; }

void TGridDataConverter::StartConvert() {
  TLogger &log = TLog::Global();
  stop_ = false;
  // TotalRows may be -1, which TotalUnknown treats as no known total.
  status_.TotalRows = reader_->RecordCount();
  status_.EstimatedRows = reader_->EstimatedRecordCount();
  log.Debug(QStringLiteral("CalcTotalRows: ") + QString::number(status_.TotalRows));
  status_.Start();
  try {
    log.Debug(QStringLiteral("TGridDataConverter.StartConvert DataWriter.BeforeWork"));
    writer_->BeforeWork();
    workStarted_ = beganWork_ = true;
    unsettled_.clear();
    // The writer's counts may carry over from an earlier item, so Settle measures against these
    // baselines.
    writerBase_ = writer_->WrittenCount() + writer_->FailedCount();
    writtenBase_ = writer_->WrittenCount();
    handedSettled_ = failedBefore_ = 0;
    lastTaken_ = lastSettled_ = 0;
    log.Debug(QStringLiteral("TGridDataConverter.StartConvert DataReader.GotoIndex"));
    // Record indexes are 1-based; a forward-only reader is already at its first record.
    if (!reader_->IsForwardOnly() && reader_->RecordCount() > 0)
      reader_->GotoIndex(1);
    log.Debug(QStringLiteral("TGridDataConverter.StartConvert Done"));
  } catch (const Exception &e) {
    ReportException(e.Message());
    // workStarted_ is still false if BeforeWork threw, so Cleanup then does no rollback.
    throw Exception(e.Message());
  }
}

void TGridDataConverter::SyncCounts() {
  status_.ConvertedRows = static_cast<int>(writer_->WrittenCount());
  // Counts are re-read from the writer because batch writers settle rows later than they are
  // handed.
  status_.ErrorRows = readErrors_ + valueErrors_ + static_cast<int>(writer_->FailedCount());
}

bool TGridDataConverter::ShouldStop() {
  if (stopRequest_ && stopRequest_->load())
    stop_ = true;
  if (stop_)
    return true;
  SyncCounts();
  // The limit is exceeded only above it: with 50 allowed, the 51st failed row stops the loop. This
  // break leaves stop_ false, unlike an external stop request.
  if (errorLimit_ > 0 && status_.ErrorRows > errorLimit_) {
    status_.BreakMessage = QStringLiteral("Maxinum error count (%1) exceeded. ").arg(errorLimit_);
    TLog::Global().Info(status_.BreakMessage);
    if (status_.OnAbort)
      status_.OnAbort();
    return true;
  }
  // A known total also caps the loop, e.g. RecNo 101 with TotalRows 100 stops.
  return !TotalUnknown() && reader_->RecNo() > status_.TotalRows;
}

void TGridDataConverter::NoteTaken(bool handed) {
  if (!settledHook_)
    return;
  lastTaken_ = reader_->RecNo();
  unsettled_.emplace_back(lastTaken_, handed);
}

void TGridDataConverter::Settle() {
  if (!settledHook_)
    return;
  // The writer settles the rows it was handed in order.
  const int64_t settledRows = writer_->WrittenCount() + writer_->FailedCount() - writerBase_;
  // Rows never handed to the writer settle at once; handed rows settle one per row the writer has
  // finished, and the first unfinished one stops the walk. E.g. queue
  // (1,handed),(2,not),(3,handed) with one row finished: 1 and 2 pop, 3 stays.
  while (!unsettled_.empty()) {
    if (!unsettled_.front().second)
      ++failedBefore_;
    else if (handedSettled_ < settledRows)
      ++handedSettled_;
    else
      break;
    unsettled_.pop_front();
  }
  // In that example through is 3-1 = 2, and the hook gets (2, 1 written, 1 failed).
  const int through = unsettled_.empty() ? lastTaken_ : unsettled_.front().first - 1;
  // The hook is called only when the settled record number moves forward.
  if (through <= lastSettled_)
    return;
  lastSettled_ = through;
  const int64_t written = writer_->WrittenCount() - writtenBase_;
  settledHook_(through, written, handedSettled_ - written + failedBefore_);
}

void TGridDataConverter::ReportError(const QString &text, const QString &message) {
  status_.LastError = text + CrLf + message;
  if (status_.OnError)
    status_.OnError();
  // Only the first five errors go to the log at error level; every one still reaches OnError.
  if (++loggedErrors_ <= 5)
    TLog::Global().Error(message);
}

void TGridDataConverter::ReportException(const QString &message) {
  status_.LastError = QStringLiteral("On record index %1, ").arg(reader_->RecNo()) + message;
  if (status_.OnError)
    status_.OnError();
  TLog::Global().Error(message);
}

void TGridDataConverter::WriteFailedBatch() { badFile_->WriteRows(writer_->FailedRows()); }

bool TGridDataConverter::ReadValue(int index, QString &value, TCell &cell) {
  try {
    // The reader fills either the typed cell or the text; kind None means the text is the value.
    cell.kind = TCell::None;
    reader_->CellValue(index, cell, value);
    return true;
  } catch (const std::exception &e) {
    TLog::Global().Debug(QStringLiteral("TGridDataConverter.ConvertOneRecord DataReader.FilteredValue(%1)").arg(index));
    ++readErrors_;
    ReportError(QStringLiteral("Read Data Error, at: ") + reader_->PositionText(), QString::fromUtf8(e.what()));
    return false;
  }
}

bool TGridDataConverter::WidenColumns() {
  // Every row before this one is in the table before its columns change.
  FlushBatch();
  try {
    writer_->AfterWork();
  } catch (const ERowsFailed &e) {
    ReportError(writer_->BatchErrorText(), e.Message());
    WriteFailedBatch();
  }
  const QString refused = writer_->Widen();
  if (refused.isEmpty())
    return true;
  ++valueErrors_;
  ReportError(QStringLiteral("Widen Error, at: ") + reader_->PositionText(), refused);
  // A refused widening fails only the current row, which is never handed to the writer.
  badFile_->WriteRow();
  return false;
}

void TGridDataConverter::ConvertOneRecord() {
  ++taken_;
  handedNow_ = false;
  // Widening looks at the whole row before any of it is handed over.
  QStringList row;
  const bool widens = writer_->WidensColumns();
  if (widens) {
    // Typed cells are turned to text so NeedsWidening sees every value in one form.
    for (int i = 0; i < columnCount_; ++i) {
      TCell cell;
      // A read failure abandons the row before NewRow; the error is already counted.
      if (!ReadValue(i, row.emplace_back(), cell))
        return;
      if (cell.kind != TCell::None)
        row.back() = cell.Text();
    }
    if (writer_->NeedsWidening(row) && !WidenColumns())
      return;
  }
  writer_->NewRow();
  for (int i = 0; i < columnCount_; ++i) {
    // A number the reader holds goes to the writer as it is.
    TCell cell;
    QString value;
    // Under widening the cell stays None, so the already-read text goes through SetValue.
    if (widens)
      value = row[i];
    else if (!ReadValue(i, value, cell))
      return;
    try {
      if (cell.kind != TCell::None)
        writer_->SetCell(i, cell);
      else
        writer_->SetValue(i, value);
    } catch (const std::exception &e) {
      if (cell.kind != TCell::None)
        value = cell.Text();
      TLog::Global().Debug(QStringLiteral("TGridDataConverter.ConvertOneRecord DataWriter.SetValue(%1)").arg(i));
      ++valueErrors_;
      ReportError(QStringLiteral("Set Value Error, at %1, Col: %2 [%3], Value: %4")
                      .arg(reader_->PositionText())
                      .arg(i)
                      .arg(reader_->ColumnName(i), value),
                  QString::fromUtf8(e.what()));
      badFile_->WriteRow();
      return;
    }
  }
  // Set before Write so the row is queued as handed even when Write throws; the writer's own
  // counts then decide its outcome.
  handedNow_ = true;
  try {
    writer_->Write();
  } catch (const std::exception &e) {
    const QString message = QString::fromUtf8(e.what());
    const int errors = readErrors_ + valueErrors_ + static_cast<int>(writer_->FailedCount());
    // Debug detail for up to 19 errors, then one line at exactly 20, then nothing.
    if (errors <= 20)
      TLog::Global().Debug(errors < 20
                               ? QStringLiteral("TGridDataConverter.ConvertOneRecord DataWriter.Write ") +
                                     reader_->PositionText() + QStringLiteral(": ") + message
                               : QStringLiteral("TGridDataConverter.ConvertOneRecord DataWriter.Write Error Count>20"));
    // In batch mode a failure concerns the writer's whole pending batch, so its failed rows go to
    // the bad file rather than the current row alone.
    if (writer_->IsBatchMode() || dynamic_cast<const ERowsFailed *>(&e)) {
      ReportError(writer_->BatchErrorText(), message);
      WriteFailedBatch();
    } else {
      QString text = QStringLiteral("Write Data Error, at: ") + reader_->PositionText() + CrLf;
      for (int i = 0; i < columnCount_; ++i) {
        const QString v = reader_->ColumnValue(i).trimmed();
        text += QStringLiteral("Col: %1  Value: %2  Length: %3").arg(i).arg(v).arg(v.size()) + CrLf;
      }
      ReportError(text, message);
      badFile_->WriteRow();
    }
    // A lost destination ends the item; every other write failure lets the loop go on.
    if (dynamic_cast<const EDestinationLost *>(&e))
      throw;
  }
}

void TGridDataConverter::DoAfterConvertSome() {
  SyncCounts();
  if (status_.OnProgress)
    status_.OnProgress();
  // Lets an event loop, where one exists, handle events between records.
  if (QCoreApplication::instance() != nullptr)
    QCoreApplication::processEvents();
}

void TGridDataConverter::Next() {
  // A record that cannot be read is one failed record, never converted;
  // reading goes on with the one after it.
  for (;;) {
    try {
      reader_->Next();
      return;
    } catch (const ERecordReadError &e) {
      ++taken_;
      ++readErrors_;
      NoteTaken(false);
      ReportError(QStringLiteral("Read Data Error, at: ") + reader_->PositionText(), e.Message());
      if (!reader_->HasRecord())
        return;
    }
  }
}

void TGridDataConverter::FlushBatch() {
  if (!writer_->IsBatchMode())
    return;
  try {
    writer_->FlushBatch();
  } catch (const std::exception &e) {
    ReportError(writer_->BatchErrorText(), QString::fromUtf8(e.what()));
    WriteFailedBatch();
    if (dynamic_cast<const EDestinationLost *>(&e))
      throw;
  }
}

void TGridDataConverter::FinishLoop() {
  if (!writer_->IsBatchMode())
    return;
  // The last partial batch is written before the counts and the settled point are final.
  FlushBatch();
  SyncCounts();
  Settle();
  if (status_.OnProgress)
    status_.OnProgress();
}

void TGridDataConverter::EndConvert() {
  TLogger &log = TLog::Global();
  log.Debug(QStringLiteral("TGridDataConverter.EndConvert DataWriter.AfterWork"));
  try {
    writer_->AfterWork();
    // Cleared so Cleanup does not roll back work that was committed.
    workStarted_ = false;
  } catch (const ERowsFailed &e) {
    // The last commit was refused: its rows are failed rows like any other.
    workStarted_ = false;
    ReportError(writer_->BatchErrorText(), e.Message());
    WriteFailedBatch();
  } catch (const std::exception &e) {
    // The final commit failed: the item fails, its rows are not counted written.
    ReportException(QString::fromUtf8(e.what()));
    WriteFailedBatch();
    SyncCounts();
    // workStarted_ stays true, so Cleanup(false) rolls back what the failed commit left.
    throw Exception(QString::fromUtf8(e.what()));
  }
  SyncCounts();
  Settle();
  log.Debug(QStringLiteral("TGridDataConverter.EndConvert Done"));
  if (badFile_->HasBadRows())
    ReportException(QStringLiteral("Please see the Bad File: ") + badFile_->FileName() + QLatin1Char('.'));
  // After an external stop the total is left as reported, since fewer rows were converted on
  // purpose.
  if (!stop_)
    status_.FixTotal();
  status_.Finish();
}

void TGridDataConverter::Cleanup(bool ended) {
  // Only an item that began writer work and did not end has something to roll back.
  if (!ended && workStarted_) {
    // What the run left uncommitted is rolled back and counted failed.
    try {
      writer_->Cleanup();
      WriteFailedBatch();
    } catch (const std::exception &e) {
      // Cleanup errors are only logged so the exception that ended the item is the one rethrown.
      TLog::Global().Error(QString::fromUtf8(e.what()));
    }
    workStarted_ = false;
    SyncCounts();
  }
  // The bad file and the reader are closed on every path, skipped items included.
  badFile_->Done();
  reader_->Close();
}

} // namespace quorvane
