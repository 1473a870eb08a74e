#include "main/Usage.h"

namespace quorvane {

QString UsageText() {
  return QStringLiteral("Usage: quorvane                 open the graphical interface\n"
                        "       quorvane KEY=VALUE ...   run a session file without windows\n"
                        "       quorvane --help | --version\n"
                        "\n"
                        "Any argument selects command-line mode. This version cannot run sessions\n"
                        "from the command line yet: it reads none of the keys below, logs \"Nothing\n"
                        "to run\" on standard error and exits with status 1. The keys are those that\n"
                        "session runs will take: compared without regard to case, the first\n"
                        "occurrence of a key wins, values with blanks quoted.\n"
                        "\n"
                        "  session=FILE            session file to run (.uld, .ulq, .uls or .ula);\n"
                        "                          without it the run logs on and stops\n"
                        "  logfile=FILE            append the run's log to FILE\n"
                        "  mongo_host=, host=      MongoDB server host name or address\n"
                        "  mongo_port=, port=      MongoDB server port\n"
                        "  mongo_database=, database=   MongoDB database\n"
                        "  mongo_username=, username=   MongoDB user name\n"
                        "  mongo_password=, password=   MongoDB password\n"
                        "  mssql_server=, server=  SQL Server host name\n"
                        "  mssql_port=, port=      SQL Server port (default 1433)\n"
                        "  mssql_database=, database=   SQL Server database\n"
                        "  mssql_username=, username=   SQL Server user name\n"
                        "  mssql_password=, password=   SQL Server password\n"
                        "  mssql_auth=, auth=      \"SQL Server Authentication\" (or \"server\") for user\n"
                        "                          name and password; anything else uses the\n"
                        "                          driver's integrated (Kerberos) security\n"
                        "When any key names a database or server, both logons come from the keys;\n"
                        "otherwise both come from the [SourceDB] and [TargetDB] sections of the\n"
                        "session file.\n"
                        "\n"
                        "Exit status:\n"
                        "  0  the run did what was asked\n"
                        "  1  it did not: the program could not start, a logon failed, the session\n"
                        "     file is missing or invalid, or an item of the session failed\n"
                        "\n"
                        "Files:\n"
                        "  ~/.config/Quorvane/config.ini       settings read at start-up\n"
                        "  ~/.config/Quorvane/recent.*         the last session run in each kind\n"
                        "  ~/.config/Velmora/registry.ini      stored logons and preferences\n"
                        "  ~/.config/quorvane/exception.log    errors of the graphical interface\n"
                        "  ~/Documents/Quorvane/               default folder for session files\n"
                        "(~/.config stands for $XDG_CONFIG_HOME when that is set.)\n");
}

QString VersionText() { return QStringLiteral("quorvane " QV_VERSION "\n"); }

InfoRequest FindInfoRequest(const QStringList &arguments) {
  for (const QString &argument : arguments) {
    if (argument == QLatin1String("--help") || argument == QLatin1String("-h"))
      return InfoRequest::Help;
    if (argument == QLatin1String("--version"))
      return InfoRequest::Version;
  }
  return InfoRequest::None;
}

} // namespace quorvane
