#pragma once

#include "app/LogAppender.h"

namespace quorvane {

// Writes each message as one line on standard error, so that a person running
// the program in a terminal sees what a command-line run does.
class TStdErrLogAppender : public TLogAppender {
public:
  void Append(const QString &text) override;
};

} // namespace quorvane
