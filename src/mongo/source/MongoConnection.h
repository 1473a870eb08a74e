#pragma once

#include "mongo/client/BSONDocument.h"
#include "platform/TcpSocket.h"

#include <QMap>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace quorvane {

class TMongoWire;

// The application's MongoDB connection: server settings and the open wire.
class TMongoConnection {
public:
  TMongoConnection();
  ~TMongoConnection();
  TMongoConnection(const TMongoConnection &) = delete;
  TMongoConnection &operator=(const TMongoConnection &) = delete;

  QString Host;
  int Port = 27017;
  QString Database; // where queries, counts and commands run and users log in
  QString Username; // empty (or an empty Password): no authentication
  QString Password;
  // The database the user is defined in; empty: Database.
  QString AuthSource;
  // "SCRAM-SHA-1", "SCRAM-SHA-256", "MONGODB-CR" or "PLAIN"; empty: chosen
  // from what the server offers.
  QString AuthMechanism;
  // A replica set's seed list (host, port); empty: Host and Port alone.
  // Connect asks the seeds for their set's members (a seed may be any
  // member, or a mongos) and takes the first that fits ReadPreference.
  std::vector<std::pair<QString, int>> Seeds;
  // The replica set the members must belong to; empty: the set of the first
  // member found.
  QString ReplicaSet;
  // The one seed alone, whatever it is (a secondary is read with
  // primaryPreferred): no discovery.
  bool DirectConnection = false;
  // "primary" (also when empty), "primaryPreferred", "secondary",
  // "secondaryPreferred" or "nearest": which member reads go to.
  QString ReadPreference;
  // Tag sets tried in order for reads from secondaries (and nearest): the
  // first that some member has wins; an empty set matches any member.
  std::vector<QMap<QString, QString>> ReadPreferenceTags;
  // Secondaries further behind the primary than this are not read; -1: no
  // bound.
  int MaxStalenessSeconds = -1;
  int ConnectTimeoutMs = 0; // 0: the socket's usual
  // TLS with these checks; none: a plain connection.
  std::optional<TTlsOptions> Tls;

  // Takes the other connection's settings (not its wire), to open a
  // connection of its own with them.
  void CopySettingsFrom(const TMongoConnection &other);
  // Opens the wire (closing an open one first) and logs in when both
  // Username and Password are set. A failed login closes the wire and raises
  // a plain error with the login's message.
  void Connect();
  // Logs out (servers before wire version 13, when logged in) and closes.
  void Close();
  bool Ping();
  // Runs a command given as JSON text; the reply as JSON text.
  QString RunCommand(const QString &json);
  BSONDocumentPtr RunCommand(const BSONDocumentPtr &command);
  QString BuildInfo();

  // The open wire; raises "MongoWire: not connected" when there is none.
  TMongoWire &Wire();
  bool HasWire() const { return wire_ != nullptr; }

private:
  // Finds the members from the seeds and opens the first that fits the
  // read preference.
  void OpenMember();
  // Opens the one seed of a direct connection.
  void OpenDirect();
  // Keeps the open wire as the connection's member; reads on a secondary
  // (or through a mongos) carry the mode.
  void Take(const QString &host, int port, bool passPreference, const QString &mode);
  // Closes the wire but keeps it: a reader's cursor may still refer to it,
  // and then fails on its next batch instead of reaching freed memory.
  void Retire();

  std::unique_ptr<TMongoWire> wire_;
  std::vector<std::unique_ptr<TMongoWire>> retired_;
};

// Runs a command on the wire's database, or on "admin", after logging it
// ("RunCommand: " and its JSON, at debug level).
BSONDocumentPtr RunLoggedCommand(TMongoWire &wire, const BSONDocumentPtr &command, bool onAdmin = false);

} // namespace quorvane
