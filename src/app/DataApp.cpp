/*
 * Stores the progress step cap in a file-level integer. It is 0 until TDataApp::InitDefaults sets
 * 1000 at the start of Run.
 */
#include "app/DataApp.h"

namespace quorvane {

namespace {
int progressStepCap = 0;
constexpr int DefaultProgressStepCap = 1000;
} // namespace

void TDataApp::InitDefaults() {
  TApp::InitDefaults();
  SetProgressStepCap(DefaultProgressStepCap);
}

int ProgressStepCap() { return progressStepCap; }

void SetProgressStepCap(int cap) { progressStepCap = cap; }

} // namespace quorvane
