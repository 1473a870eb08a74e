#pragma once

#include "platform/Exception.h"
#include "platform/FileStamp.h"
#include "platform/TextCodec.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace quorvane {

// An INI file read and written the way the Windows private-profile functions
// do: sections and keys compared without case, the first match wins, values
// trimmed with one pair of enclosing quotes removed; a write updates the key
// in place (a new key goes after the last entry of its section, a new section
// at the end) and keeps everything else in the file. Every write goes to disk
// at once; every read sees what the file holds now (the parsed file is kept
// while its stamp does not change). Files are written back as
// UTF-8 (keeping a UTF-8 byte order mark) with the line ends they had.
class TIniFile {
public:
  static constexpr int DefaultMaxValueLength = 2047;

  explicit TIniFile(QString fileName, int maxValueLength = DefaultMaxValueLength);
  virtual ~TIniFile() = default;

  const QString &FileName() const { return fileName_; }

  QString ReadString(const QString &section, const QString &key, const QString &defaultValue = QString());
  // The value exactly as it stands after "=", for values (passwords) that
  // trimming would change.
  QString ReadRawString(const QString &section, const QString &key, const QString &defaultValue = QString());
  // Decimal, or hexadecimal after "0x"; anything else gives the default.
  int ReadInteger(const QString &section, const QString &key, int defaultValue);
  // Any integer but 0 is true; anything that is not an integer gives the default.
  bool ReadBool(const QString &section, const QString &key, bool defaultValue);

  QStringList ReadSections();
  QStringList ReadSection(const QString &section); // the keys, in file order
  bool SectionExists(const QString &section);
  bool ValueExists(const QString &section, const QString &key);

  // A value holding a line break is refused: an INI value is one line.
  void WriteString(const QString &section, const QString &key, const QString &value);
  void WriteInteger(const QString &section, const QString &key, int value);
  void WriteBool(const QString &section, const QString &key, bool value); // "1" or "0"
  void DeleteKey(const QString &section, const QString &key);
  void EraseSection(const QString &section);

  // From now on the file is readable and writable by its owner only (it is
  // about to hold a password).
  void RestrictToOwner();

private:
  struct Found {
    int header = -1; // line of the section header
    int end = -1;    // first line after the section
    int key = -1;    // line of the key, or -1
  };

  void Refresh();
  void Save();
  Found Find(const QString &section, const QString &key) const;
  const QString *RawValue(const QString &section, const QString &key);

  QString fileName_;
  int maxValueLength_;
  // Longer values are refused (on reading and writing) instead of cut.
  bool refuseLongValues_ = false;

protected:
  void RefuseLongValues() { refuseLongValues_ = true; }
  // The value, or a refusal when it is too long to be kept whole.
  QString Limited(QStringView value, const QString &section, const QString &key) const;
  bool ownerOnly_ = false;
  std::vector<QString> lines_;
  TTextFormat format_;
  TFileStamp stamp_; // of the file the lines were read from or written to
  bool cached_ = false;
};

// Writes a text file again as UTF-8 without a byte order mark, when it is in
// another encoding (a file just made by several INI writers, which would
// otherwise take a Windows program's encoding for its ASCII start).
void RewriteAsUtf8(const QString &fileName);

} // namespace quorvane
