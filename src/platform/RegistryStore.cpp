/*
 * Keeps a registry-like tree of keys and values in one text file. Parse and Serialize convert
 * between the file's "[path]" sections of quoted "name=value" lines and a flat vector of Key
 * records, and the Find, Ensure and Set helpers edit that vector with case-insensitive names.
 * Reads go through Load, which caches the parsed keys against the file's stamp. Every write,
 * whether single or batched, becomes a list of change functions. Modify runs those functions on a
 * freshly loaded copy while holding an exclusive flock on a sibling ".lock" file, then writes the
 * file through ReplaceFile and caches the result. Key paths are stored normalized, with no empty
 * segments.
 */
#include "platform/RegistryStore.h"

#include "platform/Exception.h"
#include "platform/Paths.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace quorvane {

namespace {

using Key = TRegistryStore::Key;
using Value = TRegistryStore::Value;

// "\Software\\Velmora\" → "Software\Velmora"
QString Normalize(const QString &key) {
  QStringList parts = key.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
  return parts.join(QLatin1Char('\\'));
}

bool SameName(const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

Key *FindKey(std::vector<Key> &keys, const QString &path) {
  for (Key &k : keys)
    if (SameName(k.path, path))
      return &k;
  return nullptr;
}

const Key *FindKey(const std::vector<Key> &keys, const QString &path) {
  // The const overload reuses the mutable search, which only reads, and hands the result back as
  // const.
  return FindKey(const_cast<std::vector<Key> &>(keys), path);
}

const Value *FindValue(const std::vector<Key> &keys, const QString &key, const QString &name) {
  // Only the key path is normalized here; the value name is compared as given, without case.
  const Key *k = FindKey(keys, Normalize(key));
  if (k == nullptr)
    return nullptr;
  for (const Value &v : k->values)
    if (SameName(v.name, name))
      return &v;
  return nullptr;
}

// Returns a reference into the vector. push_back can move every Key, so a reference from an
// earlier call must not be kept across a later call that adds a key.
Key &EnsureKey(std::vector<Key> &keys, const QString &path) {
  if (Key *k = FindKey(keys, path))
    return *k;
  keys.push_back(Key{path, {}});
  return keys.back();
}

void SetValue(std::vector<Key> &keys, const QString &key, Value value) {
  Key &k = EnsureKey(keys, Normalize(key));
  for (Value &v : k.values) {
    if (SameName(v.name, value.name)) {
      value.name = v.name; // keeps the spelling it was created with
      v = std::move(value);
      return;
    }
  }
  k.values.push_back(std::move(value));
}

QString Quote(const QString &text) {
  QString out = QStringLiteral("\"");
  for (QChar c : text) {
    // A quote or a backslash gets a backslash in front of it. Newline and carriage return become
    // \n and \r, so that each value stays on one line, because Parse splits the text at newlines.
    // For example, a"b is written as "a\"b".
    if (c == u'"' || c == u'\\')
      out += QLatin1Char('\\');
    if (c == u'\n')
      out += QStringLiteral("\\n");
    else if (c == u'\r')
      out += QStringLiteral("\\r");
    else
      out += c;
  }
  return out + QLatin1Char('"');
}

// Reads a quoted text at pos; pos moves past it.
QString Unquote(const QString &line, qsizetype &pos) {
  QString out;
  ++pos; // opening quote
  while (pos < line.size() && line[pos] != u'"') {
    QChar c = line[pos++];
    if (c == u'\\' && pos < line.size()) {
      c = line[pos++];
      if (c == u'n')
        c = QChar(u'\n');
      else if (c == u'r')
        c = QChar(u'\r');
    }
    out += c;
  }
  // Without a closing quote, pos ends one past the end of the line. Parse's bounds check then
  // treats the line as having no "=".
  ++pos; // closing quote
  return out;
}

QString Serialize(const std::vector<Key> &keys) {
  QString text;
  for (const Key &k : keys) {
    text += QLatin1Char('[') + k.path + QStringLiteral("]\n");
    for (const Value &v : k.values) {
      text += Quote(v.name) + QLatin1Char('=');
      // Integers are written as eight hex digits of their unsigned 32-bit pattern: 255 becomes
      // dword:000000ff and -1 becomes dword:ffffffff.
      text += v.isInteger ? QStringLiteral("dword:%1").arg(static_cast<uint32_t>(v.number), 8, 16, QLatin1Char('0'))
                          : Quote(v.text);
      text += QLatin1Char('\n');
    }
    // A blank line follows each key. Parse ignores any line that starts with neither "[" nor a
    // quote.
    text += QLatin1Char('\n');
  }
  return text;
}

std::vector<Key> Parse(const QString &text) {
  std::vector<Key> keys;
  Key *current = nullptr;
  // Lines before the first header, blank lines and malformed value lines are skipped rather than
  // rejected.
  for (const QString &line : text.split(QLatin1Char('\n'))) {
    if (line.startsWith(QLatin1Char('['))) {
      const qsizetype close = line.lastIndexOf(QLatin1Char(']'));
      // The path runs up to the last "]"; without one, the rest of the line after "[" is taken. A
      // header that repeats an earlier key, in any case, reopens that key through EnsureKey.
      current = &EnsureKey(keys, Normalize(line.mid(1, close < 0 ? -1 : close - 1)));
    } else if (current != nullptr && line.startsWith(QLatin1Char('"'))) {
      qsizetype pos = 0;
      Value v;
      v.name = Unquote(line, pos);
      if (pos >= line.size() || line[pos] != u'=')
        continue;
      ++pos;
      if (line.mid(pos).startsWith(QLatin1String("dword:"))) {
        v.isInteger = true;
        // toUInt reads the hex digits and gives 0 when they are malformed. The cast back to int
        // turns ffffffff into -1.
        v.number = static_cast<int>(line.mid(pos + 6).toUInt(nullptr, 16));
      } else if (pos < line.size() && line[pos] == u'"') {
        v.text = Unquote(line, pos);
      } else {
        continue;
      }
      // Values are appended as they are read, so a name repeated within one section gives two
      // entries, and FindValue returns the first.
      current->values.push_back(std::move(v));
    }
  }
  return keys;
}

// Holds the lock file for the time of one change.
class FileLock {
public:
  explicit FileLock(const QString &path) {
    // O_CREAT makes the lock file on first use with owner-only permissions. flock waits until no
    // other open description of the file holds the lock, whether in this process or another. Held
    // reports only whether the open succeeded.
    fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0)
      ::flock(fd_, LOCK_EX);
  }
  ~FileLock() {
    if (fd_ >= 0)
      ::close(fd_); // releases the lock
  }
  FileLock(const FileLock &) = delete;
  FileLock &operator=(const FileLock &) = delete;
  bool Held() const { return fd_ >= 0; }

private:
  int fd_ = -1;
};

} // namespace

