#pragma once

// The ODBC calls shared by the data-access layer's units.

#include "platform/OdbcError.h"
#include "platform/OdbcHandle.h"

#include <QString>

#include <sql.h>
#include <sqlext.h>

namespace quorvane::odbc {

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "unixODBC's SQLWCHAR is UTF-16");

inline const SQLWCHAR *W(const QString &text) { return reinterpret_cast<const SQLWCHAR *>(text.utf16()); }
inline SQLWCHAR *MutableW(const QString &text) { return const_cast<SQLWCHAR *>(W(text)); }
inline QString FromW(const SQLWCHAR *text, qsizetype length) {
  return QString::fromUtf16(reinterpret_cast<const char16_t *>(text), length);
}

// The diagnostic records of the handle as one error (the fallback text when
// the driver gave none).
EOdbcError ErrorOf(SQLSMALLINT handleType, SQLHANDLE handle, const QString &fallback);

// Raises the handle's diagnostics unless the call succeeded.
inline void Check(SQLRETURN r, SQLSMALLINT handleType, SQLHANDLE handle, const char *what) {
  if (!SQL_SUCCEEDED(r))
    throw ErrorOf(handleType, handle, QString::fromLatin1(what) + QStringLiteral(" failed"));
}

// The process's one ODBC environment (ODBC 3).
SQLHENV Environment();

// A new handle of the type under its parent; the parent's diagnostics are
// raised when the driver refuses it.
THandle Allocate(SQLSMALLINT type, SQLSMALLINT parentType, SQLHANDLE parent, const char *what);

} // namespace quorvane::odbc
