/*
 * Locates run-sample.sh relative to the executable. When it exists, the process is replaced with
 * /bin/bash running it, given the executable's path and the folder, so a successful RunSample
 * never returns.
 */
#include "main/Sample.h"

#include "platform/Paths.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace quorvane {

QString SampleScript() {
  const QString program = ExecutablePath();
  if (program.isEmpty())
    return {};
  const QString script =
      QDir(QFileInfo(program).absolutePath()).absoluteFilePath(QStringLiteral("../share/quorvane/sample/run-sample.sh"));
  // For example, /usr/bin/quorvane gives /usr/share/quorvane/sample/run-sample.sh; a program
  // without that share folder beside it gets an empty string.
  return QFileInfo(script).isFile() ? QDir::cleanPath(script) : QString();
}

int RunSample(const QString &folder) {
  const QString script = SampleScript();
  if (script.isEmpty()) {
    std::fputs("quorvane: the sample comes with the installed package (share/quorvane/sample); in a source tree "
               "run \"make run\"\n",
               stderr);
    return 1;
  }
  const QByteArray shell("/bin/bash"), path = script.toLocal8Bit(), program = ExecutablePath().toLocal8Bit(),
                   where = folder.toLocal8Bit();
  // Flushed because execv discards the process's buffered output. execv returns only on failure,
  // so the lines after it run only then.
  std::fflush(stdout);
  const char *argv[] = {shell.constData(), path.constData(), program.constData(), where.constData(), nullptr};
  ::execv(argv[0], const_cast<char *const *>(argv));
  std::fprintf(stderr, "quorvane: cannot run %s: %s\n", path.constData(), std::strerror(errno));
  return 1;
}

} // namespace quorvane
