#pragma once

#include "app/App.h"

namespace quorvane {

// A data tool: sets the cap on progress steps that progress reporting reads.
class TDataApp : public TApp {
public:
  void InitDefaults() override;

protected:
  using TApp::TApp;
};

int ProgressStepCap();
void SetProgressStepCap(int cap);

} // namespace quorvane
