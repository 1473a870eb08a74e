#include "app/AppSettings.h"

#include "app/RegistryKeys.h"
#include "platform/RegistryStore.h"

namespace quorvane {

bool TAppSettings::ShowLaunch = true;

void TAppSettings::Load() {
  TRegistryStore registry;
  const std::optional<QString> value = registry.ReadString(ProductRegistryKey(), QStringLiteral("NotShowLaunch"));
  ShowLaunch = !(value && TextToBool(*value).value_or(false));
  if (!value) {
    try {
      registry.WriteString(ProductRegistryKey(), QStringLiteral("NotShowLaunch"), QString());
    } catch (const Exception &) {
      // A registry that cannot be written is skipped silently.
    }
  }
}

void TAppSettings::Save() {
  try {
    TRegistryStore().WriteString(ProductRegistryKey(), QStringLiteral("NotShowLaunch"),
                                 ShowLaunch ? QStringLiteral("0") : QStringLiteral("-1"));
  } catch (const Exception &) {
  }
}

} // namespace quorvane
