#pragma once

#include <QString>
#include <QStringList>

namespace quorvane {

class TMongoConnection;
class TMongoWire;

// Collection names of the wire's database, every batch of the listing;
// servers before listCollections are asked through system.namespaces.
QStringList ListCollectionNames(TMongoWire &wire);
// Database names; a user who may not list every database gets those
// the server says the user may use.
QStringList ListDatabaseNames(TMongoWire &wire);

// The catalogue of the application's MongoDB connection.
class TMongoDictionary {
public:
  void SetConnection(TMongoConnection *connection) { connection_ = connection; }
  TMongoConnection *Connection() const { return connection_; }

  QStringList DatabaseNames();
  QString CurrentDatabase() const;
  QStringList CollectionNames();

private:
  TMongoConnection &Conn() const;

  TMongoConnection *connection_ = nullptr;
};

} // namespace quorvane
