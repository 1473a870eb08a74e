/*
 * Logs a script's text at debug level, then runs it through a script object on the held
 * connection.
 */
#include "db/SqlExecutor.h"

#include "app/Log.h"
#include "app/Logger.h"
#include "platform/UniScript.h"

namespace quorvane {

bool TUniSqlExecutor::Execute(const QString &sql) {
  TLog::Global().Debug(sql);
  TUniScript script(connection_);
  script.SQL = sql;
  script.Execute();
  // True is the only value returned, so a failure can leave only by an exception.
  return true;
}

} // namespace quorvane
