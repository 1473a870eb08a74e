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

QString ParamValue(const QStringList &arguments, const QString &name) {
  for (const QString &argument : arguments) {
    const qsizetype eq = argument.indexOf(QLatin1Char('='));
    if (eq > 0 && QStringView(argument).left(eq).trimmed().compare(name, Qt::CaseInsensitive) == 0)
      return argument.mid(eq + 1).trimmed();
  }
  return {};
}

QString ParamValue(const QStringList &arguments, const QString &prefixedName, const QString &shortName) {
  const QString value = ParamValue(arguments, prefixedName);
  return value.isEmpty() ? ParamValue(arguments, shortName) : value;
}

} // namespace quorvane
