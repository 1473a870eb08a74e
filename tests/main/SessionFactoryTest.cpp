#include "db/TableDestOptions.h"
#include "main/BrimletSessionObjectFactory.h"
#include "mongo/source/MongoSourceOptions.h"
#include "session/ConvertSession.h"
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
  QString Write(const QString &name, const QByteArray &text) {
    QFile file(dir_.FilePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    return file.fileName();
  }

  test::TempDir dir_;
  TBrimletSessionObjectFactory factory_;
};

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
  EXPECT_EQ(CaughtMessage(
                [&] { factory_.NewSession(*TConvertTypeOptions::CreateByConvertType("MongoCollectionToTableSet")); }),
            "TConvertSessionObjectFactory.NewSourceSetOptions Error ConvertTypeOptions: ConvertType: "
            "MongoCollectionToTableSet, SourceType: MongoCollection, DestType: TableSet, SourceStoreType: ");
  EXPECT_EQ(
      CaughtMessage([&] { factory_.NewSourceOptions("Csv"); }),
      "TConvertSessionObjectFactory.GetSourceTypeClass Result Empty Error SourceType/ClassType: Csv/SourceOptions");
  EXPECT_EQ(CaughtMessage([&] { factory_.NewDestOptions("Table"); }), "<nothing raised>");
}

TEST_F(SessionFactoryTest, ASessionIsSavedAndLoadedBackEqual) {
  auto session = factory_.NewSession(*TConvertTypeOptions::CreateByConvertType("MongoQueryToTable"));
  auto *query = dynamic_cast<TMongoQuerySourceOptions *>(&session->SourceSetOptions().SourceOptions());
  auto *table = dynamic_cast<TTableDestOptions *>(&session->DestSetOptions().DestOptions());
  ASSERT_NE(query, nullptr);
  ASSERT_NE(table, nullptr);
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

  ASSERT_TRUE(factory_.IsSessionFile(file));
  auto loaded = factory_.LoadSession(file);
  EXPECT_TRUE(loaded->Equals(*session));
  EXPECT_EQ(loaded->MiscOptions().ErrorsToAllow, 7);
  EXPECT_EQ(loaded->SourceSetOptions().SourceOptions().ItemName, "sales");
  table->NullIfValues.SetValue("placed", "-");
  EXPECT_FALSE(loaded->Equals(*session));
}

TEST_F(SessionFactoryTest, TheKindOfAFileComesFromItsHeaderOrItsExtension) {
  const QString both =
      Write("both.uld", "[Unload]\nConvertType=MongoQueryToTable\nSourceType=MongoQuery\nDestType=Table\n"
                        "[CONVERT]\nConvertType=MongoCollectionToTable\n");
  EXPECT_EQ(TConvertTypeOptions::CreateFromSessionFile(both)->SourceType, "MongoQuery");
  const QString headerless = Write("old.ULD", "[Convert]\nSourceCollection=orders\n");
  EXPECT_EQ(TConvertTypeOptions::CreateFromSessionFile(headerless), nullptr);
  EXPECT_FALSE(factory_.IsSessionFile(headerless));
  auto session = factory_.LoadSession(headerless);
  EXPECT_EQ(session->ConvertTypeOptions().ConvertType, "MongoCollectionToTable");
  EXPECT_EQ(dynamic_cast<TMongoCollectionSourceOptions &>(session->SourceSetOptions().SourceOptions()).SourceCollection,
            "orders");
}

} // namespace
} // namespace quorvane
