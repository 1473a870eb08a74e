#pragma once

#include <QFile>
#include <QString>

namespace quorvane::test {

// A crontab program of a test's own, written into the folder: "-l" prints
// <folder>/crontab.table (and fails with "no crontab for ..." while there is
// none), "-" replaces it with standard input. Never the machine's table.
inline QString WriteFakeCrontab(const QString &folder) {
  const QString program = folder + QStringLiteral("/crontab");
  QFile file(program);
  if (!file.open(QIODevice::WriteOnly))
    return {};
  file.write("#!/bin/sh\n"
             "table=\"$(dirname \"$0\")/crontab.table\"\n"
             "case \"$1\" in\n"
             "  -l) [ -f \"$table\" ] || { echo \"no crontab for $(id -un)\" >&2; exit 1; }; cat \"$table\" ;;\n"
             "  -) cat > \"$table\" ;;\n"
             "  *) echo \"usage\" >&2; exit 2 ;;\n"
             "esac\n");
  file.close();
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  return program;
}

} // namespace quorvane::test
