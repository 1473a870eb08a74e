#pragma once

#include <QString>

namespace quorvane {

// The folder "Quorvane" under the roaming application data folder
// (~/.config/Quorvane), created on first use. Raises an Exception
// "Cannot create \"<path>\"" when it cannot be created.
QString ApplicationDataFolder();

// The folder "Quorvane" under the user's documents folder, where session
// files named without a folder go.
QString DefaultSessionFolder();

} // namespace quorvane
