/*
 * Connects to a MongoDB deployment and owns the wire that later commands use. Connect retires any
 * previous wire, opens either the given server directly or a replica set member picked by the read
 * preference, then authenticates in the auth database. OpenMember walks the seed list and the
 * hosts each member reports, and takes a fitting member at once when it can. Otherwise it chooses
 * among the members it has seen by tags and staleness, then falls back to another kind the mode
 * allows. Close logs out where the server still supports it and retires the wire; Wire throws
 * while none is open.
 */
#include "mongo/source/MongoConnection.h"

#include "app/Log.h"
#include "app/Logger.h"
#include "mongo/client/BsonJson.h"
#include "mongo/client/MongoAuth.h"
#include "mongo/client/MongoWire.h"

#include <algorithm>

namespace quorvane {

namespace {

// Servers from wire version 13 on dropped logout; closing the socket ends
// the session.
constexpr int LastWireVersionWithLogout = 12;

} // namespace

TMongoConnection::TMongoConnection() = default;
TMongoConnection::~TMongoConnection() = default;

// Copies only the connection settings; the open wire and the retired ones stay with each object.
void TMongoConnection::CopySettingsFrom(const TMongoConnection &other) {
  Host = other.Host;
  Port = other.Port;
  Database = other.Database;
  Username = other.Username;
  Password = other.Password;
  AuthSource = other.AuthSource;
  AuthMechanism = other.AuthMechanism;
  Seeds = other.Seeds;
  ReplicaSet = other.ReplicaSet;
  DirectConnection = other.DirectConnection;
  ReadPreference = other.ReadPreference;
  ReadPreferenceTags = other.ReadPreferenceTags;
  MaxStalenessSeconds = other.MaxStalenessSeconds;
  ConnectTimeoutMs = other.ConnectTimeoutMs;
  Tls = other.Tls;
}

void TMongoConnection::Connect() {
  // The previous wire, if any, is closed and moved to retired_ before a new one is made, so wire_
  // always belongs to the latest connect.
  Retire();
  wire_ = std::make_unique<TMongoWire>(Database);
  if (Tls)
    wire_->UseTls(*Tls);
  if (ConnectTimeoutMs > 0)
    wire_->Socket().SetConnectTimeoutMs(ConnectTimeoutMs);
  if (DirectConnection)
    OpenDirect();
  else
    OpenMember();
  const bool certificate = AuthMechanism == QLatin1String("MONGODB-X509");
  // Without a certificate login and without both a user name and a password, the connection stays
  // unauthenticated.
  if (!certificate && (Username.isEmpty() || Password.isEmpty()))
    return;
  try {
    // A user defined in another database (authSource) logs in there.
    if (!AuthSource.isEmpty())
      wire_->SetDatabase(AuthSource);
    if (certificate)
      AuthenticateX509(*wire_, Username);
    else if (AuthMechanism == QLatin1String("MONGODB-CR"))
      AuthenticateCR(*wire_, Username, Password);
    else if (AuthMechanism == QLatin1String("PLAIN"))
      AuthenticatePlain(*wire_, Username, Password);
    else if (AuthMechanism.startsWith(QLatin1String("SCRAM-SHA-")))
      AuthenticateScram(*wire_, Username, Password,
                        AuthMechanism == QLatin1String("SCRAM-SHA-256") ? ScramMechanism::Sha256
                                                                        : ScramMechanism::Sha1);
    else
      Authenticate(*wire_, Username, Password);
    // Commands after the login run against the configured database again, not against authSource.
    wire_->SetDatabase(Database);
  } catch (const Exception &e) {
    // A failed login leaves wire_ null, so Wire() throws "not connected" instead of handing out an
    // unauthenticated socket.
    Retire();
    throw Exception(e.Message());
  }
}

namespace {

// "host:port" (or "[v6]:port") as a member names another; 27017 when no port.
std::optional<std::pair<QString, int>> AddressOf(const QString &name) {
  // Examples: "db1" gives (db1, 27017); "db1:27018" gives (db1, 27018); for "[::1]" the last colon
  // lies inside the brackets, so the port stays 27017 and the host becomes "::1".
  const qsizetype colon = name.lastIndexOf(QLatin1Char(':'));
  const bool bracketed = name.startsWith(QLatin1Char('['));
  const qsizetype close = name.indexOf(QLatin1Char(']'));
  QString host = name;
  int port = 27017;
  if (colon > 0 && (!bracketed || colon > close)) {
    bool ok = false;
    port = name.mid(colon + 1).toInt(&ok);
    // A port that is not a number, or lies outside 1 to 65535, makes the whole name unusable, not
    // a default port.
    if (!ok || port <= 0 || port > 65535)
      return std::nullopt;
    host = name.left(colon);
  }
  if (bracketed)
    host = host.mid(1, host.size() - 2);
  if (host.isEmpty())
    return std::nullopt;
  return std::make_pair(host, port);
}

enum class TMemberKind { Primary, Secondary, Standalone, Mongos, Unusable };

// A member as found during discovery: the facts come from its hello reply and the note describes
// it in the error message.
struct TSeenMember {
  QString host;
  int port = 0;
  TMemberKind kind = TMemberKind::Unusable;
  QString note; // why it is what it is, for the message when none fits
  TMongoWire::TMemberFacts facts;
};

// How far a secondary is behind, as the server-selection rules reckon it:
// against the primary when there is one, else against the freshest
// secondary; none when the member does not say when it last wrote.
constexpr int64_t HeartbeatMs = 10000;
// Example with a primary: the primary replied at 1000 with its last write at 900 (lag 100), the
// member replied at 1000 with its last write at 500 (lag 500), so staleness is 500 - 100 + 10000 =
// 10400 ms. Without a primary, a freshest secondary write at 800 against 500 gives 10300 ms.
std::optional<int64_t> StalenessMs(const TSeenMember &member, const std::vector<TSeenMember> &seen) {
  if (member.facts.LastWriteMs < 0)
    return std::nullopt;
  const auto primary = std::find_if(seen.begin(), seen.end(), [](const TSeenMember &m) {
    return m.kind == TMemberKind::Primary && m.facts.LastWriteMs >= 0;
  });
  if (primary != seen.end())
    return (member.facts.RepliedAtMs - member.facts.LastWriteMs) -
           (primary->facts.RepliedAtMs - primary->facts.LastWriteMs) + HeartbeatMs;
  int64_t freshest = member.facts.LastWriteMs;
  for (const TSeenMember &m : seen)
    if (m.kind == TMemberKind::Secondary)
      freshest = std::max(freshest, m.facts.LastWriteMs);
  return freshest - member.facts.LastWriteMs + HeartbeatMs;
}

// Every key of the set must be present on the member with an equal value; an empty set matches
// every member.
bool HasTags(const TSeenMember &member, const QMap<QString, QString> &set) {
  for (auto it = set.begin(); it != set.end(); ++it)
    if (member.facts.Tags.value(it.key()) != it.value() || !member.facts.Tags.contains(it.key()))
      return false;
  return true;
}

} // namespace

void TMongoConnection::OpenDirect() {
  // A direct connection uses only the first seed, which also becomes the stored Host and Port.
  if (!Seeds.empty()) {
    Host = Seeds.front().first;
    Port = Seeds.front().second;
  }
  wire_->Open(Host, Port);
  const QString mode = ReadPreference.isEmpty() ? QStringLiteral("primary") : ReadPreference;
  // A direct connection reads from whatever the server is: a secondary with
  // secondaryOk, as primaryPreferred unless asked otherwise.
  if (wire_->Secondary())
    wire_->SetReadPreference(mode == QLatin1String("primary") ? QStringLiteral("primaryPreferred") : mode);
  else if (wire_->Member().Mongos && mode != QLatin1String("primary"))
    wire_->SetReadPreference(mode);
}

void TMongoConnection::OpenMember() {
  const QString mode = ReadPreference.isEmpty() ? QStringLiteral("primary") : ReadPreference;
  // Example: secondaryPreferred sets secondaryFirst, takesPrimary and takesSecondary, so a
  // secondary is taken on sight and a primary is kept for the fallback.
  const bool secondaryFirst = mode.startsWith(QLatin1String("secondary"));
  const bool takesPrimary = mode != QLatin1String("secondary");
  const bool takesSecondary = mode != QLatin1String("primary");
  const bool nearest = mode == QLatin1String("nearest");
  // Whether a member is the first choice of the mode (taken at once), or
  // one it takes when no first choice is found.
  const auto firstChoice = [&](TMemberKind kind) {
    // Mongos and standalone servers are taken whatever the mode, since there is no other member to
    // choose among.
    return kind == TMemberKind::Mongos || kind == TMemberKind::Standalone ||
           (kind == TMemberKind::Primary && (nearest || !secondaryFirst) && takesPrimary) ||
           (kind == TMemberKind::Secondary && (nearest || secondaryFirst));
  };
  // Tags and staleness choose among all the secondaries (and, for nearest,
  // the primary), so those are found before one is taken.
  const bool survey = takesSecondary && (!ReadPreferenceTags.empty() || MaxStalenessSeconds > 0);
  const auto takenAtOnce = [&](TMemberKind kind) {
    // While surveying, secondaries, and with nearest every member, are held back so that tags and
    // staleness can compare them all.
    return firstChoice(kind) && !(survey && (kind == TMemberKind::Secondary || nearest));
  };
  const auto fallBack = [&](TMemberKind kind) {
    return (kind == TMemberKind::Primary && takesPrimary) ||
           (kind == TMemberKind::Secondary && takesSecondary && !survey);
  };

  // Discovery starts from the seeds, or from Host and Port when no seeds were given.
  std::vector<std::pair<QString, int>> queue = Seeds;
  if (queue.empty())
    queue.emplace_back(Host, Port);
  // Every address met, so that none is asked twice.
  std::vector<std::pair<QString, int>> known = queue;
  const auto enqueue = [&](const QString &name, bool first) {
    const std::optional<std::pair<QString, int>> address = AddressOf(name);
    if (!address || std::find(known.begin(), known.end(), *address) != known.end())
      return;
    known.push_back(*address);
    // A reported primary goes to the front of the queue so that it is asked next.
    queue.insert(first ? queue.begin() : queue.end(), *address);
  };
  // The first set name found pins the set; members of another set are then marked unusable.
  QString setName = ReplicaSet;
  std::vector<TSeenMember> seen;
  // A set has few members; the bound keeps a misconfigured one from
  // sending the connect around for ever.
  constexpr size_t MostMembers = 50;
  // A member taken at once returns before being added to seen, so the bound counts only the
  // members that were skipped.
  while (!queue.empty() && seen.size() < MostMembers) {
    const auto [host, port] = queue.front();
    queue.erase(queue.begin());
    TSeenMember member{host, port, TMemberKind::Unusable, QString(), {}};
    try {
      wire_->Open(host, port);
    } catch (const Exception &e) {
      member.note = QStringLiteral("(") + e.Message() + QLatin1Char(')');
      seen.push_back(member);
      continue;
    }
    const TMongoWire::TMemberFacts &facts = wire_->Member();
    member.facts = facts;
    if (facts.Mongos) {
      member.kind = TMemberKind::Mongos;
      member.note = QStringLiteral("(a mongos)");
    } else if (facts.SetName.isEmpty()) {
      // A server outside any set serves only while no set is asked for or found.
      const bool single = setName.isEmpty();
      // A standalone is usable only while no set name is known; once a set has been found, a lone
      // server no longer fits.
      member.kind = single ? TMemberKind::Standalone : TMemberKind::Unusable;
      member.note = QStringLiteral("(not a member of a replica set)");
    } else if (!setName.isEmpty() && facts.SetName != setName) {
      member.note = QStringLiteral("(a member of the replica set %1, not %2)").arg(facts.SetName, setName);
    } else {
      setName = facts.SetName;
      member.kind = facts.Arbiter                ? TMemberKind::Unusable
                    : wire_->WritablePrimary() ? TMemberKind::Primary
                    : wire_->Secondary()       ? TMemberKind::Secondary
                                               : TMemberKind::Unusable;
      member.note = member.kind == TMemberKind::Primary     ? QStringLiteral("(the primary)")
                    : member.kind == TMemberKind::Secondary ? QStringLiteral("(a secondary)")
                    : facts.Arbiter                         ? QStringLiteral("(an arbiter)")
                                                            : QStringLiteral("(neither primary nor secondary)");
      // The set's members, its primary first.
      for (const QString &name : facts.Hosts)
        enqueue(name, false);
      if (!facts.Primary.isEmpty())
        enqueue(facts.Primary, true);
    }
    // A taken member keeps the open wire; every other member has its wire closed before the next
    // address is tried.
    if (takenAtOnce(member.kind)) {
      Take(member.host, member.port, member.kind == TMemberKind::Secondary || member.kind == TMemberKind::Mongos,
           mode);
      return;
    }
    seen.push_back(member);
    wire_->Close();
  }
  if (survey) {
    std::vector<const TSeenMember *> eligible;
    for (const TSeenMember &member : seen) {
      if (member.kind == TMemberKind::Primary && nearest) {
        eligible.push_back(&member);
      } else if (member.kind == TMemberKind::Secondary) {
        const std::optional<int64_t> staleness = StalenessMs(member, seen);
        // With no staleness limit every secondary is eligible; with one, a secondary that reports
        // no last write drops out.
        if (MaxStalenessSeconds <= 0 || (staleness && *staleness <= int64_t(MaxStalenessSeconds) * 1000))
          eligible.push_back(&member);
      }
    }
    // The first tag set some member has; none given is one empty set.
    const std::vector<QMap<QString, QString>> sets =
        ReadPreferenceTags.empty() ? std::vector<QMap<QString, QString>>{{}} : ReadPreferenceTags;
    // Tag sets are tried in the given order. The first set that some eligible member matches ends
    // the search, even if opening each of its members failed.
    for (const QMap<QString, QString> &set : sets) {
      for (const TSeenMember *member : eligible) {
        if (!HasTags(*member, set))
          continue;
        try {
          // The chosen member is reopened, since the survey closed each wire after reading it.
          wire_->Open(member->host, member->port);
          Take(member->host, member->port, member->kind == TMemberKind::Secondary, mode);
          return;
        } catch (const Exception &) {
          wire_->Close();
        }
      }
      if (std::any_of(eligible.begin(), eligible.end(), [&](const TSeenMember *m) { return HasTags(*m, set); }))
        break;
    }
  }
  // No first choice: the other kind the mode takes, in the order found.
  for (const TSeenMember &member : seen) {
    if (!fallBack(member.kind))
      continue;
    try {
      wire_->Open(member.host, member.port);
      // The role is checked again on reopening, because a member can have changed between the
      // survey and now.
      if (member.kind == TMemberKind::Primary ? wire_->WritablePrimary() : wire_->Secondary()) {
        Take(member.host, member.port, member.kind == TMemberKind::Secondary, mode);
        return;
      }
    } catch (const Exception &) {
    }
    wire_->Close();
  }
  QStringList tried;
  for (const TSeenMember &member : seen)
    tried << member.host + QLatin1Char(':') + QString::number(member.port) + QLatin1Char(' ') + member.note;
  // The message lists each member seen with its note, in the order they were met.
  throw Exception(QStringLiteral("No member of the seed list fits readPreference=%1: ").arg(mode) +
                  tried.join(QStringLiteral("; ")));
}

// Records the chosen address in Host and Port, so the settings describe the server actually in
// use.
void TMongoConnection::Take(const QString &host, int port, bool passPreference, const QString &mode) {
  Host = host;
  Port = port;
  // A secondary, or a mongos routing to one, reads with the mode.
  if (passPreference && mode != QLatin1String("primary"))
    wire_->SetReadPreference(mode);
}

void TMongoConnection::Retire() {
  if (!wire_)
    return;
  wire_->Close();
  // Closes the wire and moves it to retired_, so the wire object lives on while wire_ becomes
  // null.
  retired_.push_back(std::move(wire_));
}

void TMongoConnection::Close() {
  if (!wire_)
    return;
  // Logout is sent only for a password login on a still-connected server old enough to support it,
  // and it runs in authSource like the login did.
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

// Throws EMongoNotConnected when there is no wire, which includes after Close and after a failed
// login.
TMongoWire &TMongoConnection::Wire() {
  if (!wire_)
    throw EMongoNotConnected(QStringLiteral("MongoWire: not connected"));
  return *wire_;
}

QString TMongoConnection::RunCommand(const QString &json) {
  TLog::Global().Debug(QStringLiteral("RunCommand: ") + json);
  // The text is parsed as JSON into BSON, and the reply comes back as JSON text.
  const BSONDocumentPtr command = JsonToBson(json);
  return BsonToJson(*Wire().RunCommand(command));
}

BSONDocumentPtr TMongoConnection::RunCommand(const BSONDocumentPtr &command) {
  return RunLoggedCommand(Wire(), command);
}

BSONDocumentPtr RunLoggedCommand(TMongoWire &wire, const BSONDocumentPtr &command, bool onAdmin) {
  TLog::Global().Debug(QStringLiteral("RunCommand: ") + BsonToJson(*command));
  // onAdmin sends the command to the admin database rather than the current one.
  return onAdmin ? wire.RunAdminCommand(command) : wire.RunCommand(command);
}

QString TMongoConnection::BuildInfo() { return RunCommand(QStringLiteral("{ \"buildInfo\" : 1 }")); }

} // namespace quorvane
