#pragma once

#include "platform/IniFile.h"

namespace quorvane {

// The INI reader for session files: values of up to 307,200 characters
// instead of 2,047.
class TMyIniFile : public TIniFile {
public:
  static constexpr int MaxValueLength = 307200;
  // Session files: a value longer than MaxValueLength is refused, on reading
  // and on writing, instead of being cut.
  explicit TMyIniFile(QString fileName) : TIniFile(std::move(fileName), MaxValueLength) { RefuseLongValues(); }
};

} // namespace quorvane
