#pragma once

#include "platform/FileStamp.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace quorvane {

class TRegistryBatch;

// The per-user registry: keys named by backslash-separated paths
// ("Software\Velmora\MongoList\host//instance"), each with named string and
// integer values. Names compare without case and keep theirs. Everything
// lives in one file; every change re-reads it, applies itself and replaces
// the file atomically under a lock file, so two running programs never lose
// each other's writes. The file is readable by its owner only.
class TRegistryStore {
public:
  // $XDG_CONFIG_HOME/Velmora/registry.ini
  static QString DefaultPath();

  explicit TRegistryStore(QString path = DefaultPath());

  const QString &Path() const { return path_; }

  bool KeyExists(const QString &key) const;
  void CreateKey(const QString &key);
  // Deletes the key with its values and every subkey.
  void DeleteKey(const QString &key);
  QStringList SubKeyNames(const QString &key) const;
  QStringList ValueNames(const QString &key) const;

  bool ValueExists(const QString &key, const QString &name) const;
  // Empty when there is no such value or it is not a string.
  std::optional<QString> ReadString(const QString &key, const QString &name) const;
  // Empty when there is no such value or it is not an integer.
  std::optional<int> ReadInteger(const QString &key, const QString &name) const;
  // Booleans are integers, as in the Windows registry.
  std::optional<bool> ReadBool(const QString &key, const QString &name) const;

  void WriteString(const QString &key, const QString &name, const QString &value);
  void WriteInteger(const QString &key, const QString &name, int value);
  void WriteBool(const QString &key, const QString &name, bool value);
  void DeleteValue(const QString &key, const QString &name);

  // Applies every change of the batch in one write of the file; raises
  // "Unable to write to ..." when the file cannot be written.
  void Commit(const TRegistryBatch &batch);
  // Commit for remembered settings, which are a convenience: a registry that
  // cannot be written is skipped silently. False when it was skipped.
  bool CommitOrSkip(const TRegistryBatch &batch) noexcept;

  struct Value {
    QString name;
    bool isInteger = false;
    QString text;
    int number = 0;
  };
  struct Key {
    QString path;
    std::vector<Value> values;
  };

private:
  friend class TRegistryBatch;
  const std::vector<Key> &Load() const;
  void Modify(const std::function<void(std::vector<Key> &)> &change);

  QString path_;
  mutable std::vector<Key> keys_;
  mutable TFileStamp stamp_;
  mutable bool cached_ = false;
};

// Changes to the registry collected first and written together by
// TRegistryStore::Commit, so that saving a whole logon rewrites the file once.
class TRegistryBatch {
public:
  void CreateKey(const QString &key);
  void WriteString(const QString &key, const QString &name, const QString &value);
  void WriteInteger(const QString &key, const QString &name, int value);
  void WriteBool(const QString &key, const QString &name, bool value);
  void DeleteValue(const QString &key, const QString &name);
  bool Empty() const { return changes_.empty(); }

private:
  friend class TRegistryStore;
  std::vector<std::function<void(std::vector<TRegistryStore::Key> &)>> changes_;
};

} // namespace quorvane
