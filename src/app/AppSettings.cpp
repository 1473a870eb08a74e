/*
 * Stores the launch flag inverted in the registry value NotShowLaunch. Load sets ShowLaunch false
 * only when the value exists and TextToBool reads it as true. Save writes "-1" or "0".
 */
#include "app/AppSettings.h"

#include "app/RegistryKeys.h"
#include "platform/RegistryStore.h"

namespace quorvane {

bool TAppSettings::ShowLaunch = true;

void TAppSettings::Load() {
  TRegistryStore registry;
  const std::optional<QString> value = registry.ReadString(ProductRegistryKey(), QStringLiteral("NotShowLaunch"));
  ShowLaunch = !(value && TextToBool(*value).value_or(false));
  // An absent value is written empty so that it exists afterward. An empty text then leaves
  // ShowLaunch true unless TextToBool reads it as true.
  if (!value) {
    TRegistryBatch batch;
    batch.WriteString(ProductRegistryKey(), QStringLiteral("NotShowLaunch"), QString());
    registry.CommitOrSkip(batch);
  }
}

void TAppSettings::Save() {
  TRegistryBatch batch;
  batch.WriteString(ProductRegistryKey(), QStringLiteral("NotShowLaunch"),
                    ShowLaunch ? QStringLiteral("0") : QStringLiteral("-1"));
  TRegistryStore().CommitOrSkip(batch);
}

} // namespace quorvane
