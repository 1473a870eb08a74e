/*
 * Gives tests a throwaway folder with whole-file reads and replacement by name, and ScopedEnv,
 * which records a variable's earlier state when built and restores it when destroyed.
 */
#include "support/TempDir.h"

#include <QFile>
#include <QSaveFile>

namespace quorvane::test {

TempDir::TempDir() : dir_(QDir::tempPath() + QStringLiteral("/quorvane-test-XXXXXX")) {}

QByteArray TempDir::ReadFile(const QString &name) const {
  QFile file(FilePath(name));
  // A file that is missing or cannot be opened reads as empty bytes.
  if (!file.open(QIODevice::ReadOnly))
    return {};
  return file.readAll();
}

void TempDir::WriteFile(const QString &name, const QByteArray &content) const {
  QSaveFile file(FilePath(name));
  if (file.open(QIODevice::WriteOnly)) {
    file.write(content);
    file.commit();
  }
}

ScopedEnv::ScopedEnv(const char *name, const QByteArray &value)
    : name_(name), hadValue_(qEnvironmentVariableIsSet(name)), oldValue_(qgetenv(name)) {
  qputenv(name, value);
}

ScopedEnv::~ScopedEnv() {
  // A variable that was unset before is unset again, not left set to an empty value.
  if (hadValue_)
    qputenv(name_, oldValue_);
  else
    qunsetenv(name_);
}

} // namespace quorvane::test
