/*
 * Tests TIniFile against real files that the fixture writes into a temporary directory and reads
 * back byte for byte. The tests cover how values are found, parsed, written in place, encoded and
 * protected, plus the long values that TMyIniFile returns.
 */
#include "platform/IniFile.h"

#include "platform/MyIniFile.h"
#include "platform/TextCodec.h"
#include "support/CaughtMessage.h"
#include "support/TempDir.h"

#include <QFile>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace quorvane {
namespace {

using test::CaughtMessage;

class IniFileTest : public testing::Test {
protected:
  // Creates or truncates the file, named test.ini by default, so a loop calling it reuses one path
  // and each case starts from its own bytes.
  QString Write(const QByteArray &bytes, const QString &name = QStringLiteral("test.ini")) {
    const QString path = dir_.Path() + QLatin1Char('/') + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }
  static QByteArray Contents(const QString &path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
  }
  test::TempDir dir_;
};

// The rules the cases pin down: section and key names match in any case, values are trimmed, a
// matching pair of double or single quotes is stripped while an unclosed one is kept, only the
// first '=' splits, the first of two equal keys wins, a key before the first section does not show
// up, and a second section whose trimmed name repeats an earlier one is not searched.
TEST_F(IniFileTest, ReadsLikeThePrivateProfileFunctions) {
  const QString path = Write("; a comment\r\n"
                             "top=ignored\r\n"
                             "[Convert]\r\n"
                             "  Name  =  value with blanks  \r\n"
                             "name=second wins nothing\r\n"
                             "Quoted=\"  kept inside  \"\r\n"
                             "Single='x'\r\n"
                             "Half=\"open\r\n"
                             "Empty=\r\n"
                             "Equals=a=b\r\n"
                             "no equals sign\r\n"
                             "[ convert ]\r\n"
                             "Late=in the second section of that name\r\n"
                             "[Other]\r\n"
                             "Name=other\r\n");
  TIniFile ini(path);
  struct Case {
    const char *section;
    const char *key;
    const char *value;
  } cases[] = {
      {"Convert", "Name", "value with blanks"},
      {"CONVERT", "NAME", "value with blanks"},
      {"Convert", "Quoted", "  kept inside  "},
      {"Convert", "Single", "x"},
      {"Convert", "Half", "\"open"},
      {"Convert", "Empty", ""},
      {"Convert", "Equals", "a=b"},
      {"Convert", "Late", "<default>"},
      {"Convert", "top", "<default>"},
      {"Other", "name", "other"},
      {"Missing", "Name", "<default>"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ini.ReadString(c.section, c.key, "<default>"), QString::fromUtf8(c.value)) << c.section << c.key;
  EXPECT_EQ(ini.ReadRawString("Convert", "Name"), QStringLiteral("  value with blanks  "));
  // The section list keeps the duplicate with its own spelling, trimmed to "convert", and
  // ReadSection of that name returns the first section's keys, both spellings of Name included.
  EXPECT_EQ(ini.ReadSections(), QStringList({"Convert", "convert", "Other"}));
  EXPECT_EQ(ini.ReadSection("convert"), QStringList({"Name", "name", "Quoted", "Single", "Half", "Empty", "Equals"}));
  EXPECT_TRUE(ini.SectionExists("OTHER"));
  EXPECT_TRUE(ini.ValueExists("Convert", "empty"));
  // Late lives only in the second "convert" section, so it counts as absent.
  EXPECT_FALSE(ini.ValueExists("Convert", "Late"));
}

// ReadInteger takes a 0x prefix as hex and falls back to the default for a word; ReadBool reads 2
// as true and 0 as false.
TEST_F(IniFileTest, ReadsNumbersAndBooleansLeniently) {
  const QString path = Write("[S]\nDec=42\nHex=0x1F\nNeg=-7\nWord=true\nTwo=2\nZero=0\n");
  TIniFile ini(path);
  EXPECT_EQ(ini.ReadInteger("S", "Dec", 0), 42);
  EXPECT_EQ(ini.ReadInteger("S", "Hex", 0), 31);
  EXPECT_EQ(ini.ReadInteger("S", "Neg", 0), -7);
  EXPECT_EQ(ini.ReadInteger("S", "Word", 5), 5);
  EXPECT_EQ(ini.ReadInteger("S", "Missing", 5), 5);
  EXPECT_TRUE(ini.ReadBool("S", "Two", false));
  EXPECT_FALSE(ini.ReadBool("S", "Zero", true));
  EXPECT_TRUE(ini.ReadBool("S", "Word", true));
}

TEST_F(IniFileTest, ReadsFilesMadeOnWindowsAndWritesThemBackInTheirEncoding) {
  // The bytes built from this text leave out its terminating zero by taking one char16_t off the
  // size.
  static const char16_t Utf16Text[] = u"[S]\r\nV=caf\u00e9 \u20ac \u201cq\u201d\r\n";
  using enum TTextFormat::Encoding;
  struct Case {
    const char *name;
    QByteArray bytes;
    TTextFormat::Encoding kept;    // after writing a value that Windows-1252 has
    TTextFormat::Encoding widened; // after writing one that it has not
  } cases[] = {
      {"Windows-1252", QByteArray("[S]\r\nV=caf\xE9 \x80 \x93q\x94\r\n"), Windows1252, Utf16LE},
      {"ASCII, as Windows writes it too", QByteArray("[S]\r\nV=plain\r\n"), Windows1252, Utf16LE},
      {"UTF-8", QByteArray("[S]\nV=caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D\n"), Utf8, Utf8},
      {"UTF-8 with BOM", QByteArray("\xEF\xBB\xBF[S]\r\nV=caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D\r\n"),
       Utf8Bom, Utf8Bom},
      {"UTF-16LE with BOM",
       QByteArray("\xFF\xFE", 2) +
           QByteArray(reinterpret_cast<const char *>(Utf16Text), sizeof Utf16Text - sizeof(char16_t)),
       Utf16LE, Utf16LE},
  };
  // An ASCII file is taken as Windows-1252 and, like a Windows-1252 file, turns into UTF-16LE only
  // once a value it cannot hold is written; UTF-8 files stay UTF-8, with or without BOM.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = Write(c.bytes);
    TIniFile ini(path);
    const QString value = ini.ReadString("S", "V");
    // Only the cases holding the accented sample compare the value here; the ASCII case's value is
    // checked by the rereads at the end.
    if (c.bytes.contains("caf")) {
      EXPECT_EQ(value, QString::fromUtf8("café € “q”"));
    }
    // Written back in the file's encoding, with the line ends the file had.
    ini.WriteString("S", "W", QStringLiteral("ü"));
    TTextFormat format;
    QString text = DecodeTextFile(Contents(path), &format);
    EXPECT_EQ(format.encoding, c.kept);
    // A UTF-16LE file holds CR LF as "\r\0\n\0", so the three-byte pattern finds its line ends
    // too.
    const bool crlf = c.bytes.contains("\r\n") || c.bytes.contains(QByteArray("\r\0\n", 3));
    EXPECT_TRUE(text.contains(crlf ? "\r\nW=ü\r\n" : "\nW=ü\n")) << text.toStdString();
    ini.WriteString("S", "X", QString::fromUtf8("東京"));
    text = DecodeTextFile(Contents(path), &format);
    EXPECT_EQ(format.encoding, c.widened);
    // A new reader on the rewritten file shows all three values survive the change of encoding.
    TIniFile again(path);
    EXPECT_EQ(again.ReadString("S", "V"), value);
    EXPECT_EQ(again.ReadString("S", "W"), QStringLiteral("ü"));
    EXPECT_EQ(again.ReadString("S", "X"), QString::fromUtf8("東京"));
  }
}

// Expected result: the existing key keeps its spelling Name and only its value changes, a new key
// goes after the section's last key but before the blank line and the comment that lead into the
// next section, and a new section is appended at the end; WriteBool stores true as 1.
TEST_F(IniFileTest, WritesInPlaceAndKeepsTheRest) {
  const QString path = Write("; saved by hand\r\n"
                             "[Convert]\r\n"
                             "Name=old\r\n"
                             "Unknown=kept\r\n"
                             "\r\n"
                             "; about the next section\r\n"
                             "[SourceDB]\r\n"
                             "Host=db1\r\n");
  TIniFile ini(path);
  ini.WriteString("convert", "NAME", "new");
  ini.WriteString("Convert", "Added", "1");
  ini.WriteInteger("TargetDB", "Port", 1433);
  ini.WriteBool("SourceDB", "UseSSH", true);
  EXPECT_EQ(Contents(path), QByteArray("; saved by hand\r\n"
                                       "[Convert]\r\n"
                                       "Name=new\r\n"
                                       "Unknown=kept\r\n"
                                       "Added=1\r\n"
                                       "\r\n"
                                       "; about the next section\r\n"
                                       "[SourceDB]\r\n"
                                       "Host=db1\r\n"
                                       "UseSSH=1\r\n"
                                       "[TargetDB]\r\n"
                                       "Port=1433\r\n"));
  // Key and section names match in any case when deleting too.
  ini.DeleteKey("Convert", "unknown");
  ini.EraseSection("sourcedb");
  EXPECT_EQ(ini.ReadSections(), QStringList({"Convert", "TargetDB"}));
  EXPECT_FALSE(ini.ValueExists("Convert", "Unknown"));

  // A new file is UTF-8 with CRLF.
  TIniFile fresh(dir_.Path() + QStringLiteral("/new.ini"));
  fresh.WriteString("S", "K", QString::fromUtf8("é"));
  EXPECT_EQ(Contents(fresh.FileName()), QByteArray("[S]\r\nK=\xC3\xA9\r\n"));
}

TEST_F(IniFileTest, RefusesLineBreaksAndKeepsPasswordFilesPrivate) {
  TIniFile ini(dir_.Path() + QStringLiteral("/s.ini"));
  // A value with a line break is refused before anything is written, so the file is not even
  // created.
  EXPECT_EQ(CaughtMessage([&] { ini.WriteString("S", "Query", "a\nb"); }),
            QStringLiteral("Cannot write [S] Query: an INI value must be one line, and this one holds a line break"));
  EXPECT_FALSE(QFile::exists(ini.FileName()));
  ini.WriteString("S", "Plain", "x");
  // The restriction is checked after a later write, so rewriting the file must keep mode 0600;
  // masking with 0777 leaves only the permission bits.
  ini.RestrictToOwner();
  ini.WriteString("S", "Password", "ABCDEF");
  struct stat info {};
  ASSERT_EQ(stat(QFile::encodeName(ini.FileName()).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(IniFileTest, SessionReaderTakesLongValues) {
  const QString longValue(300000, QLatin1Char('q'));
  const QString path = Write("[S]\r\nV=" + longValue.toLatin1() + "\r\n");
  // TIniFile cuts the value at DefaultMaxValueLength, while TMyIniFile returns all 300000
  // characters.
  EXPECT_EQ(TIniFile(path).ReadString("S", "V").size(), TIniFile::DefaultMaxValueLength);
  EXPECT_EQ(TMyIniFile(path).ReadString("S", "V"), longValue);
}

} // namespace
} // namespace quorvane
