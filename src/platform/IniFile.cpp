/*
 * Reads and writes INI files kept as a vector of raw lines. Refresh rereads the file only when its
 * stamp changes. Find locates a section's header, its end and a key's line. Each read calls
 * Refresh before Find, and each write calls Refresh, edits lines_ and then Save, which writes the
 * whole file in its original line-end format and records the new stamp.
 */
#include "platform/IniFile.h"

#include <QFile>

namespace quorvane {

namespace {

QStringView Trimmed(QStringView s) { return s.trimmed(); }

// "[name]" → name; empty view when the line is not a section header.
bool SectionName(const QString &line, QStringView *name) {
  // A header without "]" takes the rest of the line, so "[abc" names abc.
  const QStringView t = Trimmed(line);
  if (!t.startsWith(QLatin1Char('[')))
    return false;
  qsizetype close = t.indexOf(QLatin1Char(']'));
  if (close < 0)
    close = t.size();
  *name = Trimmed(t.mid(1, close - 1));
  return true;
}

bool KeyOf(const QString &line, QStringView *key) {
  // The key is the text before the first "=". A line such as "=x" has an empty key and counts as
  // no entry.
  const qsizetype eq = line.indexOf(QLatin1Char('='));
  if (eq < 0)
    return false;
  *key = Trimmed(QStringView(line).left(eq));
  return !key->isEmpty();
}

// Only b is trimmed here; callers pass a already trimmed.
bool SameName(QStringView a, const QString &b) { return a.compare(Trimmed(b), Qt::CaseInsensitive) == 0; }

void RefuseLineBreak(const QString &text, const QString &section, const QString &key) {
  if (text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')))
    throw Exception(
        QStringLiteral("Cannot write [%1] %2: an INI value must be one line, and this one holds a line break")
            .arg(section, key));
}

} // namespace

TIniFile::TIniFile(QString fileName, int maxValueLength)
    : fileName_(std::move(fileName)), maxValueLength_(maxValueLength) {}

// Every operation sees the file as it is now: another object or process may
// have written it since. The parsed lines are kept while the file's stamp
// stays the same.
void TIniFile::Refresh() {
  const TFileStamp stamp = StampOf(fileName_);
  // An unchanged stamp means the parsed lines still match the file.
  if (cached_ && stamp == stamp_)
    return;
  // The cache is cleared first, so a failure while reading leaves the next call to read again.
  cached_ = false;
  lines_.clear();
  format_ = TTextFormat{};
  QFile file(fileName_);
  if (file.open(QIODevice::ReadOnly)) {
    // An unreadable file reads as empty.
    const QString text = DecodeTextFile(file.readAll(), &format_);
    // Splitting on "\n" and chopping "\r" handles both line-end styles.
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
      if (line.endsWith(QLatin1Char('\r')))
        line.chop(1);
      lines_.push_back(line.toString());
    }
    if (!lines_.empty() && lines_.back().isEmpty())
      lines_.pop_back(); // the final line break
  }
  stamp_ = stamp;
  cached_ = true;
}

void TIniFile::Save() {
  const QString eol = format_.crlf ? QStringLiteral("\r\n") : QStringLiteral("\n");
  QString text;
  for (const QString &line : lines_)
    text += line + eol;
  // Written back in the file's own encoding, so that the program that made
  // it reads it as before.
  const QByteArray bytes = EncodeTextFile(text, format_);
  // The lines now differ from the file until it is written; read it again
  // should writing fail.
  cached_ = false;
  ReplaceFile(fileName_, bytes, ownerOnly_);
  // The stamp of the file just written is recorded, so the next Refresh does not reread this
  // object's own write.
  stamp_ = StampOf(fileName_);
  cached_ = true;
}

// Only the first matching section is searched. Its end is the next header line or the end of the
// file. Only the first matching key inside it counts, and a null key skips the key search.
TIniFile::Found TIniFile::Find(const QString &section, const QString &key) const {
  Found found;
  const int count = static_cast<int>(lines_.size());
  for (int i = 0; i < count; ++i) {
    QStringView name;
    if (SectionName(lines_[static_cast<size_t>(i)], &name) && SameName(name, section)) {
      found.header = i;
      break;
    }
  }
  if (found.header < 0)
    return found;
  found.end = count;
  for (int i = found.header + 1; i < count; ++i) {
    QStringView name;
    if (SectionName(lines_[static_cast<size_t>(i)], &name)) {
      found.end = i;
      break;
    }
    QStringView k;
    if (found.key < 0 && !key.isNull() && KeyOf(lines_[static_cast<size_t>(i)], &k) && SameName(k, key))
      found.key = i;
  }
  return found;
}

const QString *TIniFile::RawValue(const QString &section, const QString &key) {
  Refresh();
  const Found found = Find(section, key);
  // The pointer is into lines_ and holds only until the next Refresh or edit.
  return found.key < 0 ? nullptr : &lines_[static_cast<size_t>(found.key)];
}

QString TIniFile::ReadRawString(const QString &section, const QString &key, const QString &defaultValue) {
  const QString *line = RawValue(section, key);
  if (line == nullptr)
    return defaultValue;
  // The found line always holds "=", because Find matched it through KeyOf.
  return Limited(QStringView(*line).mid(line->indexOf(QLatin1Char('=')) + 1), section, key);
}

QString TIniFile::Limited(QStringView value, const QString &section, const QString &key) const {
  if (refuseLongValues_ && value.size() > maxValueLength_)
    throw Exception(QStringLiteral("The value of %1 in [%2] of %3 is longer than %4 characters")
                        .arg(key, section, fileName_)
                        .arg(maxValueLength_));
  // Without refusal, a longer value is cut to maxValueLength_ characters.
  return value.left(maxValueLength_).toString();
}

QString TIniFile::ReadString(const QString &section, const QString &key, const QString &defaultValue) {
  const QString *line = RawValue(section, key);
  if (line == nullptr)
    return defaultValue;
  QStringView value = Trimmed(QStringView(*line).mid(line->indexOf(QLatin1Char('=')) + 1));
  // Only one pair of matching quotes is removed. For example, "a b" in double quotes becomes a b,
  // while a value opened with " and closed with ' is kept as it stands.
  if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
    value = value.mid(1, value.size() - 2);
  return Limited(value, section, key);
}

int TIniFile::ReadInteger(const QString &section, const QString &key, int defaultValue) {
  const QString text = ReadString(section, key);
  bool ok = false;
  int value;
  // Hex is read unsigned and then cast, so 0xFFFFFFFF gives -1.
  if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
    value = static_cast<int>(text.mid(2).toUInt(&ok, 16));
  else
    value = text.toInt(&ok, 10);
  return ok ? value : defaultValue;
}

bool TIniFile::ReadBool(const QString &section, const QString &key, bool defaultValue) {
  // The default goes in as 1 or 0, so a text that is not an integer returns it unchanged.
  return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

QStringList TIniFile::ReadSections() {
  Refresh();
  QStringList names;
  for (const QString &line : lines_) {
    QStringView name;
    if (SectionName(line, &name))
      names << name.toString();
  }
  return names;
}

QStringList TIniFile::ReadSection(const QString &section) {
  Refresh();
  QStringList keys;
  const Found found = Find(section, QString());
  for (int i = found.header + 1; found.header >= 0 && i < found.end; ++i) {
    QStringView key;
    if (KeyOf(lines_[static_cast<size_t>(i)], &key))
      keys << key.toString();
  }
  return keys;
}

bool TIniFile::SectionExists(const QString &section) {
  Refresh();
  return Find(section, QString()).header >= 0;
}

bool TIniFile::ValueExists(const QString &section, const QString &key) { return RawValue(section, key) != nullptr; }

void TIniFile::WriteString(const QString &section, const QString &key, const QString &value) {
  // The section and key are checked too, since a line break in either would break the file's line
  // structure.
  RefuseLineBreak(section + key, section, key);
  RefuseLineBreak(value, section, key);
  // The result is discarded; this call only raises when long values are refused.
  Limited(value, section, key);
  Refresh();
  const Found found = Find(section, key);
  if (found.key >= 0) {
    QString &line = lines_[static_cast<size_t>(found.key)];
    // The key keeps its spelling from the file; only the value is replaced.
    line = line.left(line.indexOf(QLatin1Char('='))).trimmed() + QLatin1Char('=') + value;
  } else if (found.header >= 0) {
    // After the last entry of the section, before blank lines and comments that close it.
    int at = found.end;
    // Steps back over non-key lines. For example, with a header at 0 followed by "a=1", "; note"
    // and a blank line, end is 4, and the new key is inserted at 2.
    while (at > found.header + 1) {
      QStringView k;
      if (KeyOf(lines_[static_cast<size_t>(at - 1)], &k))
        break;
      --at;
    }
    lines_.insert(lines_.begin() + at, key + QLatin1Char('=') + value);
  } else {
    // A new section is appended at the end of the file.
    lines_.push_back(QLatin1Char('[') + section + QLatin1Char(']'));
    lines_.push_back(key + QLatin1Char('=') + value);
  }
  Save();
}

void TIniFile::WriteInteger(const QString &section, const QString &key, int value) {
  WriteString(section, key, QString::number(value));
}

void TIniFile::WriteBool(const QString &section, const QString &key, bool value) {
  WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TIniFile::DeleteKey(const QString &section, const QString &key) {
  Refresh();
  const Found found = Find(section, key);
  if (found.key < 0)
    return;
  lines_.erase(lines_.begin() + found.key);
  Save();
}

void TIniFile::EraseSection(const QString &section) {
  Refresh();
  const Found found = Find(section, QString());
  if (found.header < 0)
    return;
  // Everything up to the next header is removed, including trailing comments and blank lines.
  lines_.erase(lines_.begin() + found.header, lines_.begin() + found.end);
  Save();
}

void TIniFile::RestrictToOwner() {
  ownerOnly_ = true;
  // The existing file is restricted now; later saves pass ownerOnly_ to ReplaceFile.
  if (QFile::exists(fileName_) && !QFile::setPermissions(fileName_, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
    throw Exception(QStringLiteral("Unable to make %1 readable by its owner only").arg(fileName_));
}

void RewriteAsUtf8(const QString &fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly))
    return;
  const QByteArray bytes = file.readAll();
  file.close();
  TTextFormat format;
  const QString text = DecodeTextFile(bytes, &format);
  if (format.encoding == TTextFormat::Encoding::Utf8)
    return;
  // The rewritten file is owner-only when neither group nor others may read the current one.
  const bool ownerOnly = !(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther));
  ReplaceFile(fileName, text.toUtf8(), ownerOnly);
}

} // namespace quorvane
