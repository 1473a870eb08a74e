#pragma once

#include "platform/Exception.h"

#include <QString>

namespace quorvane {

// A failure reported by an ODBC driver. The message is the driver's own text
// (every diagnostic record, one per line); the SQLSTATE and native error code
// of the first record are kept for callers that decide by them.
class EOdbcError : public Exception {
public:
  EOdbcError(QString message, QString sqlState, int nativeError)
      : Exception(std::move(message)), sqlState_(std::move(sqlState)), nativeError_(nativeError) {}
  const QString &SqlState() const { return sqlState_; }
  int NativeError() const { return nativeError_; }

private:
  QString sqlState_;
  int nativeError_;
};

} // namespace quorvane
