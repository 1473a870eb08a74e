/*
 * Holds the whole command-line documentation in one TUsage value, built once, and renders it three
 * ways: help text wrapped to 79 columns, a troff manual page, and a bash completion script made
 * from the keys' names and value kinds. All three read the same structure, so a key added to
 * Groups shows up in the help, the manual page and the completion alike. The version text and the
 * scan for --help, -h and --version sit here too.
 */
#include "main/Usage.h"

#include <algorithm>

namespace quorvane {

namespace {

using TValue = TUsageKey::TValue;

// Every key needs at least one name, because KeyNames takes the first one unchecked. Second names
// such as port, database, username and password are shared by a MongoDB key and a destination key,
// and the completion lists each name only once.
TUsage MakeUsage() {
  TUsage u;
  u.Summary = QStringLiteral("move MongoDB data into SQL Server, PostgreSQL or SQLite");
  // A term with empty text is printed bare by UsageText. The first term follows "Usage: ", and the
  // others line up under it.
  u.Synopsis = {
      {QStringLiteral("quorvane"), QStringLiteral("open the graphical interface")},
      {QStringLiteral("quorvane KEY=VALUE ..."), QStringLiteral("run a session file without windows")},
      {QStringLiteral("quorvane --sample [FOLDER]"),
       QStringLiteral("convert the bundled sample data into FOLDER (default ./quorvane-sample)")},
      {QStringLiteral("quorvane --help | --version"), QString()},
  };
  // The manual page uses only the first paragraph, after a sentence of its own; the help prints
  // every paragraph.
  u.Description = {
      QStringLiteral("Any argument selects command-line mode: the program logs on to MongoDB and to the destination "
                     "database and runs the session file, without windows. Keys are compared without regard to case, "
                     "the first occurrence of a key wins, values with blanks are quoted. A key the program does not "
                     "know is warned about and ignored."),
  };
  // The value kind drives the completion: File keys complete file names, Choice keys complete from
  // Choices, and Text keys complete nothing. The quotes in 'SQL Server' are for the shell: choices
  // are pasted unquoted into a bash array, and the quotes keep the two words one value.
  u.Groups = {
      {QStringLiteral("Session and log"),
       {
           {{QStringLiteral("session")},
            QStringLiteral("FILE"),
            QStringLiteral("session file to run (.uld, .ulq, .uls or .ula, any letter case); without it the run logs "
                           "on and stops"),
            TValue::File,
            {}},
           {{QStringLiteral("logfile")},
            QStringLiteral("FILE"),
            QStringLiteral("append the run's log to FILE"),
            TValue::File,
            {}},
       }},
      {QStringLiteral("MongoDB"),
       {
           {{QStringLiteral("mongo_uri")},
            QStringLiteral("URI"),
            QStringLiteral("MongoDB connection string (mongodb:// or mongodb+srv://); wins over host and port"),
            TValue::Text,
            {}},
           {{QStringLiteral("mongo_host"), QStringLiteral("host")},
            QStringLiteral("HOST"),
            QStringLiteral("MongoDB server host name or address"),
            TValue::Text,
            {}},
           {{QStringLiteral("mongo_port"), QStringLiteral("port")},
            QStringLiteral("PORT"),
            QStringLiteral("MongoDB server port"),
            TValue::Text,
            {}},
           {{QStringLiteral("mongo_database"), QStringLiteral("database")},
            QStringLiteral("NAME"),
            QStringLiteral("MongoDB database"),
            TValue::Text,
            {}},
           {{QStringLiteral("mongo_username"), QStringLiteral("username")},
            QStringLiteral("NAME"),
            QStringLiteral("MongoDB user name"),
            TValue::Text,
            {}},
           {{QStringLiteral("mongo_password"), QStringLiteral("password")},
            QStringLiteral("TEXT"),
            QStringLiteral("MongoDB password (others see it in the process list: prefer the password file or "
                           "QUORVANE_MONGO_PASSWORD)"),
            TValue::Text,
            {}},
           {{QStringLiteral("mongo_password_file")},
            QStringLiteral("FILE"),
            QStringLiteral("a file whose first line is the MongoDB password"),
            TValue::File,
            {}},
       }},
      {QStringLiteral("Destination"),
       {
           {{QStringLiteral("dbtype")},
            QStringLiteral("TYPE"),
            QStringLiteral("\"SQL Server\" (the default), \"PostgreSQL\" or \"SQLite\", any letter case"),
            TValue::Choice,
            {QStringLiteral("'SQL Server'"), QStringLiteral("PostgreSQL"), QStringLiteral("SQLite")}},
           {{QStringLiteral("mssql_server"), QStringLiteral("server")},
            QStringLiteral("HOST"),
            QStringLiteral("destination host name (host\\instance for a named SQL Server instance)"),
            TValue::Text,
            {}},
           {{QStringLiteral("mssql_port"), QStringLiteral("port")},
            QStringLiteral("PORT"),
            QStringLiteral("destination port (1433 for SQL Server, 5432 for PostgreSQL when absent)"),
            TValue::Text,
            {}},
           {{QStringLiteral("mssql_database"), QStringLiteral("database")},
            QStringLiteral("NAME"),
            QStringLiteral("destination database (for SQLite: the file)"),
            TValue::File,
            {}},
           {{QStringLiteral("mssql_username"), QStringLiteral("username")},
            QStringLiteral("NAME"),
            QStringLiteral("destination user name"),
            TValue::Text,
            {}},
           {{QStringLiteral("mssql_password"), QStringLiteral("password")},
            QStringLiteral("TEXT"),
            QStringLiteral("destination password (others see it in the process list: prefer the password file or "
                           "QUORVANE_MSSQL_PASSWORD)"),
            TValue::Text,
            {}},
           {{QStringLiteral("mssql_password_file")},
            QStringLiteral("FILE"),
            QStringLiteral("a file whose first line is the destination password"),
            TValue::File,
            {}},
           {{QStringLiteral("mssql_auth"), QStringLiteral("auth")},
            QStringLiteral("MODE"),
            QStringLiteral("\"SQL Server Authentication\" (or \"server\") for user name and password; anything else "
                           "uses the driver's integrated (Kerberos) security"),
            TValue::Choice,
            {QStringLiteral("server"), QStringLiteral("windows")}},
           {{QStringLiteral("mssql_encrypt")},
            QStringLiteral("no|yes|strict"),
            QStringLiteral("SQL Server encryption: no encrypts only the logon and checks no certificate, yes "
                           "encrypts everything, strict is TDS 8 (Microsoft's ODBC Driver 18 only); absent, the "
                           "connection is encrypted where the server offers it"),
            TValue::Choice,
            {QStringLiteral("no"), QStringLiteral("yes"), QStringLiteral("strict")}},
           {{QStringLiteral("mssql_trust_server_certificate")},
            QStringLiteral("no|yes"),
            QStringLiteral("yes takes the SQL Server's certificate without checking it (a self-signed one); no or "
                           "absent checks it against the system's certificate authorities"),
            TValue::Choice,
            {QStringLiteral("no"), QStringLiteral("yes")}},
       }},
      {QStringLiteral("Run"),
       {
           {{QStringLiteral("bulk")},
            QStringLiteral("on|off"),
            QStringLiteral("off sends rows as INSERT statements, never through the destination's bulk interface "
                           "(bulk copy for SQL Server, COPY for PostgreSQL, SQLite's own library); on, the default, "
                           "uses it where it can"),
            TValue::Choice,
            {QStringLiteral("on"), QStringLiteral("off")}},
           {{QStringLiteral("types")},
            QStringLiteral("exact|text"),
            QStringLiteral("exact makes the tables a run creates with the types of the values' BSON kinds (char(24) "
                           "ObjectIds, exact decimals, UUIDs, dates to the millisecond) and writes values in those "
                           "forms; text keeps the text forms; either stands for the session's Types="),
            TValue::Choice,
            {QStringLiteral("exact"), QStringLiteral("text")}},
           {{QStringLiteral("drift")},
            QStringLiteral("reject|text|widen"),
            QStringLiteral("how a field whose values are of several kinds lands in a table the run creates: reject, "
                           "the default, gives the column the kind most values have and sends the others to the bad "
                           "file; text makes the column text and keeps every row; widen also alters a column of the "
                           "table the run made when a later value needs a wider type, and logs each change"),
            TValue::Choice,
            {QStringLiteral("reject"), QStringLiteral("text"), QStringLiteral("widen")}},
       }},
      {QStringLiteral("Large collections"),
       {
           {{QStringLiteral("partition")},
            QStringLiteral("K/N"),
            QStringLiteral("splits each collection into N ranges of _id (computed from the collection, the same in "
                           "every process) and loads only range K, in _id order, so that N processes on any machines "
                           "load one collection together; the load type must be Append"),
            TValue::Text,
            {}},
           {{QStringLiteral("parallel")},
            QStringLiteral("N"),
            QStringLiteral("loads N ranges at once in this process, each on a thread of its own with its own "
                           "connections, and shows them together; stands for the session's Parallel="),
            TValue::Text,
            {}},
           {{QStringLiteral("resume")},
            QStringLiteral("on|off"),
            QStringLiteral("on reads in _id order and records after each commit the last _id committed in a "
                           "checkpoint file; the same command after a crash, a kill or a lost server goes on from "
                           "there, and a lost cursor or member no longer ends the read; stands for the session's "
                           "Resume=1"),
            TValue::Choice,
            {QStringLiteral("on"), QStringLiteral("off")}},
           {{QStringLiteral("checkpoint")},
            QStringLiteral("FILE"),
            QStringLiteral("the checkpoint file (default: the log file's name with .checkpoint, else "
                           "$XDG_STATE_HOME/quorvane/<session>.checkpoint; a range's with .part-K-of-N)"),
            TValue::File,
            {}},
           {{QStringLiteral("verify")},
            QStringLiteral("on|off|only"),
            QStringLiteral("on compares after the run the documents of the query (and range) with the table's rows, "
                           "by _id when _id goes to a column, else by count, and prints \"Verified:\" with both "
                           "numbers; only checks without converting"),
            TValue::Choice,
            {QStringLiteral("on"), QStringLiteral("off"), QStringLiteral("only")}},
       }},
  };
  // Printed after the key groups, both in the help and as plain paragraphs of the manual page.
  u.Notes = {
      QStringLiteral("When any key names a database or server, both logons come from the keys; otherwise both come "
                     "from the [SourceDB] and [TargetDB] sections of the session file, and [TargetDB] DBType names "
                     "the destination. The short keys port=, database=, username= and password= serve the logon "
                     "whose own key is missing."),
      QStringLiteral("A logon without a password takes the one of its password file, else of QUORVANE_MONGO_PASSWORD "
                     "or QUORVANE_MSSQL_PASSWORD: unlike a key, neither shows in the process list (keep the file to "
                     "yourself: chmod 600). Scheduled runs should give passwords these ways."),
      QStringLiteral("Each item's result and the total go to standard output and to the log file; on a terminal the "
                     "current item's progress shows on standard error. SIGINT or SIGTERM stops the run after the "
                     "current record (what was converted stays); a second one ends the program at once."),
  };
  // UsageText indents these texts by only 5, so the terms must stay short: a term of 4 or more
  // characters would push its text onto a line of its own.
  u.ExitStatus = {
      {QStringLiteral("0"), QStringLiteral("the logons succeeded and either no session was named or every item of "
                                           "the session ended \"Success\"")},
      {QStringLiteral("1"), QStringLiteral("anything else: a logon failed, a bad port, a missing, misnamed or "
                                           "unloadable session file, a log file that cannot be opened, an item that "
                                           "failed or converted only partly, a stopped run")},
      {QStringLiteral("3"), QStringLiteral("verify= found the table unlike the collection (the difference is in the "
                                           "output and the log)")},
  };
  // Indented to 28 in the help. "  QUORVANE_MONGO_PASSWORD" is 25 characters, and 25 plus one
  // blank does not exceed 28, so its text starts on the same line.
  u.Environment = {
      {QStringLiteral("QUORVANE_MONGO_PASSWORD"),
       QStringLiteral("the MongoDB password, when no key and no password file gives one")},
      {QStringLiteral("QUORVANE_MSSQL_PASSWORD"),
       QStringLiteral("the destination password, when no key and no password file gives one")},
      {QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("where the settings folders lie (~/.config when unset)")},
      {QStringLiteral("XDG_STATE_HOME"),
       QStringLiteral("where checkpoint files go when there is no log file (~/.local/state when unset)")},
  };
  // Indented to 37 in the help, which is wide enough for each of these paths to keep its text
  // beside it. A path of 36 or more characters, counting the two leading blanks, would get a line
  // of its own.
  u.Files = {
      {QStringLiteral("~/.config/Quorvane/config.ini"), QStringLiteral("settings read at start-up")},
      {QStringLiteral("~/.config/Quorvane/recent.*"), QStringLiteral("the last session run in each kind")},
      {QStringLiteral("~/.config/Velmora/registry.ini"), QStringLiteral("stored logons and preferences")},
      {QStringLiteral("~/.config/Quorvane/exception.log"), QStringLiteral("errors of the graphical interface")},
      {QStringLiteral("~/Documents/Quorvane/"),
       QStringLiteral("default folder for session files and the bad files of rejected rows")},
  };
  // Used only by the manual page. Terms may hold line breaks and backslash continuations, which
  // Troff escapes and the .EX block prints as written.
  u.Examples = {
      {QStringLiteral("quorvane session=orders.uld logfile=orders.log"),
       QStringLiteral("runs a session with the logons saved in it")},
      {QStringLiteral("quorvane session=sales.uls \\\n"
                      "  mongo_uri='mongodb://loader@mongo1/shop?replicaSet=rs0' \\\n"
                      "  mongo_password_file=~/.mongo.pw \\\n"
                      "  mssql_server=sql1 mssql_database=Reports mssql_auth=server \\\n"
                      "  mssql_username=loader mssql_password_file=~/.sql.pw"),
       QStringLiteral("runs it against other servers, with the passwords out of the process list")},
      {QStringLiteral("QUORVANE_MSSQL_PASSWORD=...\n"
                      "0 2 * * * quorvane session=/srv/etl/catalogue.ula logfile=/srv/etl/catalogue.log"),
       QStringLiteral("crontab lines that run a session every night at two, the password in a variable of the "
                      "crontab (better, in a file only you can read)")},
      {QStringLiteral("quorvane --sample ~/quorvane-sample"),
       QStringLiteral("converts the bundled sample collections into an SQLite file there")},
  };
  return u;
}

// The names of a key as shown: "mongo_host=HOST, host=".
QString KeyNames(const TUsageKey &key) {
  // Only the first name carries the placeholder; the later ones end at "=".
  QString shown = key.Names.first() + QLatin1Char('=') + key.Placeholder;
  for (qsizetype i = 1; i < key.Names.size(); ++i)
    shown += QStringLiteral(", ") + key.Names[i] + QLatin1Char('=');
  return shown;
}

// Fills text into lines of at most `width` characters after `indent` blanks;
// the first line follows `lead` (padded to the indent, or on a line of its
// own when longer).
QString Wrapped(const QString &lead, const QString &text, int indent, int width = 79) {
  QString out;
  QString line = lead;
  // A lead needs one blank before the text, so it stays on the first line only while lead.size()+1
  // <= indent. With indent 26, a 25-character lead is kept and padded by one blank. A 26-character
  // lead is printed alone, and the text starts on a new line of 26 blanks.
  if (!lead.isEmpty() && lead.size() + 1 > indent) {
    out = lead + QLatin1Char('\n');
    line.clear();
  }
  // With no lead and indent 0, as for the description and note paragraphs, no padding is added and
  // words start at column 0.
  line += QString(std::max<qsizetype>(0, indent - line.size()), QLatin1Char(' '));
  bool lineHasWord = false;
  // Runs of blanks collapse to one, since empty parts are skipped.
  for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    // A word moves to a new line only when the line already holds a word, so a single word wider
    // than the width goes out on one overlong line. At width 79, a 75-character line takes a
    // 3-letter word (75+1+3=79) but not a 4-letter one.
    if (lineHasWord && line.size() + 1 + word.size() > width) {
      out += line + QLatin1Char('\n');
      line = QString(indent, QLatin1Char(' '));
      lineHasWord = false;
    }
    if (lineHasWord)
      line += QLatin1Char(' ');
    line += word;
    lineHasWord = true;
  }
  // The last line is always written, so a lead with empty text still ends in a newline.
  return out + line + QLatin1Char('\n');
}

// Text for troff: backslashes and hyphens escaped, no line taken for a request.
QString Troff(const QString &text) {
  QString out = text;
  // Backslashes are escaped first. Escaping hyphens first would let this step turn the backslashes
  // they add into \e as well.
  out.replace(QLatin1Char('\\'), QStringLiteral("\\e"));
  out.replace(QLatin1Char('-'), QStringLiteral("\\-"));
  // A line starting with '.' or ''' is read by troff as a request. The zero-width \& in front
  // keeps it text.
  if (out.startsWith(QLatin1Char('.')) || out.startsWith(QLatin1Char('\'')))
    out.prepend(QStringLiteral("\\&"));
  return out;
}

// Each .TP takes the next line as the tag, in bold when boldTerms is set, and the line after it as
// the indented body.
void ManTerms(QString &out, const QString &section, const std::vector<TUsageTerm> &terms, bool boldTerms) {
  out += QStringLiteral(".SH ") + section + QLatin1Char('\n');
  for (const TUsageTerm &term : terms)
    out += QStringLiteral(".TP\n") + (boldTerms ? QStringLiteral(".B ") : QString()) + Troff(term.Term) +
           QLatin1Char('\n') + Troff(term.Text) + QLatin1Char('\n');
}

} // namespace

