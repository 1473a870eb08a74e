#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <algorithm>

namespace quorvane::test {

// Watches the GUI thread for waits. A timer ticks on it every few
// milliseconds; between two ticks, the thread either ran, waited for a
// processor (the machine is busy: a run, the servers), or slept. An idle
// event loop sleeps at most until the next tick, so a longer sleep is a
// wait: for a lock, a socket, another thread. The kernel's scheduler
// statistics of the thread tell the three apart; where they cannot be read,
// the whole time between ticks counts, which is stricter.
class GuiThreadWatch {
public:
  static constexpr int TickMs = 10;

  GuiThreadWatch() {
    clock_.start();
    last_ = Now();
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const Sample now = Now();
      const qint64 slept = (now.wallNs - last_.wallNs) - (now.runNs - last_.runNs) - (now.queuedNs - last_.queuedNs);
      longestNs_ = std::max(longestNs_, slept - qint64(TickMs) * 1000000);
      last_ = now;
    });
    timer_.start(TickMs);
  }
  GuiThreadWatch(const GuiThreadWatch &) = delete;
  GuiThreadWatch &operator=(const GuiThreadWatch &) = delete;

  // The longest time the GUI thread waited, beyond the tick it sleeps for
  // when idle.
  qint64 LongestWaitMs() const { return longestNs_ / 1000000; }

private:
  struct Sample {
    qint64 wallNs = 0, runNs = 0, queuedNs = 0;
  };
  // Read on the GUI thread: /proc/thread-self/schedstat gives the time the
  // thread ran and the time it waited on a run queue, in nanoseconds.
  Sample Now() const {
    Sample sample;
    sample.wallNs = clock_.nsecsElapsed();
    QFile file(QStringLiteral("/proc/thread-self/schedstat"));
    if (file.open(QIODevice::ReadOnly)) {
      const QList<QByteArray> fields = file.readAll().simplified().split(' ');
      if (fields.size() >= 2) {
        sample.runNs = fields[0].toLongLong();
        sample.queuedNs = fields[1].toLongLong();
      }
    }
    return sample;
  }

  QElapsedTimer clock_;
  QTimer timer_;
  Sample last_;
  qint64 longestNs_ = 0;
};

} // namespace quorvane::test
