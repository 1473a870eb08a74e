#pragma once

#include "db/DBConvertGlobalStore.h"
#include "db/DBConvertObjectFactory.h"
#include "db/DBDictionary.h"
#include "db/DBGlobalStore.h"
#include "db/DBHelper.h"
#include "db/DBObjectFactory.h"
#include "mongo/source/MongoConnection.h"
#include "mongo/source/MongoConvertGlobalStore.h"
#include "mongo/source/MongoConvertObjectFactory.h"
#include "platform/UniConnection.h"
#include "platform/UniQuery.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"

#include <QStringList>

#include <memory>

namespace quorvane::test {

// The two ends of a conversion for a test: the fixture MongoDB (generation
// 6.0) on one database, and the provider's test database, published in the
// global stores as the program does; a second connection reads the tables
// apart from the writer's.
class ConversionServers {
public:
  ~ConversionServers() {
    TMongoConvertGlobalStore::Set(nullptr);
    TDBGlobalStore::Set(nullptr);
    TDBConvertGlobalStore::Set(nullptr);
  }

  // Skips or fails the test (from SetUp) when a server is missing.
  void Start(const QString &provider, const TempDir &dir, const QString &mongoDatabase) {
    const int mongoPort = MongoFixturePort("6.0");
    QV_REQUIRE_SERVER(mongoPort != 0, "the fixture servers are not running; ctest starts them");
    Mongo.Host = QStringLiteral("127.0.0.1");
    Mongo.Port = mongoPort;
    Mongo.Database = mongoDatabase;
    Mongo.Connect();
    mongoFactory_.SetConnection(&Mongo);
    TMongoConvertGlobalStore::Set(&mongoFactory_);

    Db = std::make_unique<TDBObjectFactory>(provider);
    TUniConnection &db = Db->GetConnection();
    QV_USE_TEST_DATABASE(db, provider, dir.FilePath("convert.db"), Schema);
    db.Connect();
    Observer = TDBObjectFactory::CreateConnection(provider);
    Observer->Server = db.Server;
    Observer->Port = db.Port;
    Observer->Database = db.Database;
    Observer->Username = db.Username;
    Observer->Connect();
    TDBGlobalStore::Set(Db.get());
    dbConvert_.SetConnection(&db);
    TDBConvertGlobalStore::Set(&dbConvert_);
  }

  // A table's name qualified with the test schema, quoted as the dialect quotes.
  QString Table(const QString &name) const { return Db->GetDictionary().Helper().GetQualifiedName(Schema, name); }
  void Exec(const QString &sql) const { Db->GetConnection().ExecSQL(sql); }

  // The rows of a query as "a|b|c" texts, read on the observer connection.
  QStringList Rows(const QString &sql) const {
    TUniQuery query(*Observer);
    query.SetSQL(sql);
    query.Execute();
    QStringList rows;
    for (; !query.Eof(); query.Next()) {
      QStringList values;
      for (int i = 0; i < query.FieldCount(); ++i)
        values << query.Value(i).toString();
      rows << values.join(QLatin1Char('|'));
    }
    return rows;
  }

  TMongoConnection Mongo;
  std::unique_ptr<TDBObjectFactory> Db;
  std::unique_ptr<TUniConnection> Observer;
  QString Schema;

private:
  TMongoConvertObjectFactory mongoFactory_;
  TDBConvertObjectFactory dbConvert_;
};

} // namespace quorvane::test