QString TRegistryStore::DefaultPath() { return RoamingAppDataFolder() + QStringLiteral("/Velmora/registry.ini"); }

TRegistryStore::TRegistryStore(QString path) : path_(std::move(path)) {}

// The keys as the file holds them now; parsed again only when the file's
// stamp has changed (every write replaces it, so another program's write
// is always seen).
const std::vector<Key> &TRegistryStore::Load() const {
  // The stamp is taken before the read. If a write lands between the two, the stored stamp is
  // already stale, so the next Load parses again instead of keeping the older data.
  const TFileStamp stamp = StampOf(path_);
  if (cached_ && stamp == stamp_)
    return keys_;
  keys_.clear();
  QFile file(path_);
  // A missing or unreadable file leaves the keys empty, and that empty result is cached against
  // its stamp like any other.
  if (file.open(QIODevice::ReadOnly))
    keys_ = Parse(QString::fromUtf8(file.readAll()));
  stamp_ = stamp;
  cached_ = true;
  return keys_;
}

void TRegistryStore::Modify(const std::function<void(std::vector<Key> &)> &change) {
  // Missing parent folders are made first, so that the lock file beside the registry can be
  // created.
  ForceDirectories(QFileInfo(path_).absolutePath());
  FileLock lock(path_ + QStringLiteral(".lock"));
  if (!lock.Held())
    throw Exception(QStringLiteral("Unable to write to %1").arg(path_));
  // The keys are read again while the lock is held. Changes another program committed before the
  // lock was taken are therefore kept, and this change is applied on top of them.
  std::vector<Key> keys = Load();
  change(keys);
  // The cache is marked stale before writing, so if ReplaceFile throws, the next Load re-reads the
  // file.
  cached_ = false;
  ReplaceFile(path_, Serialize(keys).toUtf8(), true);
  keys_ = std::move(keys);
  // The stamp of the file just written is stored, so the next Load returns keys_ without parsing.
  stamp_ = StampOf(path_);
  cached_ = true;
}

bool TRegistryStore::KeyExists(const QString &key) const {
  const QString path = Normalize(key);
  // Appending the backslash keeps "A\Bc" from counting as a subkey of "A\B". Because keys are
  // stored flat, a key also counts as existing when only a deeper key under it was ever created.
  const QString prefix = path + QLatin1Char('\\');
  for (const Key &k : Load())
    if (SameName(k.path, path) || k.path.startsWith(prefix, Qt::CaseInsensitive))
      return true;
  return false;
}

void TRegistryStore::CreateKey(const QString &key) {
  TRegistryBatch batch;
  batch.CreateKey(key);
  Commit(batch);
}

