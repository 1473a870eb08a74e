/*
 * Owns a private MongoDB factory, a destination factory and two conversion factories for one run.
 * The constructor copies the shared logons into their connections and points the conversion
 * factories at them. Run installs all four as the current thread's factories only while the work
 * runs.
 */
#include "main/RunConnections.h"

#include "db/DBConvertGlobalStore.h"
#include "db/DBGlobalStore.h"
#include "db/DBObjectFactory.h"
#include "mongo/source/MongoConnection.h"
#include "mongo/source/MongoConvertGlobalStore.h"
#include "mongo/source/MongoGlobalStore.h"
#include "mongo/source/MongoObjectFactory.h"
#include "platform/Exception.h"
#include "platform/UniConnection.h"

namespace quorvane {

TRunConnections::TRunConnections(const TMongoConnection &mongo, TDBObjectFactory &db)
    : mongo_(std::make_unique<TMongoObjectFactory>()), db_(std::make_unique<TDBObjectFactory>(db.GetDBType())),
      mongoConvert_(std::make_unique<TMongoConvertObjectFactory>()),
      dbConvert_(std::make_unique<TDBConvertObjectFactory>()) {
  mongo_->GetConnection().CopySettingsFrom(mongo);
  db_->GetConnection().CopyLogonFrom(db.GetConnection());
  mongoConvert_->SetConnection(&mongo_->GetConnection());
  // The conversion factories keep pointers into mongo_ and db_. Because they are declared after
  // those members, they are destroyed first.
  dbConvert_->SetConnection(&db_->GetConnection());
}

TRunConnections::~TRunConnections() = default;

void TRunConnections::Run(const std::function<void()> &work) {
  TMongoConnection &mongo = mongo_->GetConnection();
  TUniConnection &db = db_->GetConnection();
  // Closed on every way out, on this thread.
  struct TClosed {
    TMongoConnection &mongo;
    TUniConnection &db;
    // Runs on every exit from Run, including a failed connect or a throwing work. Mongo's close is
    // guarded so that no exception leaves a destructor during unwinding or skips the disconnect.
    ~TClosed() {
      try {
        mongo.Close();
      } catch (const std::exception &) {
        // a connection that failed in the run is gone already
      }
      db.Disconnect();
    }
  } closed{mongo, db};
  try {
    mongo.Connect();
  } catch (const Exception &e) {
    throw Exception(QStringLiteral("MongoDB cannot be reached; nothing was converted. ") + e.Message());
  }
  try {
    db.Connect();
  } catch (const Exception &e) {
    throw Exception(QStringLiteral("The target database cannot be reached; nothing was converted. ") + e.Message());
  }
  // The scopes are set only after both connects succeed. Being declared after closed, they are
  // undone before the connections close, whether work returns or throws.
  const TMongoGlobalStore::TThreadScope mongoScope(mongo_.get());
  const TDBGlobalStore::TThreadScope dbScope(db_.get());
  const TMongoConvertGlobalStore::TThreadScope mongoConvertScope(mongoConvert_.get());
  const TDBConvertGlobalStore::TThreadScope dbConvertScope(dbConvert_.get());
  work();
}

} // namespace quorvane
