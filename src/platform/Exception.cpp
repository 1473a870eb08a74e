/*
 * Keeps a UTF-8 copy of the message so that what() can return its pointer.
 */
#include "platform/Exception.h"

#include <utility>

namespace quorvane {

Exception::Exception(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}

EAbort::EAbort() : Exception(QStringLiteral("Operation aborted")) {}

} // namespace quorvane
