#pragma once

#include <QString>

#include <cstdint>

namespace quorvane {

struct TConvertStatus;

// Where the lines of a run go: a log file ("[yyyy-mm-dd hh:mm:ss:zzz] text"
// per line) when one is set.
class TOutputer {
public:
  virtual ~TOutputer() = default;
  virtual void Hook() = 0;
  virtual void Reset() {}
  virtual void Output(const QString &text);
  void SetLogFile(const QString &name) { logFile_ = name; }
  const QString &LogFile() const { return logFile_; }

private:
  QString logFile_;
};

// An outputer that follows a conversion's status events.
class TConvertOutputer : public TOutputer {
public:
  void SetStatus(TConvertStatus *status) { status_ = status; }
  // Assigns the status events to the Do operations.
  void Hook() override;
  virtual void DoError() = 0;
  virtual void DoAbort() = 0;
  virtual void DoStart() = 0;
  virtual void DoFinish() = 0;
  virtual void DoProgress() = 0;

protected:
  TConvertStatus *status_ = nullptr;
};

// The outputer of unattended runs: errors, the break message, and per item
// "<n> records    Elapsed: hh:mm:ss.zzz" with the rows that failed.
class TLogConvertOutputer : public TConvertOutputer {
public:
  void DoError() override;
  void DoAbort() override;
  void DoStart() override {}
  void DoFinish() override;
  void DoProgress() override {}
};

// Where a multi-item run tells of each item: its source, its word
// ("Success", "Partly", "Failed"), its records and its destination.
class TBatchOutputer {
public:
  virtual ~TBatchOutputer() = default;
  virtual void BeginItem(const QString &sourceName) = 0;
  virtual void ItemStatus(const QString &word) = 0;
  virtual void ItemRecords(int records) = 0;
  virtual void ItemDest(const QString &destName) = 0;
  virtual void BeginBatch() = 0;
  virtual void SetItemCount(int count) = 0;
  virtual void EndBatch(int totalRecords) = 0;
  virtual void ShowNotice(const QString &text) = 0;
};

// How often a progress display refreshes for a total: every record below
// 100, every 10 below 1000, every 100 up to 9999, then every hundredth of
// the total, at most every 1000.
int ProgressRefreshStep(int64_t totalRows);

} // namespace quorvane