// A function-local static is initialised once, even with concurrent first callers, and every
// renderer shares that one copy.
const TUsage &Usage() {
  static const TUsage usage = MakeUsage();
  return usage;
}

// Each section has its own indent so that most terms fit beside their text: 37 for the synopsis
// and files, 26 for keys, 28 for the environment, 5 for exit codes. Wrapped puts a longer term on
// a line of its own.
QString UsageText() {
  const TUsage &u = Usage();
  QString out;
  for (std::size_t i = 0; i < u.Synopsis.size(); ++i) {
    const TUsageTerm &way = u.Synopsis[i];
    // Later forms get seven blanks, the width of "Usage: ", so every form starts in the same
    // column.
    const QString lead = (i == 0 ? QStringLiteral("Usage: ") : QStringLiteral("       ")) + way.Term;
    // The "--help | --version" form has no text, so it is written without being padded out to 37
    // columns.
    out += way.Text.isEmpty() ? lead + QLatin1Char('\n') : Wrapped(lead, way.Text, 37);
  }
  for (const QString &paragraph : u.Description)
    out += QLatin1Char('\n') + Wrapped(QString(), paragraph, 0);
  for (const TUsageGroup &group : u.Groups) {
    out += QLatin1Char('\n') + group.Title + QStringLiteral(":\n");
    for (const TUsageKey &key : group.Keys)
      out += Wrapped(QStringLiteral("  ") + KeyNames(key), key.Text, 26);
  }
  for (const QString &paragraph : u.Notes)
    out += QLatin1Char('\n') + Wrapped(QString(), paragraph, 0);
  // Captures out by reference, so each call appends a titled block to the text built so far.
  const auto terms = [&out](const QString &title, const std::vector<TUsageTerm> &list, int indent) {
    out += QLatin1Char('\n') + title + QStringLiteral(":\n");
    for (const TUsageTerm &term : list)
      out += Wrapped(QStringLiteral("  ") + term.Term, term.Text, indent);
  };
  terms(QStringLiteral("Exit status"), u.ExitStatus, 5);
  terms(QStringLiteral("Environment"), u.Environment, 28);
  terms(QStringLiteral("Files"), u.Files, 37);
  // Follows the Files list with no blank line, so it reads as a note on those paths.
  out += QStringLiteral("(~/.config stands for $XDG_CONFIG_HOME when that is set.)\n");
  out += QStringLiteral("\nquorvane(1) has examples.\n");
  return out;
}

