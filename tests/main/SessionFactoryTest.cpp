/*
 * Convert sessions are built through TBrimletSessionObjectFactory, either by kind or from session
 * files written to a temporary folder, and saving then loading must return a session that Equals
 * the first. The tests cover how a file's kind is found, how table options read keys in current
 * and older forms, which names and values are refused on save or load, and how an existing file is
 * updated in place, keeping its encoding, unrelated keys and a .bak copy. They also cover how the
 * fields-map text pairs selected source columns with destination fields. Errors are compared
 * through CaughtMessage, which yields "<nothing raised>" when the call returns normally.
 */
#include "db/TableDestOptions.h"
#include "db/TableSetOptions.h"
#include "engine/ItemMap.h"
#include "engine/TableStruct.h"
#include "main/BrimletSessionObjectFactory.h"
#include "mongo/source/MongoSourceOptions.h"
#include "platform/MyIniFile.h"
#include "platform/TextCodec.h"
#include "session/ConvertSession.h"
#include "session/SessionExecutor.h"
#include "support/CaughtMessage.h"
#include "support/TempDir.h"

#include <QFile>

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using test::CaughtMessage;

// Sessions made from their kind and from their files, without a server.
class SessionFactoryTest : public testing::Test {
protected:
  // The QFile closes when the function returns, so the text is on disk before the caller loads the
  // returned path.
  QString Write(const QString &name, const QByteArray &text) {
    QFile file(dir_.FilePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    return file.fileName();
  }

  // Google Test builds a new fixture for each test, so each test writes into a folder of its own.
  test::TempDir dir_;
  TBrimletSessionObjectFactory factory_;
};

// Each kind maps to a source and a destination type and to at most one shape. The last kind, a
// collection to a table set, has none of the three shapes, and NewSession refuses it below.
TEST_F(SessionFactoryTest, KindsAndTheirShapes) {
  const struct {
    const char *convertType, *source, *dest;
    bool oneToOne, manyToOne, manyToMany;
  } kinds[] = {
      {"MongoCollectionToTable", "MongoCollection", "Table", true, false, false},
      {"MongoQueryToTable", "MongoQuery", "Table", true, false, false},
      {"MongoCollectionSetToTable", "MongoCollectionSet", "Table", false, true, false},
      {"MongoCollectionSetToTableSet", "MongoCollectionSet", "TableSet", false, false, true},
      {"MongoCollectionToTableSet", "MongoCollection", "TableSet", false, false, false},
  };
  for (const auto &k : kinds) {
    const auto type = TConvertTypeOptions::CreateByConvertType(k.convertType);
    EXPECT_EQ(type->SourceType, k.source);
    EXPECT_EQ(type->DestType, k.dest);
    EXPECT_EQ(type->IsOneToOne(), k.oneToOne) << k.convertType;
    EXPECT_EQ(type->IsManyToOne(), k.manyToOne) << k.convertType;
    EXPECT_EQ(type->IsManyToMany(), k.manyToMany) << k.convertType;
  }
  // The refusal message reports the kind's ConvertType, SourceType and DestType, and ends with an
  // empty SourceStoreType.
  EXPECT_EQ(CaughtMessage(
                [&] { factory_.NewSession(*TConvertTypeOptions::CreateByConvertType("MongoCollectionToTableSet")); }),
            "TConvertSessionObjectFactory.NewSourceSetOptions Error ConvertTypeOptions: ConvertType: "
            "MongoCollectionToTableSet, SourceType: MongoCollection, DestType: TableSet, SourceStoreType: ");
  // An unknown source type raises, while the known destination type "Table" builds options without
  // raising.
  EXPECT_EQ(
      CaughtMessage([&] { factory_.NewSourceOptions("Csv"); }),
      "TConvertSessionObjectFactory.GetSourceTypeClass Result Empty Error SourceType/ClassType: Csv/SourceOptions");
  EXPECT_EQ(CaughtMessage([&] { factory_.NewDestOptions("Table"); }), "<nothing raised>");
}

// Source and destination options are set through their concrete types, the session is saved and
// loaded back, and then one change to the original must make Equals false. This shows that Equals
// also compares NULLIF values.
TEST_F(SessionFactoryTest, ASessionIsSavedAndLoadedBackEqual) {
  auto session = factory_.NewSession(*TConvertTypeOptions::CreateByConvertType("MongoQueryToTable"));
  auto *query = dynamic_cast<TMongoQuerySourceOptions *>(&session->SourceSetOptions().SourceOptions());
  auto *table = dynamic_cast<TTableDestOptions *>(&session->DestSetOptions().DestOptions());
  ASSERT_NE(query, nullptr);
  ASSERT_NE(table, nullptr);
  // The query holds a CR LF line break, which the save has to carry through intact for the loaded
  // session to compare equal.
  query->SetQuery("db.sales.find({})\r\n.limit(5)");
  table->Schema = "public";
  table->DestTable = "sales";
  table->LoadType = "Upsert";
  table->UpdateKey = "id";
  table->AddLoadedField({"id", {}, {}, false});
  table->AddLoadedField({"placed", "yyyy-mm-dd", "N/A", false});
  session->MiscOptions().ErrorsToAllow = 7;
  const QString file = dir_.FilePath("sales.ulq");
  session->SaveModels(file);

  // IsSessionFile accepts the saved ".ulq" file before LoadSession is asked to read it.
  ASSERT_TRUE(factory_.IsSessionFile(file));
  auto loaded = factory_.LoadSession(file);
  EXPECT_TRUE(loaded->Equals(*session));
  EXPECT_EQ(loaded->MiscOptions().ErrorsToAllow, 7);
  EXPECT_EQ(loaded->SourceSetOptions().SourceOptions().ItemName, "sales");
  table->NullIfValues.SetValue("placed", "-");
  EXPECT_FALSE(loaded->Equals(*session));

  // Bulk loading is written only when it is off, as "Bulk=off".
  EXPECT_FALSE(dir_.ReadFile("sales.ulq").contains("Bulk="));
  // BulkLoad starts out on, since the first save wrote no "Bulk=" key. Only switching it off makes
  // "Bulk=off" appear, and that value loads back as false.
  table->BulkLoad = false;
  session->SaveModels(file);
  EXPECT_TRUE(dir_.ReadFile("sales.ulq").contains("Bulk=off"));
  EXPECT_FALSE(dynamic_cast<TTableDestOptions &>(factory_.LoadSession(file)->DestSetOptions().DestOptions()).BulkLoad);
}

// "both.uld" holds an [Unload] and a [CONVERT] section, and the kind is taken from [Unload],
// giving MongoQuery. The headerless ".ULD" file has no kind to read, so CreateFromSessionFile
// returns null, yet LoadSession still loads it as MongoCollectionToTable.
TEST_F(SessionFactoryTest, TheKindOfAFileComesFromItsHeaderOrItsExtension) {
  const QString both =
      Write("both.uld", "[Unload]\nConvertType=MongoQueryToTable\nSourceType=MongoQuery\nDestType=Table\n"
                        "[CONVERT]\nConvertType=MongoCollectionToTable\n");
  EXPECT_EQ(TConvertTypeOptions::CreateFromSessionFile(both)->SourceType, "MongoQuery");
  const QString headerless = Write("old.ULD", "[Convert]\nSourceCollection=orders\n");
  EXPECT_EQ(TConvertTypeOptions::CreateFromSessionFile(headerless), nullptr);
  EXPECT_TRUE(factory_.IsSessionFile(headerless)) << "extensions in capitals are accepted";
  auto session = factory_.LoadSession(headerless);
  EXPECT_EQ(session->ConvertTypeOptions().ConvertType, "MongoCollectionToTable");

  // The kind is found where the loader finds the keys, even in a header line
  // the fuzzer broke; the session saves and loads back as the same kind.
  const QString broken = Write("broken.ula", "[Convert\n\r]ConvertType=MongoCollectionToTable\r\n"
                                             "SourceType=MongoCollection\r\nDestType=Table\r\n");
  // The header line is split by a newline and a CR, but the keys after it are still read, and the
  // kind is taken from those same keys.
  auto made = factory_.LoadSession(broken);
  EXPECT_EQ(made->ConvertTypeOptions().SourceType, "MongoCollection");
  made->SaveModels(dir_.FilePath("again.ula"));
  EXPECT_TRUE(factory_.LoadSession(dir_.FilePath("again.ula"))->Equals(*made));
  // The headerless file's SourceCollection key is read into the collection source options.
  EXPECT_EQ(dynamic_cast<TMongoCollectionSourceOptions &>(session->SourceSetOptions().SourceOptions()).SourceCollection,
            "orders");
}

// Trace of the cases: "LoadType=2" reads as Update, 7 is out of range and leaves the preset
// Upsert, and "0x3" reads as Upsert. The older "Fields" key splits entries on "#" into name, type
// and NULLIF text.
TEST_F(SessionFactoryTest, TableKeysOfEveryFormReadAsTheyMean) {
  const struct {
    const char *keys;
    const char *loadType, *updateKey, *fields, *nullIfs;
  } cases[] = {
      {"LoadType=2\nUpdateKey=id\n", "Update", "id", "", ""},
      {"LoadType=7\n", "Upsert", "", "", ""}, // keeps what the options had
      {"LoadType=0x3\nDestFields=a;int;;N/A|b;varchar;yyyy-mm-dd;\n", "Upsert", "", "a,b", "N/A,"},
      {"Fields=a#int#-|b#int#\n", "Append", "", "a,b", "-,"}, // an older release: "#" and three parts
  };
  // Every case rewrites the same file; opening it WriteOnly truncates it, so no key is left over
  // from the case before.
  for (const auto &c : cases) {
    const QString file = Write("keys.uld", QByteArray("[Convert]\n") + c.keys);
    TTableDestOptions table;
    // LoadType is preset to Upsert so that a case which leaves it untouched can be told apart from
    // one that sets it.
    table.LoadType = "Upsert";
    table.LoadFromFile(file, "Convert");
    EXPECT_EQ(table.LoadType, c.loadType) << c.keys;
    EXPECT_EQ(table.UpdateKey, c.updateKey) << c.keys;
    EXPECT_EQ(table.FieldNames.join(','), c.fields) << c.keys;
    // NULLIF texts are collected in field order, so a field without one leaves an empty item, as
    // in "N/A,".
    QStringList nullIfs;
    for (const QString &name : table.FieldNames)
      nullIfs << table.NullIfValues.Value(name);
    EXPECT_EQ(nullIfs.join(','), c.nullIfs) << c.keys;
  }
  // CheckText reports the first missing setting: the table, then the load type, then an update key
  // for Upsert, then a SQL file name when SaveToSql is on. It returns empty text once nothing is
  // missing.
  const struct {
    const char *table, *loadType, *key;
    bool toSql;
    const char *says;
  } checks[] = {{"", "Append", "", false, "select table name"},
                {"t", "", "", false, "select load type"},
                {"t", "Upsert", "", false, "select update key"},
                {"t", "Update", "id", true, "enter SQL file name"},
                {"t", "Replace", "", false, ""}};
  for (const auto &c : checks) {
    TTableDestOptions options;
    options.DestTable = c.table;
    options.LoadType = c.loadType;
    options.UpdateKey = c.key;
    options.SaveToSql = c.toSql;
    EXPECT_EQ(options.CheckText(), c.says);
  }

  // "a;b" has too few parts to be an entry, so parsing fails.
  TTableDestOptions table;
  EXPECT_EQ(CaughtMessage([&] { table.LoadFromFile(Write("bad.uld", "[Convert]\nDestFields=a;b\n"), "Convert"); }),
            "TTableDestOptions.LoadFromFile, Parse Fields Error.");
  // A field named twice (found by the session-file fuzzer).
  EXPECT_EQ(CaughtMessage([&] {
              // "qty" and "Qty" count as the same field, so the entry naming it a second time is
              // refused with the same parse error.
              table.LoadFromFile(Write("twice.uld", "[Convert]\nDestFields=qty;;;|a;;;|Qty;;;\n"), "Convert");
            }),
            "TTableDestOptions.LoadFromFile, Parse Fields Error.");

  // An entry's type, known to the program or not, and any part after its
  // NULLIF text are written back as they stood (found by the session-file
  // fuzzer: they were dropped, and the file saved again was another session).
  const QByteArray fields = "DestFields=item;nvarchar(40);;|qty;\xc3\xbe\xc2\xb1geometry(Point,4326);;|price;;;xplace;|"
                            "paid;bit;;;later;parts";
  // The entries carry a known type, an unknown one, text after the NULLIF part and extra parts;
  // all of them must be written back unchanged by the save below.
  auto kept = factory_.LoadSession(Write("kept.ulq", "[Convert]\nConvertType=MongoQueryToTable\nSourceType=MongoQuery\n"
                                                     "DestType=Table\nDestTable=t\n" +
                                                         fields + "\n"));
  kept->SaveModels(dir_.FilePath("kept-again.ulq"));
  EXPECT_TRUE(dir_.ReadFile("kept-again.ulq").contains(fields)) << dir_.ReadFile("kept-again.ulq").constData();
  EXPECT_TRUE(factory_.LoadSession(dir_.FilePath("kept-again.ulq"))->Equals(*kept));

  // Parts that would not come back whole are refused before anything is written.
  table.AddLoadedField({"a", {}, "x;y", false});
  const QString file = dir_.FilePath("refused.uld");
  EXPECT_EQ(CaughtMessage([&] { table.SaveToFile(file, "Convert"); }),
            "The field \"a\" cannot be saved: its name, date format or NULLIF text holds \";\" or \"|\".");
  EXPECT_FALSE(QFile::exists(file));
}

// The query mixes LF, CR LF and a lone CR. Each break is saved as "{<br>}" on one line, and after
// loading every break comes back as CR LF.
TEST_F(SessionFactoryTest, QueriesKeepTheirLinesAndLongValuesAreRefused) {
  auto session = factory_.NewSession(*TConvertTypeOptions::CreateByConvertType("MongoQueryToTable"));
  auto &query = dynamic_cast<TMongoQuerySourceOptions &>(session->SourceSetOptions().SourceOptions());
  // Lines ended by LF (any editor here), CR LF and a lone CR.
  query.SetQuery("db.a.find({\n  n: 1\r\n})\r.limit(2)");
  const QString file = dir_.FilePath("q.ulq");
  session->SaveModels(file);
  QFile saved(file);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_TRUE(saved.readAll().contains("Query=db.a.find({{<br>}  n: 1{<br>}}){<br>}.limit(2)"));
  auto loaded = factory_.LoadSession(file);
  EXPECT_TRUE(loaded->Equals(*session)) << "a loaded session is not changed";
  EXPECT_EQ(dynamic_cast<TMongoQuerySourceOptions &>(loaded->SourceSetOptions().SourceOptions()).Query,
            "db.a.find({\r\n  n: 1\r\n})\r\n.limit(2)");

  // A value longer than a session file keeps is refused, not cut.
  const QString longQuery = "db.a.find({s: '" + QString(307200, 'x') + "'})";
  query.SetQuery(longQuery);
  EXPECT_TRUE(CaughtMessage([&] { session->SaveModels(dir_.FilePath("long.ulq")); }).contains("longer than 307200"));
  Write("long.ulq", "[Convert]\nConvertType=MongoQueryToTable\nSourceType=MongoQuery\nDestType=Table\nQuery=" +
                        longQuery.toUtf8() + "\n");
  EXPECT_TRUE(CaughtMessage([&] { factory_.LoadSession(dir_.FilePath("long.ulq")); }).contains("longer than 307200"));
  query.SetQuery(longQuery.left(307200));
  EXPECT_EQ(CaughtMessage([&] { session->SaveModels(dir_.FilePath("long.ulq")); }), "<nothing raised>");
}

// The file has sections no model writes, an unknown key "Zeta" and a lower-case "convertType".
// Saving a set session must keep all of them, rewrite the key's value where it stands with its
// spelling and CR LF, and leave SourceCollection in place without reading it back.
TEST_F(SessionFactoryTest, SavingUpdatesTheFileInPlace) {
  const QString file =
      Write("kept.ula", "[SourceDB]\r\nHost=mongo1\r\n[Convert]\r\nconvertType=MongoCollectionToTable\r\n"
                        "SourceCollection=old\r\nZeta=1\r\n[TargetDB]\r\nServer=sql1\r\n");
  auto session = factory_.NewSession(*TConvertTypeOptions::CreateByConvertType("MongoCollectionSetToTableSet"));
  dynamic_cast<TMongoCollectionsChoiceOptions &>(
      dynamic_cast<TNItemSourceSetOptions &>(session->SourceSetOptions()).Choice())
      .ItemsOptions.SetItems({"a"});
  session->SaveModels(file);
  TMyIniFile ini(file);
  EXPECT_EQ(ini.ReadString("SourceDB", "Host"), "mongo1");
  EXPECT_EQ(ini.ReadString("TargetDB", "Server"), "sql1");
  EXPECT_EQ(ini.ReadString("Convert", "Zeta"), "1") << "keys no model writes stay";
  EXPECT_EQ(ini.ReadString("Convert", "SourceCollection"), "old");
  EXPECT_EQ(ini.ReadString("Convert", "ConvertType"), "MongoCollectionSetToTableSet");
  QFile text(file);
  ASSERT_TRUE(text.open(QIODevice::ReadOnly));
  EXPECT_TRUE(text.readAll().contains("\r\nconvertType=MongoCollectionSetToTableSet\r\n")) << "updated in place";
  auto loaded = factory_.LoadSession(file);
  EXPECT_TRUE(loaded->Equals(*session));
  EXPECT_EQ(loaded->SourceSetOptions().SourceOptions().ItemName, "a") << "the old collection key is not read";
}

// SaveToFile, unlike SaveModels, sets FileName and the caption, copies the old content to ".bak",
// leaves no ".part" file, and clears IsChanged until an option changes again.
TEST_F(SessionFactoryTest, SavingAsAFileKeepsTheOldOneAsBakAndTheLogonSections) {
  auto session = factory_.NewSession(*TConvertTypeOptions::CreateByConvertType("MongoCollectionToTable"));
  auto &table = dynamic_cast<TTableDestOptions &>(session->DestSetOptions().DestOptions());
  EXPECT_TRUE(session->IsBlank()) << "no file and no table";
  EXPECT_EQ(session->Caption(), session->Description());
  table.DestTable = "orders";
  EXPECT_FALSE(session->IsBlank());
  EXPECT_TRUE(session->IsChanged()) << "no file yet";

  const QByteArray old = "[SourceDB]\r\nHost=mongo1\r\n[Convert]\r\nConvertType=MongoCollectionToTable\r\n"
                         "DestTable=old\r\n";
  const QString file = Write("kept.uld", old);
  session->SaveToFile(file);
  EXPECT_EQ(session->FileName, file);
  EXPECT_EQ(session->Caption(), file);
  EXPECT_EQ(dir_.ReadFile("kept.uld.bak"), old);
  EXPECT_FALSE(QFile::exists(file + ".part"));
  TMyIniFile ini(file);
  EXPECT_EQ(ini.ReadString("SourceDB", "Host"), "mongo1") << "the logons of a script stay";
  EXPECT_EQ(ini.ReadString("Convert", "DestTable"), "orders");
  EXPECT_FALSE(session->IsChanged());
  table.LoadType = "Replace";
  EXPECT_TRUE(session->IsChanged());

  // A second save keeps the first one's content as the copy; a file of
  // blanks (as the save dialog makes one) is written afresh.
  session->SaveToFile(file);
  EXPECT_TRUE(dir_.ReadFile("kept.uld.bak").contains("DestTable=orders"));
  // A file holding only a newline counts as blank: it is written from scratch, starting with
  // "[Convert]", and no ".bak" is made.
  const QString fresh = Write("fresh.uld", "\n");
  session->SaveToFile(fresh);
  EXPECT_TRUE(dir_.ReadFile("fresh.uld").startsWith("[Convert]")) << dir_.ReadFile("fresh.uld").toStdString();
  EXPECT_FALSE(QFile::exists(fresh + ".bak")) << "nothing to keep";

  // A file that cannot be written raises and leaves the session's name.
  const QString blocked = dir_.FilePath("no/such/folder/x.uld");
  // A save to a folder that does not exist raises, and FileName keeps the last file that was
  // saved.
  EXPECT_FALSE(CaughtMessage([&] { session->SaveToFile(blocked); }).isEmpty());
  EXPECT_EQ(session->FileName, fresh);
}

// The collection name holds non-ASCII letters, so the encoding chosen on save matters. A file that
// already exists keeps Windows-1252, even when it was pure ASCII, while a new file is written as
// UTF-8. In each case the session must load back equal.
TEST_F(SessionFactoryTest, AFileUpdatedInPlaceKeepsItsEncodingAndANewOneIsUtf8) {
  auto session = factory_.NewSession(*TConvertTypeOptions::CreateByConvertType("MongoCollectionSetToTableSet"));
  dynamic_cast<TMongoCollectionsChoiceOptions &>(
      dynamic_cast<TNItemSourceSetOptions &>(session->SourceSetOptions()).Choice())
      .ItemsOptions.SetItems({"Größe"});
  const auto encodingOf = [](const QString &path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    TTextFormat format;
    DecodeTextFile(file.readAll(), &format);
    return format.encoding;
  };
  using enum TTextFormat::Encoding;
  // A Windows file: Windows-1252 (its "ü") and ASCII alike.
  for (const QByteArray &windows : {QByteArray("[Convert]\r\nConvertType=MongoCollectionToTable\r\nNote=M\xFCller\r\n"),
                                    QByteArray("[Convert]\r\nConvertType=MongoCollectionToTable\r\n")}) {
    const QString file = Write("windows.ula", windows);
    session->SaveModels(file);
    EXPECT_EQ(encodingOf(file), Windows1252);
    EXPECT_TRUE(factory_.LoadSession(file)->Equals(*session));
  }
  const QString fresh = dir_.FilePath("new.ula");
  session->SaveModels(fresh);
  EXPECT_EQ(encodingOf(fresh), Utf8);
  EXPECT_TRUE(factory_.LoadSession(fresh)->Equals(*session));
}

// A collection set to a table set has the type "SetTypeNToN". Its table map, its per-item field
// maps and its container's schema and load type must all survive the save and load.
TEST_F(SessionFactoryTest, SetSessionsKeepTheirChoiceAndTheirMaps) {
  auto session = factory_.NewSession(*TConvertTypeOptions::CreateByConvertType("MongoCollectionSetToTableSet"));
  auto &set = dynamic_cast<TNItemSourceSetOptions &>(session->SourceSetOptions());
  EXPECT_EQ(set.SetType, "SetTypeNToN");
  dynamic_cast<TMongoCollectionsChoiceOptions &>(set.Choice()).ItemsOptions.SetItems({"my orders", "c"});
  auto &map = dynamic_cast<TNToNItemMapOptions &>(session->ItemMapOptions());
  map.Items = {{true, "my orders", "orders"}, {true, "c", "To Be Created"}};
  auto &fields = dynamic_cast<TTableItemMapDestColumnOptions &>(map.DestColumn()).FieldsMaps;
  // A date format with a comma and a blank survives the comma text.
  fields.SetValue("my orders", "-1;placed;placed;mon dd, yyyy;0|0;qty;;;0");
  auto &container = dynamic_cast<TSchemaContainOptions &>(
      dynamic_cast<TNItemDestSetOptions &>(session->DestSetOptions()).Container());
  container.Schema = "sales";
  container.BatchOptions.LoadType = "Replace";
  const QString file = dir_.FilePath("all.ula");
  session->SaveModels(file);
  auto loaded = factory_.LoadSession(file);
  EXPECT_TRUE(loaded->Equals(*session));
  EXPECT_EQ(loaded->ItemCount(), 2);
  EXPECT_EQ(loaded->SourceSetOptions().SourceOptions().ItemName, "my orders");

  // A name holding a separator of the map would not come back: refused.
  map.Items.push_back({true, "a|b", "t"});
  EXPECT_EQ(CaughtMessage([&] { session->SaveModels(dir_.FilePath("refused.ula")); }),
            "The name \"a|b\" cannot be saved in the table map: it holds \";\", \"|\" or \"=\".");
  map.Items.pop_back();
  auto &source = session->SourceSetOptions().SourceOptions();
  source.SelectedNames << "size|cm";
  EXPECT_EQ(CaughtMessage([&] { session->SaveModels(dir_.FilePath("refused.ula")); }),
            "The column name \"size|cm\" cannot be saved in the session: it holds \"|\".");
  source.SelectedNames.removeLast();

  // An unchecked item is not loaded; files of older releases wrote "#" for
  // ";" and numbers for the load type.
  const QString older = Write("older.ula", "[Convert]\nConvertType=MongoCollectionSetToTableSet\n"
                                           "SourceType=MongoCollectionSet\nDestType=TableSet\nLoadType=1\n"
                                           "SelectedItems=a,b\nTableMaps=-1#a#ta|0#b#tb\nFieldsMaps=a=-1#x#y##0\n");
  loaded = factory_.LoadSession(older);
  const auto &olderMap = dynamic_cast<TNToNItemMapOptions &>(loaded->ItemMapOptions());
  ASSERT_EQ(olderMap.Items.size(), 1u);
  EXPECT_EQ(olderMap.Items[0], (TItemMapItem{true, "a", "ta"}));
  EXPECT_EQ(dynamic_cast<TTableItemMapDestColumnOptions &>(olderMap.DestColumn()).FieldsMaps.Value("a"), "-1;x;y;;0");
  EXPECT_EQ(
      dynamic_cast<TSchemaContainOptions &>(dynamic_cast<TNItemDestSetOptions &>(loaded->DestSetOptions()).Container())
          .BatchOptions.LoadType,
      "Append");

  // A many-to-one session keeps the one table and the columns of every member.
  session = factory_.NewSession(*TConvertTypeOptions::CreateByConvertType("MongoCollectionSetToTable"));
  EXPECT_EQ(dynamic_cast<TNItemSourceSetOptions &>(session->SourceSetOptions()).SetType, "SetTypeNTo1");
  session->SourceSetOptions().SourceOptions().SelectedNames = {"n", "region"};
  session->SaveModels(dir_.FilePath("similar.uls"));
  loaded = factory_.LoadSession(dir_.FilePath("similar.uls"));
  EXPECT_TRUE(loaded->Equals(*session));
  EXPECT_EQ(loaded->SourceSetOptions().SourceOptions().SelectedNames, QStringList({"n", "region"}));
}

// DumpSession writes the session to "Quorvane/recent.ulq" under XDG_CONFIG_HOME, named by the
// query kind, and leaves the session's FileName empty.
TEST_F(SessionFactoryTest, TheSessionToRunIsDumpedAsTheRecentSessionOfItsKind) {
  const test::ScopedEnv config("XDG_CONFIG_HOME", dir_.FilePath("config").toUtf8());
  auto session = factory_.NewSession(*TConvertTypeOptions::CreateByConvertType("MongoQueryToTable"));
  dynamic_cast<TMongoQuerySourceOptions &>(session->SourceSetOptions().SourceOptions()).SetQuery("db.a.find({})");
  TConvertSessionExecutor executor;
  executor.SetSession(session.get());
  executor.DumpSession();
  const QString recent = dir_.FilePath("config/Quorvane/recent.ulq");
  ASSERT_TRUE(QFile::exists(recent));
  EXPECT_TRUE(factory_.LoadSession(recent)->Equals(*session));
  EXPECT_TRUE(session->FileName.isEmpty()) << "the dump is not the session's file";

  // A folder that cannot be made stops the run before it starts.
  QFile blocker(dir_.FilePath("blocked"));
  // An ordinary file named "blocked" is made the configuration folder, so the "Quorvane" folder
  // cannot be created inside it and DumpSession raises with the path it tried.
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  const test::ScopedEnv blocked("XDG_CONFIG_HOME", dir_.FilePath("blocked").toUtf8());
  EXPECT_EQ(CaughtMessage([&] { executor.DumpSession(); }),
            "Cannot create \"" + dir_.FilePath("blocked/Quorvane") + "\"");
}

// Destination options that take every date format.
class PlainDestOptions : public TDestOptions {
public:
  // The matcher accepts every field, so any date format given to AddField is kept. All other
  // overrides do nothing, which leaves only the field lists to test.
  PlainDestOptions() { SetDateFormatMatcher(std::make_unique<AnyField>()); }
  void SaveToFile(const QString &, const QString &) override {}
  void LoadFromFile(const QString &, const QString &) override {}
  void PrepareConvert() override {}
  void SelectWriter() override {}
  void RefreshAfterNTo1First(const QStringList &) override {}
  QString DestDescription() const override { return {}; }
  QString DestItemName() const override { return {}; }
  void FillDefaultDateFormats() override {}

private:
  struct AnyField : TDateFormatMatcher {
    bool AcceptsField(const QString &) const override { return true; }
  };
};

// ToString writes one entry per origin column, in origin order, as selected
// flag;source;destination;date format;second flag. Here "a" gives "-1;a;to_a;;-1", the unselected
// "b" gives "0;b;;;0" and "c" gives "-1;c;to_c;yyyy-mm-dd;0", even though "c" was selected first.
TEST(FieldsMapStringTest, TheKthDestinationFieldBelongsToTheKthSelectedColumn) {
  TMongoCollectionSourceOptions source;
  PlainDestOptions dest;
  source.OriginNames = {"a", "b", "c"};
  // "c" is taken before "a", and "b" not at all.
  source.SelectedIndexes = {"2", "0"};
  source.SelectedNames = {"c", "a"};
  dest.AddField({"to_c", "yyyy-mm-dd", {}, false});
  dest.AddField({"to_a", {}, {}, true});
  const QString text = TFieldsMapStringTranslator::ToString(source, dest);
  EXPECT_EQ(text, "-1;a;to_a;;-1|0;b;;;0|-1;c;to_c;yyyy-mm-dd;0");

  TMongoCollectionSourceOptions again;
  PlainDestOptions back;
  // FromString reads the selected entries in text order, so the selection comes back as "a", "c",
  // each with its destination field, date format and flag.
  TFieldsMapStringTranslator::FromString(text, again, back);
  EXPECT_EQ(again.SelectedNames, QStringList({"a", "c"}));
  EXPECT_EQ(back.FieldNames, QStringList({"to_a", "to_c"}));
  EXPECT_EQ(back.DateFormats.Value("to_c"), "yyyy-mm-dd");
  EXPECT_EQ(back.FlaggedFields, QStringList{"to_a"});
  // The origin names are copied so that ToString can write the unselected "b" entry again and
  // reproduce the same text.
  again.OriginNames = source.OriginNames;
  EXPECT_EQ(TFieldsMapStringTranslator::ToString(again, back), text);

  // Shorter entries: no flag, then no date format either; an entry that
  // names no destination is refused.
  TFieldsMapStringTranslator::FromString(" True;a;x;dd/mm/yyyy | -1;b;y ", again, back);
  EXPECT_EQ(back.FieldNames, QStringList({"x", "y"}));
  EXPECT_TRUE(back.FlaggedFields.isEmpty());
  EXPECT_EQ(back.DateFormats.Value("y"), "");
  // An entry of two parts has no destination field, so FromString raises and names the entry.
  EXPECT_EQ(CaughtMessage([&] { TFieldsMapStringTranslator::FromString("-1;a", again, back); }),
            "The field map entry \"-1;a\" names no destination field");
}

} // namespace
} // namespace quorvane
