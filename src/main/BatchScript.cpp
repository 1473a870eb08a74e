#include "main/BatchScript.h"

#include "app/LogonOption.h"
#include "platform/Exception.h"
#include "platform/FileStamp.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace quorvane {

namespace {

QString WithExtension(const QString &file, const QString &extension) {
  const QFileInfo info(file);
  const QString suffix = info.suffix();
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
  return ErrorText.isEmpty();
}

QString TBatchOptions::ShellQuoted(const QString &text) { return quorvane::ShellQuoted(text); }

QString TBatchOptions::ScriptText(const QString &executable, const QString &sessionFile, const QString &logFile) {
  return QStringLiteral("#!/bin/sh\n") + ShellQuoted(executable) + QStringLiteral(" session=") +
         ShellQuoted(sessionFile) + QStringLiteral(" logfile=") + ShellQuoted(logFile) + QLatin1Char('\n');
}

void TBatchOptions::Write() {
  const QString session = QFileInfo(SessionFile).absoluteFilePath();
  if (SourceLogonOption)
    SourceLogonOption->SaveToIni(session, QStringLiteral("SourceDB"));
  if (DestLogonOption)
    DestLogonOption->SaveToIni(session, QStringLiteral("TargetDB"));
  QString executable = Executable.isEmpty() ? ExecutablePath() : Executable;
  if (executable.isEmpty())
    executable = QCoreApplication::applicationFilePath();
  const QString script = QFileInfo(BatchFile).absoluteFilePath();
  ReplaceFile(script, ScriptText(executable, session, QFileInfo(LogFile).absoluteFilePath()).toUtf8(), false);
  if (!QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                         QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                         QFileDevice::ExeOther))
    throw Exception(QStringLiteral("Cannot make %1 executable").arg(script));
}

QString TBatchOptions::CrontabLine() const {
  return QStringLiteral("0 2 * * * ") + ShellQuoted(QFileInfo(BatchFile).absoluteFilePath());
}

} // namespace quorvane
