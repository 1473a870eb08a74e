/*
 * Lists a MongoDB server's database and collection names over an open wire. ListCollectionNames
 * runs listCollections, reads its first batch and then resumes the server cursor by its id for the
 * remaining batches; when the server does not know the command, it queries system.namespaces and
 * filters the entries instead. ListDatabaseNames runs listDatabases on "admin", retrying with
 * nameOnly and authorizedDatabases when the user is refused. TMongoDictionary forwards these calls
 * to the wire of the connection it was given.
 */
#include "mongo/source/MongoDictionary.h"

#include "mongo/client/MongoWire.h"
#include "mongo/source/MongoConnection.h"

namespace quorvane {

namespace {

// The "name" of every document of an array value.
void AddNames(const Variant &array, QStringList &names) {
  // A value that is not an array, such as a missing field, adds nothing, and items that are not
  // documents are skipped.
  if (!array.IsArray())
    return;
  const VarArray &items = array.AsArray();
  for (const Variant &item : items.items)
    if (item.IsInterface())
      names << DocumentFromValue(item)->Get_Item(QStringLiteral("name")).ToText();
}

QStringList NamespaceCollectionNames(TMongoWire &wire) {
  QStringList names;
  // With database "shop", "shop.orders" gives "orders", while "shop.orders.$_id_" and
  // "shop.system.indexes" are dropped.
  const QString prefix = wire.Database() + QLatin1Char('.');
  TMongoWireQuery cursor(wire);
  cursor.Query(QStringLiteral("system.namespaces"), NewDocument());
  // One document is reused for every result, since Next fills it in place.
  const BSONDocumentPtr doc = NewDocument();
  while (cursor.Next(doc.get())) {
    const QString name = doc->Get_Item(QStringLiteral("name")).ToText();
    // Index entries ("db.orders.$_id_") and the index catalogue are not
    // collections (later servers do not list them either).
    if (name.startsWith(prefix) && !name.contains(QLatin1Char('$')) && name != prefix + QLatin1String("system.indexes"))
      names << name.mid(prefix.size());
  }
  return names;
}

} // namespace

QStringList ListCollectionNames(TMongoWire &wire) {
  BSONDocumentPtr reply;
  try {
    reply = RunLoggedCommand(wire, BuildDocument({"listCollections", 1}));
  } catch (const EMongoCommandError &e) {
    // Only a command-not-found error takes the older path; any other command error reaches the
    // caller.
    if (IsCommandNotFound(e.Code(), e.Message()))
      return NamespaceCollectionNames(wire);
    throw;
  }
  QStringList names;
  const Variant cursorValue = reply->Get_Item(QStringLiteral("cursor"));
  // A reply without a cursor document gives an empty list.
  if (!cursorValue.IsInterface())
    return names;
  const BSONDocumentPtr cursorDoc = DocumentFromValue(cursorValue);
  AddNames(cursorDoc->Get_Item(QStringLiteral("firstBatch")), names);
  const Variant id = cursorDoc->Get_Item(QStringLiteral("id"));
  // An id of 0, or one that is not an integer, means the first batch held every name.
  if (!id.IsInteger() || id.AsInt64() == 0)
    return names;
  // The cursor's namespace is "<db>.$cmd.listCollections"; get-more wants
  // what follows the database.
  const QString ns = cursorDoc->Get_Item(QStringLiteral("ns")).ToText();
  // "shop.$cmd.listCollections" gives "$cmd.listCollections"; a namespace without a dot falls back
  // to that same text.
  const qsizetype dot = ns.indexOf(QLatin1Char('.'));
  TMongoWireQuery cursor(wire);
  cursor.Resume(dot < 0 ? QStringLiteral("$cmd.listCollections") : ns.mid(dot + 1), id.AsInt64());
  const BSONDocumentPtr doc = NewDocument();
  while (cursor.Next(doc.get()))
    names << doc->Get_Item(QStringLiteral("name")).ToText();
  return names;
}

QStringList ListDatabaseNames(TMongoWire &wire) {
  BSONDocumentPtr reply;
  try {
    reply = RunLoggedCommand(wire, BuildDocument({"listDatabases", 1}), true);
  } catch (const EMongoCommandError &e) {
    // Only Unauthorized leads to the retry, which asks for just the names the user may use.
    if (e.Code() != MongoErrorCode::Unauthorized)
      throw;
    reply = RunLoggedCommand(wire, BuildDocument({"listDatabases", 1, "nameOnly", true, "authorizedDatabases", true}),
                             true);
  }
  QStringList names;
  AddNames(reply->Get_Item(QStringLiteral("databases")), names);
  return names;
}

TMongoConnection &TMongoDictionary::Conn() const {
  // Every catalogue call goes through here, so it raises before SetConnection has been called;
  // Wire then raises again when nothing is open.
  if (!connection_)
    throw EInvalidOperation(QStringLiteral("The MongoDB catalogue has no connection"));
  return *connection_;
}

QStringList TMongoDictionary::DatabaseNames() { return ListDatabaseNames(Conn().Wire()); }

QString TMongoDictionary::CurrentDatabase() const { return Conn().Database; }

QStringList TMongoDictionary::CollectionNames() { return ListCollectionNames(Conn().Wire()); }

} // namespace quorvane
