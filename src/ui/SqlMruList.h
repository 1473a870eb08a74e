#pragma once

#include <QString>
#include <QStringList>

namespace quorvane {

// The SQL files opened or saved last, newest first, kept per user under
// "Software\Velmora\Quorvane\SqlFileList".
class TSqlMruList {
public:
  static constexpr int MaxFiles = 10;
  QStringList Files() const;
  // Puts the file at the top (never twice).
  void Add(const QString &fileName);
};

} // namespace quorvane
