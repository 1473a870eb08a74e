#pragma once

namespace quorvane {

// What has to be in place before the application object exists: the debug
// log buffer on "Global", the values of config.ini (which creates the
// application data folder), the launch setting, and the classes each library
// makes creatable by name.
void StartUp();

} // namespace quorvane
