#include "platform/FormatSettings.h"

namespace quorvane {

// A function-local static gives one shared instance, created on first use.
TFormatSettings &FormatSettings() {
  static TFormatSettings settings;
  return settings;
}

} // namespace quorvane
