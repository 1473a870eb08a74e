#include "main/StartUp.h"

#include "app/Log.h"

namespace quorvane {

void StartUp() { TLog::AttachDebugBuffer(); }

} // namespace quorvane
