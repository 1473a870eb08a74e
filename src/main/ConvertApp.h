#pragma once

#include "app/DataApp.h"

namespace quorvane {

// A conversion tool with sessions. Builds its factories right after
// construction (AfterConstruction) and frees them before destruction, since
// both go through virtual operations of the derived levels.
class TConvertApp : public TDataApp {
public:
  // Runs the program, then destroys the application object.
  int Run() override;
  // Published process-wide; only readers of database sources consult it.
  virtual bool UseFixedDateTimeText() const;

  // Creates the factories and publishes them. A failure is shown in the
  // exception report and abandons start-up silently (EAbort).
  void AfterConstruction();

protected:
  using TDataApp::TDataApp;
  void BeforeDestruction() override;
};

// Typed accessor; raises "TConvertApp not create." when there is no application object.
TConvertApp &GetConvertApp();

bool FixedDateTimeTextInUse();

} // namespace quorvane
