#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace quorvane::test {

// A temporary folder removed with the object, with helpers to read files in it.
class TempDir {
public:
  TempDir();
  QString Path() const { return dir_.path(); }
  QString FilePath(const QString &name) const { return dir_.filePath(name); }
  QByteArray ReadFile(const QString &name) const;
  // Replaces the file at once (written beside it, then renamed), so that a
  // server reading it never sees half of it.
  void WriteFile(const QString &name, const QByteArray &content) const;

private:
  QTemporaryDir dir_;
};

// Sets an environment variable for the lifetime of the object, then restores it.
class ScopedEnv {
public:
  ScopedEnv(const char *name, const QByteArray &value);
  ScopedEnv(const ScopedEnv &) = delete;
  ScopedEnv &operator=(const ScopedEnv &) = delete;
  ~ScopedEnv();

private:
  const char *name_;
  bool hadValue_;
  QByteArray oldValue_;
};

} // namespace quorvane::test
