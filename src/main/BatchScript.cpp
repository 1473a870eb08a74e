/*
 * Writes a session's logons and a shell script that runs the program on that session, masks a
 * password in a command line, and edits the user's crontab. NamesFor derives the log and script
 * names from the session file; Validate checks the logons and names before Write puts both logons
 * into the session file, writes the script and makes it executable. TCrontab reads the table with
 * "crontab -l" and hands the whole table back with "crontab -", so Install and Remove each read,
 * change and rewrite every line.
 */
#include "main/BatchScript.h"

#include "app/LogonOption.h"
#include "platform/Exception.h"
#include "platform/FileStamp.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <algorithm>

namespace quorvane {

namespace {

QString WithExtension(const QString &file, const QString &extension) {
  const QFileInfo info(file);
  const QString suffix = info.suffix();
  // QFileInfo::suffix is what follows the last dot: "run.v2.ini" gives "run.v2.log", and "run"
  // gives "run.log".
  return (suffix.isEmpty() ? file : file.left(file.size() - suffix.size() - 1)) + extension;
}

} // namespace

void TBatchOptions::NamesFor(const QString &sessionFile) {
  SessionFile = sessionFile;
  LogFile = WithExtension(sessionFile, QStringLiteral(".log"));
  BatchFile = WithExtension(sessionFile, QStringLiteral(".sh"));
}

bool TBatchOptions::Validate() {
  ErrorText.clear();
  // Logons are checked first and null ones skipped; the first invalid one's text is the error.
  for (TLogonOption *option : {SourceLogonOption, DestLogonOption})
    if (option && !option->IsValid()) {
      ErrorText = option->ErrorText;
      return false;
    }
  if (SessionFile.trimmed().isEmpty())
    ErrorText = QStringLiteral("Please enter sessoin file name.");
  else if (LogFile.trimmed().isEmpty())
    ErrorText = QStringLiteral("Please enter log file name.");
  else if (BatchFile.trimmed().isEmpty())
    ErrorText = QStringLiteral("Please enter batch file name.");
  // Only the first empty name is reported.
  return ErrorText.isEmpty();
}

QString TBatchOptions::ShellQuoted(const QString &text) { return quorvane::ShellQuoted(text); }

QString TBatchOptions::ScriptText(const QString &executable, const QString &sessionFile, const QString &logFile) {
  // Each path is quoted so blanks and quotes in it survive the shell.
  return QStringLiteral("#!/bin/sh\n") + ShellQuoted(executable) + QStringLiteral(" session=") +
         ShellQuoted(sessionFile) + QStringLiteral(" logfile=") + ShellQuoted(logFile) + QLatin1Char('\n');
}

void TBatchOptions::Write() {
  // Absolute paths keep the script from depending on the directory it is started from.
  const QString session = QFileInfo(SessionFile).absoluteFilePath();
  if (SourceLogonOption)
    SourceLogonOption->SaveToIni(session, QStringLiteral("SourceDB"));
  if (DestLogonOption)
    DestLogonOption->SaveToIni(session, QStringLiteral("TargetDB"));
  // Executable first, then ExecutablePath(), then the running program's own path.
  QString executable = Executable.isEmpty() ? ExecutablePath() : Executable;
  if (executable.isEmpty())
    executable = QCoreApplication::applicationFilePath();
  const QString script = QFileInfo(BatchFile).absoluteFilePath();
  ReplaceFile(script, ScriptText(executable, session, QFileInfo(LogFile).absoluteFilePath()).toUtf8(), false);
  // The script is already written when a permission failure raises.
  if (!QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                         QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                         QFileDevice::ExeOther))
    throw Exception(QStringLiteral("Cannot make %1 executable").arg(script));
}

