#pragma once

#include "session/SessionObjectFactory.h"

namespace quorvane {

// The conversion kinds of this program: MongoDB collections and queries into
// tables.
class TBrimletSessionObjectFactory : public TConvertSessionObjectFactory {
public:
  // Registers the role classes and fills the stores.
  TBrimletSessionObjectFactory();
  std::unique_ptr<TItemMapSourceColumnOptions> NewItemMapSourceColumnOptions(const QString &sourceType) override;
  std::unique_ptr<TItemMapDestColumnOptions> NewItemMapDestColumnOptions(const QString &destType) override;

protected:
  void FillExtensions() override;
  void FillFileSettings() override;
  void FillRoleClasses() override;
};

} // namespace quorvane