void TRegistryStore::DeleteKey(const QString &key) {
  const QString path = Normalize(key);
  const QString prefix = path + QLatin1Char('\\');
  Modify([&](std::vector<Key> &keys) {
    // The same path-or-prefix rule as KeyExists removes the key and every deeper key in one pass.
    std::erase_if(
        keys, [&](const Key &k) { return SameName(k.path, path) || k.path.startsWith(prefix, Qt::CaseInsensitive); });
  });
}

QStringList TRegistryStore::SubKeyNames(const QString &key) const {
  const QString prefix = Normalize(key) + QLatin1Char('\\');
  QStringList names;
  for (const Key &k : Load()) {
    if (!k.path.startsWith(prefix, Qt::CaseInsensitive))
      continue;
    // Only the first segment after the prefix is kept. "A\B\C" under "A" yields "B", which is
    // listed once however many deeper keys share it, spelled as it was first met.
    const QString child = k.path.mid(prefix.size()).section(QLatin1Char('\\'), 0, 0);
    const bool known = std::any_of(names.begin(), names.end(), [&](const QString &n) { return SameName(n, child); });
    if (!known)
      names << child;
  }
  return names;
}

QStringList TRegistryStore::ValueNames(const QString &key) const {
  QStringList names;
  const std::vector<Key> &keys = Load();
  if (const Key *k = FindKey(keys, Normalize(key)))
    for (const Value &v : k->values)
      names << v.name;
  return names;
}

bool TRegistryStore::ValueExists(const QString &key, const QString &name) const {
  return FindValue(Load(), key, name) != nullptr;
}

std::optional<QString> TRegistryStore::ReadString(const QString &key, const QString &name) const {
  const std::vector<Key> &keys = Load();
  const Value *v = FindValue(keys, key, name);
  // A value of the other kind reads as absent rather than being converted.
  if (v == nullptr || v->isInteger)
    return std::nullopt;
  return v->text;
}

std::optional<int> TRegistryStore::ReadInteger(const QString &key, const QString &name) const {
  const std::vector<Key> &keys = Load();
  const Value *v = FindValue(keys, key, name);
  if (v == nullptr || !v->isInteger)
    return std::nullopt;
  return v->number;
}

std::optional<bool> TRegistryStore::ReadBool(const QString &key, const QString &name) const {
  const std::optional<int> v = ReadInteger(key, name);
  if (!v)
    return std::nullopt;
  return *v != 0;
}

void TRegistryStore::WriteString(const QString &key, const QString &name, const QString &value) {
  TRegistryBatch batch;
  batch.WriteString(key, name, value);
  Commit(batch);
}

void TRegistryStore::WriteInteger(const QString &key, const QString &name, int value) {
  TRegistryBatch batch;
  batch.WriteInteger(key, name, value);
  Commit(batch);
}

void TRegistryStore::WriteBool(const QString &key, const QString &name, bool value) {
  WriteInteger(key, name, value ? 1 : 0);
}

void TRegistryStore::DeleteValue(const QString &key, const QString &name) {
  TRegistryBatch batch;
  batch.DeleteValue(key, name);
  Commit(batch);
}

void TRegistryStore::Commit(const TRegistryBatch &batch) {
  // An empty batch neither takes the lock nor rewrites the file.
  if (batch.Empty())
    return;
  // The changes run on one loaded copy in the order they were added, so a later write to the same
  // name wins.
  Modify([&](std::vector<Key> &keys) {
    for (const auto &change : batch.changes_)
      change(keys);
  });
}

bool TRegistryStore::CommitOrSkip(const TRegistryBatch &batch) noexcept {
  try {
    Commit(batch);
    return true;
  } catch (const std::exception &) {
    return false;
  }
}

void TRegistryBatch::CreateKey(const QString &key) {
  // Each change captures its arguments by value, so the batch stays valid after the caller's
  // strings are gone. Paths are normalized only when the change runs.
  changes_.emplace_back([key](std::vector<Key> &keys) { EnsureKey(keys, Normalize(key)); });
}

void TRegistryBatch::WriteString(const QString &key, const QString &name, const QString &value) {
  changes_.emplace_back([=](std::vector<Key> &keys) { SetValue(keys, key, Value{name, false, value, 0}); });
}

void TRegistryBatch::WriteInteger(const QString &key, const QString &name, int value) {
  changes_.emplace_back([=](std::vector<Key> &keys) { SetValue(keys, key, Value{name, true, QString(), value}); });
}

void TRegistryBatch::WriteBool(const QString &key, const QString &name, bool value) {
  WriteInteger(key, name, value ? 1 : 0);
}

void TRegistryBatch::DeleteValue(const QString &key, const QString &name) {
  changes_.emplace_back([=](std::vector<Key> &keys) {
    if (Key *k = FindKey(keys, Normalize(key)))
      std::erase_if(k->values, [&](const Value &v) { return SameName(v.name, name); });
  });
}

} // namespace quorvane