QString TBatchOptions::MaskPassword(const QString &cmdLine) {
  // A key of its own ("mongo_password="), not the text of another value.
  static const QRegularExpression key(QStringLiteral("(?:^| )[A-Za-z_]*password="));
  const QRegularExpressionMatch match = key.match(cmdLine);
  if (!match.hasMatch())
    return cmdLine;
  const qsizetype start = match.capturedEnd();
  // One shell word: quoted runs and backslashed characters up to a blank.
  qsizetype end = start;
  while (end < cmdLine.size() && cmdLine[end] != QLatin1Char(' ')) {
    if (cmdLine[end] == QLatin1Char('\'')) {
      const qsizetype close = cmdLine.indexOf(QLatin1Char('\''), end + 1);
      // An unclosed quote runs to the end of the line.
      end = close < 0 ? cmdLine.size() : close + 1;
    } else {
      end += cmdLine[end] == QLatin1Char('\\') ? 2 : 1;
    }
  }
  // A backslash as the last character steps past the end, which std::min bounds.
  return cmdLine.left(start) + QStringLiteral("'******'") + cmdLine.mid(std::min(end, cmdLine.size()));
}

QString TBatchOptions::CrontabLine() const {
  // Runs the script daily at 02:00.
  return QStringLiteral("0 2 * * * ") + ShellQuoted(QFileInfo(BatchFile).absoluteFilePath());
}

QString TCrontab::Program() {
  // QUORVANE_CRONTAB, when set, names the program run in place of "crontab".
  const QString own = QProcessEnvironment::systemEnvironment().value(QStringLiteral("QUORVANE_CRONTAB"));
  return own.isEmpty() ? QStringLiteral("crontab") : own;
}

QStringList TCrontab::Lines() const {
  QProcess crontab;
  crontab.start(Program(), {QStringLiteral("-l")});
  // Waiting more than 30 seconds, or the program crashing, raises.
  if (!crontab.waitForFinished(30000) || crontab.exitStatus() != QProcess::NormalExit)
    throw Exception(QStringLiteral("Cannot run \"%1 -l\": %2").arg(Program(), crontab.errorString()));
  const QString out = QString::fromLocal8Bit(crontab.readAllStandardOutput());
  if (crontab.exitCode() != 0) {
    // "no crontab for <user>" is an empty table; anything else is an error.
    const QString error = QString::fromLocal8Bit(crontab.readAllStandardError()).trimmed();
    if (error.contains(QLatin1String("no crontab")))
      return {};
    throw Exception(QStringLiteral("\"%1 -l\" failed: %2").arg(Program(), error));
  }
  QStringList lines = out.split(QLatin1Char('\n'));
  // The final newline leaves an empty last element, dropped so that Write adds no blank line.
  if (!lines.isEmpty() && lines.last().isEmpty())
    lines.removeLast();
  return lines;
}

void TCrontab::Write(const QStringList &lines) {
  QProcess crontab;
  crontab.start(Program(), {QStringLiteral("-")});
  if (!crontab.waitForStarted(30000))
    throw Exception(QStringLiteral("Cannot run \"%1 -\": %2").arg(Program(), crontab.errorString()));
  // An empty list writes nothing, leaving crontab an empty table.
  if (!lines.isEmpty())
    crontab.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toLocal8Bit());
  // Closing the input lets crontab see its end and finish.
  crontab.closeWriteChannel();
  if (!crontab.waitForFinished(30000) || crontab.exitStatus() != QProcess::NormalExit || crontab.exitCode() != 0)
    throw Exception(QStringLiteral("\"%1 -\" failed: %2")
                        .arg(Program(), QString::fromLocal8Bit(crontab.readAllStandardError()).trimmed()));
}

bool TCrontab::Install(const QString &line) {
  QStringList lines = Lines();
  // Lines are compared whole and exactly, so an installed line is never added twice.
  if (lines.contains(line))
    return false;
  lines << line;
  Write(lines);
  return true;
}

bool TCrontab::Remove(const QString &line) {
  QStringList lines = Lines();
  // removeAll takes every copy of the line; none found leaves the table untouched.
  if (lines.removeAll(line) == 0)
    return false;
  Write(lines);
  return true;
}

} // namespace quorvane