QString ManualPage() {
  const TUsage &u = Usage();
  // QV_DATE and QV_VERSION must be string literals, because QStringLiteral joins them at compile
  // time.
  QString out = QStringLiteral(".TH QUORVANE 1 \"%1\" \"quorvane %2\" \"User Commands\"\n")
                    .arg(QStringLiteral(QV_DATE), QStringLiteral(QV_VERSION));
  // Gives the usual NAME line, "quorvane \- summary", with a real minus as the separator.
  out += QStringLiteral(".SH NAME\nquorvane \\- ") + Troff(u.Summary) + QLatin1Char('\n');
  out += QStringLiteral(".SH SYNOPSIS\n");
  for (const TUsageTerm &way : u.Synopsis)
    out += QStringLiteral(".B ") + Troff(way.Term) + QStringLiteral("\n.br\n");
  out += QStringLiteral(".SH DESCRIPTION\n");
  // Only the first Description paragraph appears here; a second one would reach the help but not
  // the manual page.
  out += QStringLiteral("Without arguments the program opens its windows. ") + Troff(u.Description.first()) +
         QLatin1Char('\n');
  // This paragraph is written already escaped (\-) and is not passed through Troff, which would
  // turn its backslashes into \e.
  out += QStringLiteral(".PP\nWith \\-\\-sample it converts the bundled sample collections into an SQLite file "
                        "in FOLDER (./quorvane\\-sample when not given): it starts a stand\\-in MongoDB server "
                        "with them, which needs the Python packages the package recommends, and runs a saved "
                        "session of each kind. FOLDER must be new, empty, or an earlier sample's.\n");
  out += QStringLiteral(".SH OPTIONS\n");
  for (const TUsageGroup &group : u.Groups) {
    out += QStringLiteral(".SS ") + Troff(group.Title) + QLatin1Char('\n');
    for (const TUsageKey &key : group.Keys)
      out +=
          QStringLiteral(".TP\n.B ") + Troff(KeyNames(key)) + QLatin1Char('\n') + Troff(key.Text) + QLatin1Char('\n');
  }
  for (const QString &paragraph : u.Notes)
    out += QStringLiteral(".PP\n") + Troff(paragraph) + QLatin1Char('\n');
  // Exit codes and variable names are set in bold; the file paths are not.
  ManTerms(out, QStringLiteral("EXIT STATUS"), u.ExitStatus, true);
  ManTerms(out, QStringLiteral("ENVIRONMENT"), u.Environment, true);
  ManTerms(out, QStringLiteral("FILES"), u.Files, false);
  out += QStringLiteral(".PP\n~/.config stands for $XDG_CONFIG_HOME when that is set.\n");
  out += QStringLiteral(".SH EXAMPLES\n");
  for (const TUsageTerm &example : u.Examples)
    out += QStringLiteral(".PP\n") + Troff(example.Text) + QStringLiteral(":\n.RS\n.EX\n") + Troff(example.Term) +
           QStringLiteral("\n.EE\n.RE\n");
  out += QStringLiteral(".SH SEE ALSO\n.BR crontab (5),\n.BR odbcinst.ini (5)\n");
  return out;
}

