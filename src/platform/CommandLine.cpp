#include "platform/CommandLine.h"

namespace quorvane {

namespace {
QStringList &Arguments() {
  static QStringList arguments;
  return arguments;
}
} // namespace

void SetCommandLine(int argc, const char *const *argv) {
  QStringList arguments;
  for (int i = 1; i < argc; ++i)
    arguments.append(QString::fromLocal8Bit(argv[i]));
  SetCommandLine(arguments);
}

void SetCommandLine(const QStringList &arguments) { Arguments() = arguments; }

const QStringList &CommandLineArguments() { return Arguments(); }

} // namespace quorvane
