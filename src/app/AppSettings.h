#pragma once

namespace quorvane {

// Whether the launch dialog shows at start, kept in the registry value
// NotShowLaunch of "Software\Velmora\Quorvane".
class TAppSettings {
public:
  static bool ShowLaunch;
  // Reads the setting; a missing value is created empty.
  static void Load();
  // Writes NotShowLaunch as "-1" (hidden) or "0" (shown).
  static void Save();
};

} // namespace quorvane
