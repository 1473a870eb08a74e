#pragma once

#include <QString>
#include <QStringList>

namespace quorvane {

class TUniConnection;

// A script of batches separated by lines that hold only GO, run one batch
// after the other; the first error stops it and is raised.
class TUniScript {
public:
  explicit TUniScript(TUniConnection &connection) : connection_(connection) {}

  QString SQL;
  void Execute();

  // The batches of a script, without the GO lines and without empty batches.
  static QStringList SplitBatches(const QString &script);

private:
  TUniConnection &connection_;
};

} // namespace quorvane
