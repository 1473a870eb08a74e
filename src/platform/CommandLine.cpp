/*
 * Keeps the process arguments, without the program name, in one function-local list and finds
 * key=value arguments in it by name, without regard to case. Keys must be among a fixed list,
 * which debug builds assert; a prefixed lookup falls back to a short shared name.
 */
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
  // Index 0 is the program name; the rest are decoded with the local 8-bit encoding.
  for (int i = 1; i < argc; ++i)
    arguments.append(QString::fromLocal8Bit(argv[i]));
  SetCommandLine(arguments);
}

void SetCommandLine(const QStringList &arguments) { Arguments() = arguments; }

const QStringList &CommandLineArguments() { return Arguments(); }

const QStringList &CommandLineKeys() {
  static const QStringList keys = {
      // the session and its log
      QStringLiteral("session"), QStringLiteral("logfile"),
      // MongoDB
      QStringLiteral("mongo_uri"), QStringLiteral("mongo_host"), QStringLiteral("host"), QStringLiteral("mongo_port"),
      QStringLiteral("mongo_database"), QStringLiteral("mongo_username"), QStringLiteral("mongo_password"),
      QStringLiteral("mongo_password_file"),
      // the destination
      QStringLiteral("dbtype"), QStringLiteral("mssql_server"), QStringLiteral("server"), QStringLiteral("mssql_port"),
      QStringLiteral("mssql_database"), QStringLiteral("mssql_username"), QStringLiteral("mssql_password"),
      QStringLiteral("mssql_password_file"), QStringLiteral("mssql_auth"), QStringLiteral("auth"),
      QStringLiteral("mssql_encrypt"), QStringLiteral("mssql_trust_server_certificate"),
      // the short names both logons share
      QStringLiteral("port"), QStringLiteral("database"), QStringLiteral("username"), QStringLiteral("password"),
      // the run
      QStringLiteral("bulk"), QStringLiteral("types"), QStringLiteral("drift"),
      // large collections
      QStringLiteral("partition"), QStringLiteral("parallel"), QStringLiteral("resume"), QStringLiteral("checkpoint"),
      QStringLiteral("verify")};
  return keys;
}

bool IsCommandLineKey(const QString &name) { return CommandLineKeys().contains(name, Qt::CaseInsensitive); }

QString ParamValue(const QStringList &arguments, const QString &name) {
  Q_ASSERT_X(IsCommandLineKey(name), "ParamValue", "a key the command line does not list");
  for (const QString &argument : arguments) {
    const qsizetype eq = argument.indexOf(QLatin1Char('='));
    // An argument with no '=' or starting with '=' is skipped; the name is trimmed before
    // comparing and the first match wins, so " Port = 27017 " gives "27017".
    if (eq > 0 && QStringView(argument).left(eq).trimmed().compare(name, Qt::CaseInsensitive) == 0)
      return argument.mid(eq + 1).trimmed();
  }
  // A missing key and an empty value both give an empty string.
  return {};
}

QString ParamValue(const QStringList &arguments, const QString &prefixedName, const QString &shortName) {
  const QString value = ParamValue(arguments, prefixedName);
  // An empty prefixed value falls back to the short key: with no mongo_port, port=27017 gives
  // "27017".
  return value.isEmpty() ? ParamValue(arguments, shortName) : value;
}

} // namespace quorvane