QString BashCompletion() {
  const TUsage &u = Usage();
  QStringList keys, files, choices;
  for (const TUsageGroup &group : u.Groups)
    for (const TUsageKey &key : group.Keys)
      for (const QString &name : key.Names) {
        // A shared name is taken only from its first key in group order. So port= completes as
        // mongo_port does (nothing), and database= as mongo_database (nothing), not as the
        // file-valued mssql_database.
        if (keys.contains(name + QLatin1Char('=')))
          continue;
        keys << name + QLatin1Char('=');
        if (key.Value == TValue::File)
          files << name;
        else if (key.Value == TValue::Choice)
          choices << QStringLiteral("    %1) values=(%2) ;;\n").arg(name, key.Choices.join(QLatin1Char(' ')));
      }
  // The shell splits words at "=" unless told otherwise; the key is then two
  // words back and the value is the word itself. Either way the reply is for
  // the word being completed.
  return QStringLiteral("# bash completion for quorvane\n"
                        "_quorvane() {\n"
                        "  local word=${COMP_WORDS[COMP_CWORD]} key value prefix=\n"
                        "  if [[ $word == = ]]; then\n"
                        "    key=${COMP_WORDS[COMP_CWORD-1]} value=\n"
                        "  elif [[ $word == *=* ]]; then\n"
                        "    key=${word%%=*} value=${word#*=} prefix=$key=\n"
                        "  elif (( COMP_CWORD >= 2 )) && [[ ${COMP_WORDS[COMP_CWORD-1]} == = ]]; then\n"
                        "    key=${COMP_WORDS[COMP_CWORD-2]} value=$word\n"
                        "  else\n"
                        "    if [[ $word == -* ]]; then\n"
                        "      COMPREPLY=($(compgen -W '--help --version --sample' -- \"$word\"))\n"
                        "    else\n"
                        "      compopt -o nospace 2>/dev/null\n"
                        "      COMPREPLY=($(compgen -W '%1' -- \"${word,,}\"))\n"
                        "    fi\n"
                        "    return 0\n"
                        "  fi\n"
                        "  key=${key,,}\n"
                        "  local values=()\n"
                        "  case $key in\n"
                        "    %2)\n"
                        "      compopt -o filenames 2>/dev/null\n"
                        "      local IFS=$'\\n'\n"
                        "      COMPREPLY=($(compgen -f -- \"$value\"))\n"
                        "      [[ -n $prefix ]] && COMPREPLY=(\"${COMPREPLY[@]/#/$prefix}\")\n"
                        "      return 0 ;;\n"
                        "%3"
                        "    *) return 0 ;;\n"
                        "  esac\n"
                        "  local choice\n"
                        "  COMPREPLY=()\n"
                        "  for choice in \"${values[@]}\"; do\n"
                        "    [[ ${choice,,} == \"${value,,}\"* ]] && COMPREPLY+=(\"$prefix$(printf %q \"$choice\")\")\n"
                        "  done\n"
                        "  return 0\n"
                        "}\n"
                        "complete -F _quorvane quorvane\n")
      .arg(keys.join(QLatin1Char(' ')), files.join(QLatin1Char('|')), choices.join(QString()));
}

// QV_VERSION is joined to the surrounding literals at compile time.
QString VersionText() { return QStringLiteral("quorvane " QV_VERSION "\n"); }

// The first matching argument decides, so "--version --help" prints the version. Matching is
// exact, so "--HELP" or "--help=x" is no request.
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
