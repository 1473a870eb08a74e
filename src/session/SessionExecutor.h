#pragma once

#include "engine/Converter.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <vector>

namespace quorvane {

class TBatchOutputer;
class TConvertOutputer;
class TConvertSession;

// How a run went, item by item, for the caller to judge (the command line
// turns it into its exit status).
struct TRunResult {
  struct Item {
    QString Text;       // the source's description, or "Item on index: <i>"
    QString Word;       // "Success", "Partly" or "Failed"
    QString SourceName; // the source item (collection)
    QString DestName;   // the destination item (table)
    int Converted = 0;  // rows in the destination
    int Failed = 0;     // rows that failed
  };
  std::vector<Item> Items;
  int TotalConverted = 0;
  bool Stopped = false;
  // Something outside the items went wrong (the run did not finish).
  bool Aborted = false;

  bool AllSucceeded() const;
};

// What a run adds around each item it converts (a run in ranges, resumed,
// verified).
class TItemRunHooks {
public:
  virtual ~TItemRunHooks() = default;
  // Before item index is converted, with its reader and writer made and the
  // converter set up: false leaves the item out (finished by an earlier run,
  // or only to be checked); a raise fails it.
  virtual bool BeforeItem(int index, TGridDataConverter &converter) = 0;
  // After it, whether or not it ran; `completed`: it read its source to the
  // end (not stopped, not failed).
  virtual void AfterItem(int index, TGridDataConverter &converter, bool completed) = 0;
  // After the last item; `finished`: every item was done.
  virtual void AfterRun(bool finished) = 0;
};

// Runs a session item by item: the converter copies each, the outputer tells
// of it, and failures of one item never stop the next.
class TConvertSessionExecutor {
public:
  void SetSession(TConvertSession *session) { session_ = session; }
  void SetOutputer(TConvertOutputer *outputer) { outputer_ = outputer; }
  // Told of each item of the run (not owned; optional).
  void SetBatchOutputer(TBatchOutputer *outputer) { batch_ = outputer; }
  // Told of each item before and after it runs (not owned; optional).
  void SetItemHooks(TItemRunHooks *hooks) { hooks_ = hooks; }
  TRunResult Execute();
  // Ends the current item as "Partly" and starts no further item.
  void Stop();
  // Unattended runs: SIGINT and SIGTERM stop the run as Stop does while
  // Execute runs (a second signal ends the program at once).
  void SetStopOnSignals(bool on) { stopOnSignals_ = on; }
  TGridDataConverter &Converter() { return converter_; }
  // Writes the session's keys into "recent.<ext>" in the application data
  // folder and its text into the debug log (interactive runs do this before
  // they start). Only a folder that cannot be made raises.
  void DumpSession();

private:
  void OutputAndLog(const QString &text);
  void HandleFailure(const QString &place, const QString &message);
  void RunItems(TRunResult &result);

  TConvertSession *session_ = nullptr;
  TConvertOutputer *outputer_ = nullptr;
  TBatchOutputer *batch_ = nullptr;
  TItemRunHooks *hooks_ = nullptr;
  TGridDataConverter converter_;
  std::atomic<bool> stop_ = false;
  bool stopOnSignals_ = false;
};

} // namespace quorvane
