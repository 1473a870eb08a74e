/*
 * Creates the single application object on first use, named from the executable's path, and frees
 * it again when AfterConstruction throws, so a failed start leaves no half-built instance behind.
 */
#include "main/Quorvane.h"

#include "app/RttiUtil.h"
#include "platform/Paths.h"

namespace quorvane {

TQuorvane::TQuorvane() : TBrimlet(AppNameFromPath(ExecutablePath())) {}

TQuorvane &TQuorvane::GetInstance() {
  if (!TApp::HasInstance()) {
    auto *app = new TQuorvane;
    try {
      app->AfterConstruction();
    } catch (...) {
      TApp::FreeInstance();
      throw;
    }
  }
  return *TRttiUtil::Cast<TQuorvane>(&TApp::GetInstance());
}

} // namespace quorvane
