#pragma once

#include "platform/Exception.h"

#include <QString>

#include <functional>

namespace quorvane::test {

// The message of the Exception that action raises, or "<nothing raised>".
inline QString CaughtMessage(const std::function<void()> &action) {
  try {
    action();
  } catch (const Exception &e) {
    return e.Message();
  }
  return QStringLiteral("<nothing raised>");
}

} // namespace quorvane::test
