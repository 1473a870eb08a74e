/*
 * Keeps the config.ini values in one function-local static, which LoadConfigIni replaces as a
 * whole and ConfigIni reads. Loading starts from the defaults, so a missing file or missing keys
 * keep them.
 */
#include "app/ConfigIni.h"

#include "app/AppFolders.h"
#include "platform/IniFile.h"

#include <QFile>

#include <algorithm>

namespace quorvane {

namespace {
TConfigIni &Values() {
  static TConfigIni values;
  return values;
}
} // namespace

const TConfigIni &ConfigIni() { return Values(); }

void LoadConfigIni() {
  const QString path = ApplicationDataFolder() + QStringLiteral("/config.ini");
  TConfigIni values;
  if (QFile::exists(path)) {
    TIniFile ini(path);
    values.DefaultFieldType = ini.ReadString(QStringLiteral("DBImport"), QStringLiteral("DefaultFieldType"));
    values.ReadBuffer = ini.ReadInteger(QStringLiteral("DBRead"), QStringLiteral("ReadBuffer"), 50);
    // [Unload] is read whenever [DBRead] yields exactly 50, whether that 50 was written in the
    // file or is the default.
    if (values.ReadBuffer == 50)
      values.ReadBuffer = ini.ReadInteger(QStringLiteral("Unload"), QStringLiteral("ReadBuffer"), 50);
    values.NotCreateEmptyExportFile =
        ini.ReadBool(QStringLiteral("DBExport"), QStringLiteral("NotCreateEmptyExportFile"), false);
    // A negative sample count is raised to 0.
    values.ColumnSample =
        std::max(0, ini.ReadInteger(QStringLiteral("Wizard"), QStringLiteral("ColumnSample"), values.ColumnSample));
  }
  Values() = values;
}

} // namespace quorvane
