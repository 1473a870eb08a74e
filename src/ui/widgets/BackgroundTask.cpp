/*
 * Runs at most one worker thread at a time for a window, turns the work's exceptions into an error
 * text, and hands that text to done on the context's thread through the thread's finished signal.
 * A generation counter tells the latest Start's finish from an earlier one. Also here: a blocking
 * hop onto the GUI thread and one mutex per connection.
 */
#include "ui/widgets/BackgroundTask.h"

#include "platform/Exception.h"

#include <QCoreApplication>
#include <QObject>

#include <map>
#include <memory>
#include <utility>

namespace quorvane {

bool TBackgroundTask::Start(QObject *context, std::function<void()> work,
                            std::function<void(const QString &error)> done) {
  // A thread that has finished, or been deleted (QPointer then reads null), lets a new task start.
  if (thread_ != nullptr && !thread_->isFinished())
    return false;
  auto error = std::make_shared<QString>();
  QThread *thread = QThread::create([work = std::move(work), error] {
    try {
      work();
    } catch (const EAbort &) {
      *error = QStringLiteral("Aborted.");
    } catch (const std::exception &e) {
      *error = QString::fromUtf8(e.what());
      if (error->isEmpty())
        *error = QStringLiteral("Unknown error");
    }
  });
  // Only the handler whose generation is still the newest clears busy_ and runs afterCurrent_.
  const unsigned generation = ++generation_;
  QObject::connect(thread, &QThread::finished, context, [this, generation, done = std::move(done), error] {
    const bool current = generation == generation_;
    if (current)
      busy_ = false;
    done(*error);
    // busy_ is read again because done may itself have started another task.
    if (current && !busy_ && afterCurrent_)
      std::exchange(afterCurrent_, nullptr)();
  });
  busy_ = true;
  QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  thread_ = thread;
  thread->start();
  return true;
}

void TBackgroundTask::AfterCurrent(std::function<void()> call) {
  if (!busy_)
    call();
  else
    afterCurrent_ = std::move(call);
}

void TBackgroundTask::Wait() {
  if (thread_ != nullptr)
    thread_->wait();
}

void RunOnGuiThread(const std::function<void()> &call) {
  QCoreApplication *application = QCoreApplication::instance();
  if (application == nullptr || QThread::currentThread() == application->thread()) {
    call();
    return;
  }
  // BlockingQueuedConnection would deadlock on the GUI thread itself, hence the direct call above.
  QMetaObject::invokeMethod(application, call, Qt::BlockingQueuedConnection);
}

std::mutex &ConnectionLock(const void *connection) {
  static std::mutex guard;
  static std::map<const void *, std::unique_ptr<std::mutex>> locks;
  const std::lock_guard<std::mutex> hold(guard);
  // operator[] adds an empty slot for a new connection. The mutex sits on the heap, so the
  // returned reference stays valid as the map grows.
  std::unique_ptr<std::mutex> &lock = locks[connection];
  if (!lock)
    lock = std::make_unique<std::mutex>();
  return *lock;
}

} // namespace quorvane
