#pragma once

#include "platform/Exception.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <utility>

namespace quorvane {

class TBadFileCreator;
struct TCell;
class TDataReader;
class TDataWriter;

// A record the reader could not read (a document that cannot be decoded):
// that record fails and reading goes on. Any other error of the reader ends
// the item.
class ERecordReadError : public Exception {
public:
  using Exception::Exception;
};

// The counters of the item being converted, and the events that tell of it.
struct TConvertStatus {
  std::function<void()> OnStart, OnFinish, OnError, OnAbort, OnProgress;
  int TotalRows = -1; // -1: unknown
  // What the source expects to deliver where it cannot say exactly (a
  // server's count taken at the start); -1: no idea.
  int EstimatedRows = -1;
  int ConvertedRows = 0;
  int ErrorRows = 0;
  int64_t StartMs = 0, EndMs = 0;
  QString BreakMessage;
  QString LastError;
  QString SourceDescription;
  QString DestDescription;

  void Start();
  void Finish();
  int64_t ElapsedMs() const;
  // A clean run sets the total to what it converted.
  void FixTotal();
};

// Copies the records of a reader to a writer: every value as text, failed
// records counted and copied into the bad file, stopped on request or past
// the error limit. For every item: records taken = converted + failed, the
// converted ones being those the writer committed.
class TGridDataConverter {
public:
  TGridDataConverter();
  virtual ~TGridDataConverter();

  // The pairing of one run (not owned).
  void SetItem(TDataReader &reader, TDataWriter &writer, TBadFileCreator &badFile, int errorsToAllow);
  // The source's selected and original column counts, for the message of a
  // reader with more columns than the writer.
  void SetSourceColumnCounts(int selected, int origin) {
    selectedColumns_ = selected;
    originColumns_ = origin;
  }

  // Runs the item; an error that ends it is raised after the clean-up.
  bool Execute();
  void Stop() { stop_ = true; }
  bool IsStopped() const { return stop_; }
  // A flag another party (a signal handler) raises to stop the run; it is
  // read at every loop test.
  void SetStopRequest(const std::atomic<bool> *request) { stopRequest_ = request; }
  TConvertStatus &Status() { return status_; }
  const QString &StepName() const { return step_; }
  int Handled() const { return handled_; }
  // Records taken from the reader, and of them the failed ones by kind.
  int RecordsTaken() const { return taken_; }
  int ReadErrors() const { return readErrors_; }
  int ValueErrors() const { return valueErrors_; }
  // Told as the run goes (and only when it changes) the record number up to
  // which every record is settled: its row committed in the destination,
  // or failed; with the rows written and failed among those records. Rows
  // a run abandons (a stop, a lost connection) never settle here.
  using TSettledHook = std::function<void(int recNo, int64_t written, int64_t failed)>;
  void SetSettledHook(TSettledHook hook) { settledHook_ = std::move(hook); }
  // Whether the last run started the writer's work (a Replace emptied the
  // table), whatever ended it.
  bool BeganWork() const { return beganWork_; }

private:
  void Init();
  bool SkipConvert() const;
  void StartConvert();
  bool ShouldStop();
  void ConvertOneRecord();
  // The filtered value of a column of the record; false (the read error
  // reported and counted) when it cannot be read.
  // The value of a column: a number the reader holds in cell (its kind None
  // otherwise), else the text in value; false when it cannot be read.
  bool ReadValue(int index, QString &value, TCell &cell);
  // Commits the rows so far and widens the columns the record needs; false
  // when a change was refused (the record then went to the bad file).
  bool WidenColumns();
  // Sends the pending batch; its failed rows go to the bad file.
  void FlushBatch();
  void DoAfterConvertSome();
  void FinishLoop();
  void EndConvert();
  void Cleanup(bool ended);
  void Next();
  bool TotalUnknown() const;
  // The counters from the writer's own: written rows, and failed ones with
  // the read and value errors.
  void SyncCounts();
  // A record taken: handed to the writer, or failed before.
  void NoteTaken(bool handed);
  void Settle();
  void ReportError(const QString &text, const QString &message);
  void ReportException(const QString &message);
  void WriteFailedBatch();

  TDataReader *reader_ = nullptr;
  TDataWriter *writer_ = nullptr;
  TBadFileCreator *badFile_ = nullptr;
  int errorLimit_ = 0;
  int selectedColumns_ = 0;
  int originColumns_ = 0;
  std::atomic<bool> stop_ = false;
  const std::atomic<bool> *stopRequest_ = nullptr;
  TConvertStatus status_;
  int loggedErrors_ = 0;
  int handled_ = 0;
  int taken_ = 0;
  int readErrors_ = 0;
  int valueErrors_ = 0;
  int columnCount_ = 0;
  TSettledHook settledHook_;
  std::deque<std::pair<int, bool>> unsettled_; // (record number, handed to the writer)
  int64_t writerBase_ = 0;                     // the writer's written and failed rows before the run
  int64_t writtenBase_ = 0;
  int64_t handedSettled_ = 0;
  int64_t failedBefore_ = 0; // records that failed before reaching the writer, settled
  int lastTaken_ = 0;
  int lastSettled_ = 0;
  bool handedNow_ = false;
  bool workStarted_ = false;
  bool beganWork_ = false;
  QString step_;
};

} // namespace quorvane
