/*
 * Covers where and how the program keeps its settings: a DES-based password cipher, logon options
 * saved to a registry-style store and to session INI files, the launch flag, recent-file lists and
 * the values read from config.ini. The SettingsTest fixture sets XDG_CONFIG_HOME to a fresh
 * temporary folder for each test, and config.ini is read from the program's folder under it. Logon
 * options go through the TLogonOption base class, which handles password encryption, name escaping
 * and the last-used entry.
 */
#include "app/AppSettings.h"
#include "app/ConfigIni.h"
#include "app/LogonOption.h"
#include "app/PasswordCipher.h"
#include "app/RecentList.h"
#include "platform/Des.h"
#include "platform/IniFile.h"
#include "platform/RegistryStore.h"
#include "support/CaughtMessage.h"
#include "support/TempDir.h"

#include <QCryptographicHash>
#include <QFile>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace quorvane {
namespace {

using test::CaughtMessage;

// Encrypt returns upper-case hex of 8-byte blocks: 7 or 8 bytes fill one block of 16 digits, 9
// bytes need two blocks of 32 digits, and empty text gives an empty string.
TEST(PasswordCipher, EncryptsWithTheProgramsKey) {
  EXPECT_EQ(Encrypt("secret"), QStringLiteral("FE7AFA67B590E5BE"));
  EXPECT_EQ(Encrypt(""), QString());
  struct Case {
    const char *plain;
    int hexLength;
  } lengths[] = {{"1234567", 16}, {"12345678", 16}, {"123456789", 32}};
  for (const Case &c : lengths)
    EXPECT_EQ(Encrypt(c.plain).size(), c.hexLength) << c.plain;

  // Every character code from 1 to 255, together with non-Latin text, must round-trip, so plain
  // text is not limited to one byte per character.
  QString everyByte;
  for (int code = 1; code < 256; ++code)
    everyByte += QChar(code);
  for (const QString &p : {QStringLiteral("secret"), everyByte, QString::fromUtf8("p€ss 日本"), QStringLiteral(" x ")})
    EXPECT_EQ(Decrypt(Encrypt(p)), p) << p.toStdString();
  EXPECT_EQ(Decrypt("feb12a40fe28d7ca"), QStringLiteral("secret"));
  EXPECT_EQ(Decrypt("FED4A77154F3D91B8"), QStringLiteral("secret"));    // odd last digit ignored
  EXPECT_EQ(Decrypt("FE0E26FF57D4A1C1FA94"), QStringLiteral("secret")); // incomplete block ignored
  // A non-hex digit raises rather than being skipped.
  EXPECT_EQ(CaughtMessage([] { Decrypt("FEDFBFB586552B9G"); }), QStringLiteral("Error: not a Hex String"));
  // Text ending in a NUL is refused, as zero bytes pad the last block (see the next test) and
  // could not be told apart from it.
  EXPECT_EQ(CaughtMessage([] { Encrypt(QStringLiteral("ab") + QChar(0)); }),
            QStringLiteral("Error: the last char is NULL char."));
}

TEST(PasswordCipher, ReadsValuesStoredOneBytePerCharacter) {
  // How older versions stored "café": one byte per character, then DES.
  const QString constant = QStringLiteral("80297");
  // The key is the MD5 of the first five bytes of the constant's UTF-16 storage, written as
  // upper-case hex and cut to 8 characters.
  const QByteArray key =
      QCryptographicHash::hash(QByteArray(reinterpret_cast<const char *>(constant.utf16()), 5), QCryptographicHash::Md5)
          .toHex()
          .toUpper()
          .left(8);
  // The block holds the byte for é followed by four zero bytes of padding; Decrypt must turn each
  // byte into one character and drop the padding.
  const QByteArray old = DesEcbEncrypt(key, QByteArray("caf\xE9\0\0\0\0", 8));
  EXPECT_EQ(Decrypt(QString::fromLatin1(old.toHex())), QString::fromUtf8("café"));
}

// A minimal logon option: only the registry key matters, and the other overrides return fixed
// values so the base class's save and load code can run.
class TestLogonOption : public TLogonOption {
public:
  QString GetRegistryKey() const override { return QStringLiteral("Software\\Velmora\\TestList"); }
  bool IsValid() override { return true; }
  QString GetTypeName() const override { return QStringLiteral("Test"); }
  void LoadFromParams(const QStringList &) override {}
  QString GetCmdLineText() const override { return {}; }
};

// Members are initialised in order, so config_ reads dir_'s path only after the temporary folder
// exists.
class SettingsTest : public testing::Test {
protected:
  test::TempDir dir_;
  test::ScopedEnv config_{"XDG_CONFIG_HOME", dir_.Path().toUtf8()};
};

// Without SavePassword the store gets an empty Password value but still PasswordEncrypted true;
// with it, the ciphertext is stored and loading decrypts it.
TEST_F(SettingsTest, RegistryEntriesKeepThePasswordOnlyWhenAsked) {
  TestLogonOption option;
  option.Password = QStringLiteral("secret");
  option.SaveToRegistry(QStringLiteral("host\\instance"));
  TRegistryStore registry;
  // A backslash in an entry name is written as "//" in the key path, because backslashes separate
  // keys.
  const QString key = QStringLiteral("Software\\Velmora\\TestList\\host//instance");
  EXPECT_EQ(registry.ReadString(key, "Password"), QString());
  EXPECT_EQ(registry.ReadBool(key, "PasswordEncrypted"), true);

  option.SavePassword = true;
  option.SaveToRegistry(QStringLiteral("host\\instance"));
  EXPECT_EQ(registry.ReadString(key, "Password"), QStringLiteral("FE7AFA67B590E5BE"));
  TestLogonOption loaded;
  loaded.LoadFromRegistry(QStringLiteral("host\\instance"));
  EXPECT_TRUE(loaded.SavePassword);
  EXPECT_EQ(loaded.Password, QStringLiteral("secret"));

  // GetEntryList leaves out the LastTime key and turns the "_$slash$_" spelling back into a
  // backslash, so entries stored either way list alike.
  registry.CreateKey("Software\\Velmora\\TestList\\LastTime");
  registry.CreateKey("Software\\Velmora\\TestList\\old_$slash$_name");
  EXPECT_EQ(option.GetEntryList(), QStringList({"host\\instance", "old\\name"}));
  // The last-used entry is a value on the list's own key named Last<role>Server; a role never set
  // gives an empty string.
  option.SetLastEntry(QStringLiteral("host\\instance"), QStringLiteral("Source"));
  EXPECT_EQ(registry.ReadString("Software\\Velmora\\TestList", "LastSourceServer"), QStringLiteral("host\\instance"));
  EXPECT_EQ(option.GetLastEntry(QStringLiteral("Source")), QStringLiteral("host\\instance"));
  EXPECT_EQ(option.GetLastEntry(QStringLiteral("Dest")), QString());
}

// Session files always hold the encrypted password, whatever SavePassword says, and the file is
// made readable and writable by its owner only.
TEST_F(SettingsTest, SessionSectionsAlwaysKeepTheEncryptedPassword) {
  const QString session = dir_.FilePath(QStringLiteral("orders.uld"));
  TestLogonOption option;
  option.Password = QStringLiteral("secret");
  option.SaveToIni(session, QStringLiteral("SourceDB"));
  TIniFile ini(session);
  EXPECT_EQ(ini.ReadString("SourceDB", "Password"), QStringLiteral("FE7AFA67B590E5BE"));
  EXPECT_EQ(ini.ReadString("SourceDB", "SavePassword"), QStringLiteral("0"));
  struct stat info {};
  ASSERT_EQ(stat(QFile::encodeName(session).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  TestLogonOption loaded;
  // Section names are looked up ignoring case.
  loaded.LoadFromIni(session, QStringLiteral("sourcedb"));
  EXPECT_EQ(loaded.Password, QStringLiteral("secret"));

  // A password in clear keeps its blanks.
  ini.WriteString("TargetDB", "Password", "  two blanks ");
  // TargetDB has no PasswordEncrypted value, so its password is taken exactly as written.
  loaded.LoadFromIni(session, QStringLiteral("TargetDB"));
  EXPECT_EQ(loaded.Password, QStringLiteral("  two blanks "));

  // With the flag set, a value that is not hex makes loading raise the cipher's error.
  ini.WriteString("Bad", "PasswordEncrypted", "1");
  ini.WriteString("Bad", "Password", "XYZ123");
  EXPECT_EQ(CaughtMessage([&] { loaded.LoadFromIni(session, QStringLiteral("Bad")); }),
            QStringLiteral("Error: not a Hex String"));
}

// Stored texts read as true ("-1", "1", "True") hide the launch window; "0", empty, unrecognised
// or missing text shows it, and Load writes the value when it was missing. Save writes "-1" for
// hidden and "0" for shown.
TEST_F(SettingsTest, LaunchSettingFollowsNotShowLaunch) {
  const QString key = QStringLiteral("Software\\Velmora\\Quorvane");
  struct Case {
    const char *stored; // nullptr: no value
    bool show;
  } cases[] = {{"-1", false}, {"1", false}, {"True", false}, {"0", true}, {"", true}, {"maybe", true}, {nullptr, true}};
  for (const Case &c : cases) {
    TRegistryStore registry;
    registry.DeleteValue(key, "NotShowLaunch");
    if (c.stored != nullptr)
      registry.WriteString(key, "NotShowLaunch", c.stored);
    TAppSettings::Load();
    EXPECT_EQ(TAppSettings::ShowLaunch, c.show) << (c.stored ? c.stored : "(missing)");
    EXPECT_TRUE(registry.ReadString(key, "NotShowLaunch").has_value()); // created when missing
  }
  TAppSettings::ShowLaunch = false;
  TAppSettings::Save();
  EXPECT_EQ(TRegistryStore().ReadString(key, "NotShowLaunch"), QStringLiteral("-1"));
  TAppSettings::ShowLaunch = true;
  TAppSettings::Save();
  EXPECT_EQ(TRegistryStore().ReadString(key, "NotShowLaunch"), QStringLiteral("0"));
}

// Adding a file already present moves it to the front instead of listing it twice; each named list
// keeps its own entries, and a new TRecentList reads what an earlier one saved.
TEST_F(SettingsTest, RecentListsKeepTheNewestFirstOnceEachPerList) {
  TRecentList sessions(QStringLiteral("CollectionToTableSessions"));
  EXPECT_TRUE(sessions.Files().isEmpty());
  sessions.Add(QStringLiteral("/s/a.uld"));
  sessions.Add(QStringLiteral("/s/b.uld"));
  sessions.Add(QStringLiteral("/s/a.uld"));
  // Another list, and another program run reading the same store.
  TRecentList(QStringLiteral("QueryToTableSessions")).Add(QStringLiteral("/s/q.ulq"));
  EXPECT_EQ(TRecentList(QStringLiteral("CollectionToTableSessions")).Files(),
            (QStringList{QStringLiteral("/s/a.uld"), QStringLiteral("/s/b.uld")}));
  EXPECT_EQ(TRecentList(QStringLiteral("QueryToTableSessions")).Files(), QStringList{QStringLiteral("/s/q.ulq")});
  // The oldest entries fall off at the list's capacity.
  for (int i = 0; i < TRecentList::Capacity + 2; ++i)
    sessions.Add(QStringLiteral("/s/%1.uld").arg(i));
  const QStringList files = sessions.Files();
  ASSERT_EQ(files.size(), TRecentList::Capacity);
  // After Capacity + 2 new names the newest, number Capacity + 1, heads the list, and the earlier
  // a.uld has fallen off with the others.
  EXPECT_EQ(files.first(), QStringLiteral("/s/%1.uld").arg(TRecentList::Capacity + 1));
  EXPECT_FALSE(files.contains(QStringLiteral("/s/a.uld")));
}

TEST_F(SettingsTest, ConfigIniTunesWhatItNames) {
  LoadConfigIni();
  // Without config.ini the defaults apply: ReadBuffer 50 and no default field type.
  EXPECT_EQ(ConfigIni().ReadBuffer, 50);
  EXPECT_EQ(ConfigIni().DefaultFieldType, QString());

  TIniFile ini(dir_.FilePath(QStringLiteral("Quorvane/config.ini")));
  ini.WriteString("DBImport", "DefaultFieldType", "nvarchar(400)");
  ini.WriteString("DBRead", "ReadBuffer", "50");
  // When both sections set ReadBuffer, the Unload section's value wins.
  ini.WriteString("Unload", "ReadBuffer", "200");
  ini.WriteString("DBExport", "NotCreateEmptyExportFile", "1");
  LoadConfigIni();
  EXPECT_EQ(ConfigIni().DefaultFieldType, QStringLiteral("nvarchar(400)"));
  EXPECT_EQ(ConfigIni().ReadBuffer, 200);
  EXPECT_TRUE(ConfigIni().NotCreateEmptyExportFile);

  // With neither value usable, one not a number and one empty, ReadBuffer returns to its default
  // of 50.
  ini.WriteString("DBRead", "ReadBuffer", "many");
  ini.WriteString("Unload", "ReadBuffer", "");
  LoadConfigIni();
  EXPECT_EQ(ConfigIni().ReadBuffer, 50);
}

} // namespace
} // namespace quorvane
