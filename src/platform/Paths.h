#pragma once

#include <QString>

namespace quorvane {

// The per-user folder that stands in for the roaming application data folder:
// $XDG_CONFIG_HOME, or ~/.config when it is unset or not absolute.
QString RoamingAppDataFolder();

// The user's documents folder (XDG documents directory).
QString DocumentsFolder();

// Absolute path of the running executable (/proc/self/exe), empty when unknown.
QString ExecutablePath();

// The executable's file name with the first ".exe" removed (case-sensitive),
// so that a copy run under another name logs and files under that name.
QString AppNameFromPath(const QString &executablePath);

// Creates a folder and every missing parent; true when it exists afterwards.
bool ForceDirectories(const QString &path);

// A text usable as a file name: path separators, control characters and the
// characters other systems refuse in names become "_".
QString SafeFileName(const QString &name);

} // namespace quorvane
