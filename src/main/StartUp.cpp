/*
 * Runs four start-up steps in a fixed order: the debug log buffer, config.ini, the application
 * settings, then the database classes.
 */
#include "main/StartUp.h"

#include "app/AppSettings.h"
#include "app/ConfigIni.h"
#include "app/Log.h"
#include "db/MsSqlDBClassInit.h"

namespace quorvane {

void StartUp() {
  TLog::AttachDebugBuffer();
  LoadConfigIni();
  TAppSettings::Load();
  RegisterDBClasses();
}

} // namespace quorvane
