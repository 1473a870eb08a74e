#pragma once

#include "app/RecentList.h"

namespace quorvane {

// The SQL files opened or saved last, newest first, kept per user under
// "Software\Velmora\Quorvane\SqlFileList".
class TSqlMruList : public TRecentList {
public:
  static constexpr int MaxFiles = Capacity;
  TSqlMruList() : TRecentList(QStringLiteral("SqlFileList")) {}
};

} // namespace quorvane
