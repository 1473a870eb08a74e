#pragma once

#include "session/SessionObjectFactory.h"

namespace quorvane {

// The conversion kinds of this program: MongoDB collections and queries into
// tables.
class TBrimletSessionObjectFactory : public TConvertSessionObjectFactory {
public:
  // Registers the role classes and fills the stores.
  TBrimletSessionObjectFactory();

protected:
  void FillExtensions() override;
  void FillFileSettings() override;
  void FillRoleClasses() override;
};

} // namespace quorvane
