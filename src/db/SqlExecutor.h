#pragma once

#include <QString>

namespace quorvane {

class TUniConnection;

// Runs SQL scripts on the destination.
class TSqlExecutor {
public:
  virtual ~TSqlExecutor() = default;
  virtual bool Execute(const QString &sql) = 0;
};

// Runs a script (batches between GO lines) on a connection (not owned); the
// first error stops it and is raised with the server's message.
class TUniSqlExecutor : public TSqlExecutor {
public:
  explicit TUniSqlExecutor(TUniConnection &connection) : connection_(connection) {}
  bool Execute(const QString &sql) override;

private:
  TUniConnection &connection_;
};

} // namespace quorvane
