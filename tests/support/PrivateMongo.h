#pragma once

#include "support/TempDir.h"

#include <QProcess>
#include <QStringList>
#include <QThread>

namespace quorvane::test {

// A fixture MongoDB server of the test's own (tests that change data, or
// need their own users, start one instead of sharing the suite's).
class PrivateMongo {
public:
  PrivateMongo() = default;
  PrivateMongo(const PrivateMongo &) = delete;
  PrivateMongo &operator=(const PrivateMongo &) = delete;
  ~PrivateMongo() {
    process_.kill();
    process_.waitForFinished(5000);
  }

  // Starts the server with the fixture's arguments (--data, --generate,
  // --user, ...); its port, or 0 when it did not start.
  int Start(const QStringList &arguments) {
    const QString portFile = dir_.FilePath(QStringLiteral("port"));
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral("/usr/bin/python3"),
                   QStringList{QStringLiteral(QV_MONGO_FIXTURE_SCRIPT), QStringLiteral("--port-file"), portFile} +
                       arguments);
    for (int i = 0; i < 1500 && process_.state() != QProcess::NotRunning; ++i) {
      if (const int port = dir_.ReadFile(QStringLiteral("port")).trimmed().toInt())
        return port_ = port;
      QThread::msleep(20);
    }
    return 0;
  }
  int Port() const { return port_; }

private:
  TempDir dir_;
  QProcess process_;
  int port_ = 0;
};

} // namespace quorvane::test
