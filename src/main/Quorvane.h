#pragma once

#include "main/Brimlet.h"

namespace quorvane {

// This program: MongoDB to SQL Server.
class TQuorvane : public TBrimlet {
public:
  // Creates the application object on the first call and returns it. Raises
  // EAbort when start-up failed (the failure has been reported).
  static TQuorvane &GetInstance();

private:
  TQuorvane();
};

} // namespace quorvane
