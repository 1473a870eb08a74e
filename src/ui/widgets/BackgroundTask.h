#pragma once

#include <QPointer>
#include <QString>
#include <QThread>

#include <functional>
#include <mutex>

class QObject;

namespace quorvane {

// Runs work that waits on a server (connecting, a query, a conversion) on its
// own thread, so the window stays responsive, and calls done on the GUI
// thread afterwards with the error message, empty when the work succeeded.
// done is dropped when context is gone by then. The window that starts a
// task keeps it until it ends: it must not be destroyed while the work still
// uses its objects (Wait does that).
class TBackgroundTask {
public:
  TBackgroundTask() = default;
  TBackgroundTask(const TBackgroundTask &) = delete;
  TBackgroundTask &operator=(const TBackgroundTask &) = delete;
  ~TBackgroundTask() { Wait(); }

  // Refuses (returns false) while an earlier task still runs.
  bool Start(QObject *context, std::function<void()> work, std::function<void(const QString &error)> done);
  // From Start until done has been called.
  bool Busy() const { return busy_; }
  // Blocks until the running task, if any, has ended.
  void Wait();
  // Calls call now when no task runs, else on the GUI thread right after
  // the running task's done (the last call asked for wins).
  void AfterCurrent(std::function<void()> call);

private:
  QPointer<QThread> thread_;
  bool busy_ = false;
  unsigned generation_ = 0; // which Start a done call belongs to
  std::function<void()> afterCurrent_;
};

// Runs the call on the GUI thread and waits for it (a question a worker
// must put to the user); on the GUI thread it simply runs.
void RunOnGuiThread(const std::function<void()> &call);

// One lock per connection object: work on different threads that uses the
// same connection (a query window and a run) takes turns.
std::mutex &ConnectionLock(const void *connection);

} // namespace quorvane
