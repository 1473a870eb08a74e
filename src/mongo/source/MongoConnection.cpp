#include "mongo/source/MongoConnection.h"

#include "app/Log.h"
#include "app/Logger.h"
#include "mongo/client/BsonJson.h"
#include "mongo/client/MongoAuth.h"
#include "mongo/client/MongoWire.h"

namespace quorvane {

namespace {

// Servers from wire version 13 on dropped logout; closing the socket ends
// the session.
constexpr int LastWireVersionWithLogout = 12;

} // namespace

TMongoConnection::TMongoConnection() = default;
TMongoConnection::~TMongoConnection() = default;

void TMongoConnection::Connect() {
  Retire();
  wire_ = std::make_unique<TMongoWire>(Database);
  if (Tls)
    wire_->UseTls(*Tls);
  if (ConnectTimeoutMs > 0)
    wire_->Socket().SetConnectTimeoutMs(ConnectTimeoutMs);
  if (Seeds.size() > 1 || (!Seeds.empty() && !ReadPreference.isEmpty()))
    OpenMember();
  else
    wire_->Open(Host, Port);
  if (Username.isEmpty() || Password.isEmpty())
    return;
  try {
    // A user defined in another database (authSource) logs in there.
    if (!AuthSource.isEmpty())
      wire_->SetDatabase(AuthSource);
    if (AuthMechanism == QLatin1String("MONGODB-CR"))
      AuthenticateCR(*wire_, Username, Password);
    else if (AuthMechanism.startsWith(QLatin1String("SCRAM-SHA-")))
      AuthenticateScram(*wire_, Username, Password,
                        AuthMechanism == QLatin1String("SCRAM-SHA-256") ? ScramMechanism::Sha256
                                                                        : ScramMechanism::Sha1);
    else
      Authenticate(*wire_, Username, Password);
    wire_->SetDatabase(Database);
  } catch (const Exception &e) {
    Retire();
    throw Exception(e.Message());
  }
}

void TMongoConnection::OpenMember() {
  const QString mode = ReadPreference.isEmpty() ? QStringLiteral("primary") : ReadPreference;
  const bool secondaryFirst = mode.startsWith(QLatin1String("secondary"));
  const bool takesPrimary = mode != QLatin1String("secondary");
  const bool takesSecondary = mode != QLatin1String("primary");
  // First pass: the kind of member the mode prefers; second: the other kind it takes.
  QStringList tried;
  for (const bool wantSecondary : {secondaryFirst, !secondaryFirst}) {
    if (wantSecondary ? !takesSecondary : !takesPrimary)
      continue;
    for (const auto &[host, port] : Seeds) {
      const QString name = host + QLatin1Char(':') + QString::number(port);
      try {
        wire_->Open(host, port);
        const bool fits = wantSecondary ? wire_->Secondary() : wire_->WritablePrimary();
        if (fits || (mode == QLatin1String("nearest") && (wire_->Secondary() || wire_->WritablePrimary()))) {
          Host = host;
          Port = port;
          if (wire_->Secondary())
            wire_->SetReadPreference(mode);
          return;
        }
        if (!tried.contains(name + QStringLiteral(" (")))
          tried << name +
                       (wire_->Secondary() ? QStringLiteral(" (a secondary)") : QStringLiteral(" (not the primary)"));
      } catch (const Exception &e) {
        tried << name + QStringLiteral(" (") + e.Message() + QLatin1Char(')');
      }
      wire_->Close();
    }
  }
  tried.removeDuplicates();
  throw Exception(QStringLiteral("No member of the seed list fits readPreference=%1: ").arg(mode) +
                  tried.join(QStringLiteral("; ")));
}

void TMongoConnection::Retire() {
  if (!wire_)
    return;
  wire_->Close();
  retired_.push_back(std::move(wire_));
}

void TMongoConnection::Close() {
  if (!wire_)
    return;
  if (!Username.isEmpty() && !Password.isEmpty() && wire_->Connected() &&
      wire_->MaxWireVersion() <= LastWireVersionWithLogout) {
    if (!AuthSource.isEmpty())
      wire_->SetDatabase(AuthSource);
    Logout(*wire_);
    wire_->SetDatabase(Database);
  }
  Retire();
}

bool TMongoConnection::Ping() { return wire_ && wire_->Ping(); }

TMongoWire &TMongoConnection::Wire() {
  if (!wire_)
    throw EMongoNotConnected(QStringLiteral("MongoWire: not connected"));
  return *wire_;
}

QString TMongoConnection::RunCommand(const QString &json) {
  TLog::Global().Debug(QStringLiteral("RunCommand: ") + json);
  const BSONDocumentPtr command = JsonToBson(json);
  return BsonToJson(*Wire().RunCommand(command));
}

BSONDocumentPtr TMongoConnection::RunCommand(const BSONDocumentPtr &command) {
  return RunLoggedCommand(Wire(), command);
}

BSONDocumentPtr RunLoggedCommand(TMongoWire &wire, const BSONDocumentPtr &command, bool onAdmin) {
  TLog::Global().Debug(QStringLiteral("RunCommand: ") + BsonToJson(*command));
  return onAdmin ? wire.RunAdminCommand(command) : wire.RunCommand(command);
}

QString TMongoConnection::BuildInfo() { return RunCommand(QStringLiteral("{ \"buildInfo\" : 1 }")); }

} // namespace quorvane
