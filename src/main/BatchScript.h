#pragma once

#include <QString>
#include <QStringList>

namespace quorvane {

class TLogonOption;

// What an unattended run of a session needs: the session file, the log file
// and the shell script that starts the run, with the two logons that go into
// the session file (so that the script holds no password).
class TBatchOptions {
public:
  QString KeyName = QStringLiteral("session");
  QString SessionFile;
  QString LogFile;
  QString BatchFile;
  QString ErrorText;
  QString Executable;                        // the program the script starts; empty: this one
  TLogonOption *SourceLogonOption = nullptr; // not owned; optional
  TLogonOption *DestLogonOption = nullptr;   // not owned; optional

  // The log and script names of a session file: its final extension
  // replaced by ".log" and ".sh".
  void NamesFor(const QString &sessionFile);
  // False with ErrorText set: a logon's own check first, then "Please enter
  // sessoin file name.", "Please enter log file name.", "Please enter batch
  // file name.".
  bool Validate();
  // The logons go into the session file's [SourceDB] and [TargetDB]
  // (passwords encrypted, the file readable by its owner only), then the
  // script is written (mode 0755). Raises when a file cannot be written.
  void Write();
  // The crontab line that runs the script every night at 02:00.
  QString CrontabLine() const;

  // "#!/bin/sh", then the executable with session= and logfile=, each
  // single-quoted, LF line ends.
  static QString ScriptText(const QString &executable, const QString &sessionFile, const QString &logFile);
  // A word for the shell: in single quotes, a quote written as '\''.
  static QString ShellQuoted(const QString &text);
  // A logon's command-line keys as shown: the value of the first key
  // ending in "password" becomes '******', whatever it held.
  static QString MaskPassword(const QString &cmdLine);
};

// The user's crontab, through the crontab program ("crontab -l" to read,
// "crontab -" to replace it). The program is $QUORVANE_CRONTAB when set (a
// test's own), else "crontab" on the PATH.
class TCrontab {
public:
  // The lines of the table; none when the user has no crontab yet. Raises
  // when the program cannot be run.
  QStringList Lines() const;
  // Adds the line unless it is there already; false when it was.
  bool Install(const QString &line);
  // Takes every copy of the line out; false when there was none.
  bool Remove(const QString &line);
  static QString Program();

private:
  void Write(const QStringList &lines);
};

} // namespace quorvane
