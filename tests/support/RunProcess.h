#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace quorvane::test {

// How a program run ended: its exit status (-2 when it crashed) and output.
struct Outcome {
  int status = -1;
  QString out;
  QString err;
};

// Runs a program to its end (at most two minutes) with an environment and,
// when given, a working folder.
inline Outcome RunProcess(const QString &program, const QStringList &arguments, const QProcessEnvironment &env,
                          const QString &workingDirectory = QString()) {
  QProcess process;
  process.setProcessEnvironment(env);
  if (!workingDirectory.isEmpty())
    process.setWorkingDirectory(workingDirectory);
  process.start(program, arguments);
  Outcome outcome;
  if (!process.waitForFinished(120000)) {
    process.kill();
    process.waitForFinished();
    ADD_FAILURE() << "the program did not finish";
    return outcome;
  }
  outcome.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
  outcome.out = QString::fromUtf8(process.readAllStandardOutput());
  outcome.err = QString::fromUtf8(process.readAllStandardError());
  return outcome;
}

} // namespace quorvane::test
