/*
 * Builds ODBC error exceptions from diagnostic records, frees ODBC handles, allocates handles with
 * error checking, and creates the process-wide ODBC 3 environment.
 */
#include "platform/Odbc_p.h"

#include <QStringList>

#include <mutex>

namespace quorvane::odbc {

EOdbcError ErrorOf(SQLSMALLINT handleType, SQLHANDLE handle, const QString &fallback) {
  QStringList lines;
  QString firstState;
  int firstNative = 0;
  // Records are numbered from 1, and the loop stops when SQLGetDiagRecW stops succeeding.
  for (SQLSMALLINT record = 1;; ++record) {
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLWCHAR text[2048];
    SQLSMALLINT length = 0;
    const SQLRETURN r = SQLGetDiagRecW(handleType, handle, record, state, &native, text,
                                       static_cast<SQLSMALLINT>(std::size(text)), &length);
    if (!SQL_SUCCEEDED(r))
      break;
    // length is the full message length even when the buffer truncated it, so it is capped at the
    // buffer size less its terminator.
    const QString line = FromW(text, std::min<qsizetype>(length, std::size(text) - 1));
    if (record == 1) {
      // A SQLSTATE is five characters.
      firstState = FromW(state, 5);
      firstNative = native;
    }
    // Repeated messages are kept once.
    if (!lines.contains(line))
      lines << line;
  }
  if (lines.isEmpty())
    lines << fallback;
  return EOdbcError(lines.join(QLatin1Char('\n')), firstState, firstNative);
}

void THandle::Reset() noexcept {
  if (handle_ == nullptr)
    return;
  // A connection is disconnected before it is freed.
  if (type_ == SQL_HANDLE_DBC)
    SQLDisconnect(static_cast<SQLHDBC>(handle_));
  SQLFreeHandle(type_, handle_);
  handle_ = nullptr;
}

THandle Allocate(SQLSMALLINT type, SQLSMALLINT parentType, SQLHANDLE parent, const char *what) {
  SQLHANDLE handle = SQL_NULL_HANDLE;
  Check(SQLAllocHandle(type, parent, &handle), parentType, parent, what);
  return THandle(type, handle);
}

SQLHENV Environment() {
  // If the allocation throws, the static is not initialized, so the next call tries again.
  static SQLHENV env = [] {
    SQLHENV h = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h)))
      throw EOdbcError(QStringLiteral("Cannot start ODBC: no environment handle"), QString(), 0);
    SQLSetEnvAttr(h, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    return h;
  }();
  return env;
}

} // namespace quorvane::odbc
