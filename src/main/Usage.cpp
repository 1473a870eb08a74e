#include "main/Usage.h"

namespace quorvane {

QString UsageText() {
  return QStringLiteral("Usage: quorvane                 open the graphical interface\n"
                        "       quorvane KEY=VALUE ...   run a session file without windows\n"
                        "       quorvane --help | --version\n"
                        "\n"
                        "Any argument selects command-line mode: the program logs on to MongoDB and\n"
                        "to the destination database and runs the session file, without windows.\n"
                        "Keys are compared without regard to case, the first occurrence of a key\n"
                        "wins, values with blanks are quoted.\n"
                        "\n"
                        "  session=FILE            session file to run (.uld, .ulq, .uls or .ula, any\n"
                        "                          letter case); without it the run logs on and stops\n"
                        "  logfile=FILE            append the run's log to FILE\n"
                        "  bulk=off                rows go in through INSERT statements, never the\n"
                        "                          destination's bulk interface (COPY for\n"
                        "                          PostgreSQL, SQLite's own library)\n"
                        "  mongo_host=, host=      MongoDB server host name or address\n"
                        "  mongo_port=, port=      MongoDB server port\n"
                        "  mongo_database=, database=   MongoDB database\n"
                        "  mongo_username=, username=   MongoDB user name\n"
                        "  mongo_password=, password=   MongoDB password\n"
                        "  mongo_uri=              MongoDB connection string (mongodb:// or\n"
                        "                          mongodb+srv://); wins over host and port\n"
                        "  mongo_password_file=    a file whose first line is the MongoDB password\n"
                        "  dbtype=                 destination: \"SQL Server\" (the default),\n"
                        "                          \"PostgreSQL\" or \"SQLite\", any letter case\n"
                        "  mssql_server=, server=  destination host name\n"
                        "  mssql_port=, port=      destination port (1433 for SQL Server, 5432 for\n"
                        "                          PostgreSQL when absent)\n"
                        "  mssql_database=, database=   destination database (for SQLite: the file)\n"
                        "  mssql_username=, username=   destination user name\n"
                        "  mssql_password=, password=   destination password\n"
                        "  mssql_password_file=    a file whose first line is the destination password\n"
                        "  mssql_auth=, auth=      \"SQL Server Authentication\" (or \"server\") for user\n"
                        "                          name and password; anything else uses the\n"
                        "                          driver's integrated (Kerberos) security\n"
                        "When any key names a database or server, both logons come from the keys;\n"
                        "otherwise both come from the [SourceDB] and [TargetDB] sections of the\n"
                        "session file, and [TargetDB] DBType names the destination.\n"
                        "A logon without a password takes the one of its password file, else of\n"
                        "QUORVANE_MONGO_PASSWORD or QUORVANE_MSSQL_PASSWORD: unlike a key, neither\n"
                        "shows in the process list (keep the file to yourself: chmod 600).\n"
                        "\n"
                        "Each item's result and the total go to standard output and to the log file;\n"
                        "on a terminal the current item's progress shows on standard error. SIGINT\n"
                        "or SIGTERM stops the run after the current record (what was converted\n"
                        "stays); a second one ends the program at once.\n"
                        "\n"
                        "Exit status:\n"
                        "  0  the logons succeeded and either no session was named or every item of\n"
                        "     the session ended \"Success\"\n"
                        "  1  anything else: a logon failed, a bad port, a missing, misnamed or\n"
                        "     unloadable session file, a log file that cannot be opened, an item\n"
                        "     that failed or converted only partly, a stopped run\n"
                        "\n"
                        "Files:\n"
                        "  ~/.config/Quorvane/config.ini       settings read at start-up\n"
                        "  ~/.config/Quorvane/recent.*         the last session run in each kind\n"
                        "  ~/.config/Velmora/registry.ini      stored logons and preferences\n"
                        "  ~/.config/Quorvane/exception.log    errors of the graphical interface\n"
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
