#include "mongo/client/MongoUri.h"

#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

namespace quorvane {

namespace {

// Tells TakeUriOption how to read a value. BoolNotActedOn values are stored but always come with a
// warning, Tags build up one set per occurrence, and Staleness takes a positive number or -1.
enum class TKind { String, Bool, Int, Mechanism, ReadPreference, BoolNotActedOn, Tags, Staleness };

struct TOptionRule {
  const char *name; // as MongoDB's documentation writes it
  TKind kind;
  // Only the BoolNotActedOn rows set this, and only that kind reads it.
  const char *notActedOn = nullptr; // why a BoolNotActedOn option changes nothing
};

// The options this program acts on, and two it knows only well enough to
// refuse the combinations MongoDB's drivers refuse.
const TOptionRule Rules[] = {
    {"authMechanism", TKind::Mechanism},
    {"authSource", TKind::String},
    {"connectTimeoutMS", TKind::Int},
    {"directConnection", TKind::Bool},
    {"readPreference", TKind::ReadPreference},
    {"readPreferenceTags", TKind::Tags},
    {"maxStalenessSeconds", TKind::Staleness},
    {"replicaSet", TKind::String},
    {"ssl", TKind::Bool},
    {"tls", TKind::Bool},
    {"tlsAllowInvalidCertificates", TKind::Bool},
    {"tlsAllowInvalidHostnames", TKind::Bool},
    {"tlsCAFile", TKind::String},
    {"tlsCertificateKeyFile", TKind::String},
    {"tlsCertificateKeyFilePassword", TKind::String},
    {"tlsInsecure", TKind::Bool},
    {"tlsDisableCertificateRevocationCheck", TKind::BoolNotActedOn, "certificate revocation is never checked"},
    {"tlsDisableOCSPEndpointCheck", TKind::BoolNotActedOn, "certificate revocation is never checked"},
    {"loadBalanced", TKind::BoolNotActedOn, "load balancers are not supported"},
    {"srvServiceName", TKind::String},
    {"srvMaxHosts", TKind::Int},
};

// A linear scan that compares without case, so the lower-case argument "authmechanism" finds the
// row "authMechanism". It returns a pointer into the static table, or nullptr for an unknown name,
// which TakeUriOption turns into a warning.
const TOptionRule *RuleOf(const QString &lowerName) {
  for (const TOptionRule &rule : Rules)
    if (QLatin1String(rule.name).compare(lowerName, Qt::CaseInsensitive) == 0)
      return &rule;
  return nullptr;
}

// Percent-decodes through UTF-8 bytes, so "p%40ss" becomes "p@ss" and "%C3%A9" becomes one
// character.
QString Decode(const QString &text) { return QUrl::fromPercentEncoding(text.toUtf8()); }

// "%" must start a two-digit hexadecimal escape.
bool PercentEscapesAreWhole(const QString &text) {
  // Matches any "%" not followed by two hexadecimal digits: "a%4" and "%zz" match, "a%40" does
  // not.
  static const QRegularExpression loose(QStringLiteral("%(?![0-9A-Fa-f]{2})"));
  return !loose.match(text).hasMatch();
}

bool IsIpv4(const QString &host) {
  const QStringList parts = host.split(QLatin1Char('.'));
  if (parts.size() != 4)
    return false;
  for (const QString &part : parts) {
    bool ok = false;
    const int n = part.toInt(&ok);
    if (!ok || part.isEmpty() || part.size() > 3 || n > 255 || !part.front().isDigit())
      return false;
  }
  return true;
}

int PortOf(const QString &text, const QString &host) {
  // The regex keeps toInt from taking signs or spaces. Anything else maps to 0 and is refused.
  // "27017" passes, "70000" matches the digits but is above 65535, and "" and "-1" fail.
  static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
  const int port = digits.match(text).hasMatch() ? text.toInt() : 0;
  if (port < 1 || port > 65535)
    throw EMongoUriError(
        QStringLiteral("The port of host \"%1\" is \"%2\": it must be a number from 1 to 65535").arg(host, text));
  return port;
}

// Order matters here. Brackets come first, then a decoded "/" marks a unix socket path (such as
// "%2Ftmp%2Fm.sock", kept whole and without a port), and only then is host[:port] read.
TMongoUriHost HostOf(const QString &raw) {
  if (raw.isEmpty())
    throw EMongoUriError(QStringLiteral("The connection string names an empty host"));
  if (raw.startsWith(QLatin1Char('['))) {
    // The first "]" closes the literal: "[::1]:27017" gives host "::1" and rest ":27017", so port
    // 27017; "[::1]x" is refused.
    const qsizetype close = raw.indexOf(QLatin1Char(']'));
    if (close < 0)
      throw EMongoUriError(QStringLiteral("The host \"%1\" opens \"[\" without closing it").arg(raw));
    const QString rest = raw.mid(close + 1);
    TMongoUriHost host{QStringLiteral("ip_literal"), raw.mid(1, close - 1), 0};
    if (!rest.isEmpty()) {
      if (!rest.startsWith(QLatin1Char(':')))
        throw EMongoUriError(QStringLiteral("The host \"%1\" has text after its \"]\"").arg(raw));
      host.port = PortOf(rest.mid(1), raw);
    }
    return host;
  }
  // Parse cut the hosts at the first raw "/", so only a percent-encoded "/" can show up after
  // decoding.
  const QString decoded = Decode(raw);
  if (decoded.contains(QLatin1Char('/')))
    return TMongoUriHost{QStringLiteral("unix"), decoded, 0};
  // Colons are counted in the raw text, so a bare IPv6 address such as "::1" is refused rather
  // than misread as host and port.
  if (raw.count(QLatin1Char(':')) > 1)
    throw EMongoUriError(QStringLiteral("The host \"%1\" holds more than one \":\" (an IPv6 address is written in "
                                        "brackets: [::1]:27017)")
                             .arg(raw));
  TMongoUriHost host;
  // The text before the first ":" is the name; section(':', 1) below is everything after it.
  host.host = Decode(raw.section(QLatin1Char(':'), 0, 0));
  if (host.host.isEmpty())
    throw EMongoUriError(QStringLiteral("The connection string names an empty host"));
  if (raw.contains(QLatin1Char(':')))
    host.port = PortOf(raw.section(QLatin1Char(':'), 1), raw);
  host.type = IsIpv4(host.host) ? QStringLiteral("ipv4") : QStringLiteral("hostname");
  return host;
}

void ReadUserInfo(const QString &raw, TMongoUri &uri) {
  // The raw text is everything before the last "@". A further "@", a second ":" or a loose "%"
  // means something was not encoded. Only the first ":" splits the user from the password.
  if (raw.contains(QLatin1Char('@')) || raw.count(QLatin1Char(':')) > 1 || !PercentEscapesAreWhole(raw))
    throw EMongoUriError(QStringLiteral("The user name and password must be URL encoded (\"@\" as %40, \":\" as %3A, "
                                        "\"%\" as %25)"));
  const qsizetype colon = raw.indexOf(QLatin1Char(':'));
  uri.Username = Decode(colon < 0 ? raw : raw.left(colon));
  // ":pw@host" is refused here. "user:@host" gives an empty password that is still set, while
  // "user@host" leaves Password unset.
  if (uri.Username->isEmpty())
    throw EMongoUriError(QStringLiteral("The connection string has an empty user name before \"@\""));
  if (colon >= 0)
    uri.Password = Decode(raw.mid(colon + 1));
}

// The options that make a connection safe: a value of theirs that cannot be
// taken refuses the string instead of being ignored.
bool IsSecurityOption(const QString &name) {
  // Matched without case, so both the "TLS" and "tls" spellings count.
  static const QStringList names = {"tls", "ssl", "tlsInsecure", "tlsAllowInvalidCertificates",
                                    "tlsAllowInvalidHostnames", "authMechanism", "authSource"};
  return names.contains(name, Qt::CaseInsensitive);
}

// A value of an option that cannot be taken: a warning, or a refusal for a
// security option.
void Unusable(const QString &name, const QString &why, QStringList &warnings) {
  // Callers rely on this throw to stop at a security option; for the others, processing goes on
  // after the warning.
  if (IsSecurityOption(name))
    throw EMongoUriError(why + QStringLiteral(": the connection string is refused, since ignoring a security "
                                              "option would weaken the connection"));
  warnings << why + QStringLiteral(": the option is ignored");
}

// A boolean option's value; none (with a warning) for anything else.
std::optional<bool> BoolOf(const QString &name, const QString &value, QStringList &warnings) {
  // Only the exact lower-case words count. "tls=1" or "tls=True" refuses the string, while
  // "directConnection=1" only warns.
  if (value == QLatin1String("true"))
    return true;
  if (value == QLatin1String("false"))
    return false;
  Unusable(name, QStringLiteral("Unsupported value for \"%1\" : \"%2\" (true or false)").arg(name, value), warnings);
  return std::nullopt;
}

// The mechanisms this program logs on with, and the others MongoDB knows.
const QStringList SupportedMechanisms = {QStringLiteral("SCRAM-SHA-1"), QStringLiteral("SCRAM-SHA-256"),
                                         QStringLiteral("MONGODB-CR"), QStringLiteral("PLAIN"),
                                         QStringLiteral("MONGODB-X509")};
// TakeUriOption accepts these, so the string parses. Credential then refuses them as not
// supported, which gives a clearer message than "not one MongoDB knows".
const QStringList OtherMechanisms = {QStringLiteral("GSSAPI"), QStringLiteral("MONGODB-AWS"),
                                     QStringLiteral("MONGODB-OIDC")};

} // namespace

void CheckSrvMaxHosts(const TMongoUri &uri) {
  // An absent option gives an invalid QVariant, whose toInt is 0, so the check is skipped.
  // replicaSet conflicts whatever its value, and loadBalanced only when true.
  if (uri.Option(QStringLiteral("srvmaxhosts")).toInt() <= 0)
    return;
  if (uri.HasOption(QStringLiteral("replicaset")))
    throw EMongoUriError(QStringLiteral("srvMaxHosts cannot be given with replicaSet"));
  if (uri.Option(QStringLiteral("loadbalanced")).toBool())
    throw EMongoUriError(QStringLiteral("srvMaxHosts cannot be given with loadBalanced=true"));
}

void TakeUriOption(const QString &key, const QString &value, TMongoUri &uri) {
  const QString lower = key.toLower();
  // The flow is: look up the rule, warn on a repeat, deal with an empty value, then read the value
  // by its kind.
  const TOptionRule *rule = RuleOf(lower);
  if (rule == nullptr) {
    uri.Warnings << QStringLiteral("Unsupported option '%1': it is ignored").arg(key);
    return;
  }
  const QString name = QLatin1String(rule->name);
  // Tags are left out because each occurrence adds a set; for the others, the assignment below
  // overwrites, so the last one counts.
  if (uri.Options.contains(lower) && rule->kind != TKind::Tags)
    uri.Warnings << QStringLiteral("The option '%1' is given more than once: the last one counts").arg(name);
  // An empty value is allowed for Tags (an empty set) and for String options other than
  // authSource, so "replicaSet=" stores "". For a security option Unusable throws, so the warning
  // below is reached only for the others: "tls=" refuses the string, while "connectTimeoutMS="
  // warns.
  if (value.isEmpty() && rule->kind != TKind::Tags &&
      (rule->kind != TKind::String || lower == QLatin1String("authsource"))) {
    // An empty authSource names no database (the auth rules refuse it).
    if (IsSecurityOption(name))
      Unusable(name, QStringLiteral("The option '%1' has no value").arg(name), uri.Warnings);
    uri.Warnings << QStringLiteral("The option '%1' has no value: it is ignored").arg(name);
    return;
  }
  switch (rule->kind) {
  case TKind::String:
    uri.Options[lower] = value;
    break;
  case TKind::Bool:
  case TKind::BoolNotActedOn:
    // An unusable value either threw or came back as none after a warning, and then nothing is
    // stored.
    if (const std::optional<bool> b = BoolOf(name, value, uri.Warnings)) {
      uri.Options[lower] = *b;
      if (rule->kind == TKind::BoolNotActedOn)
        uri.Warnings
            << QStringLiteral("The option '%1' is not supported: %2").arg(name, QLatin1String(rule->notActedOn));
    }
    break;
  case TKind::Int: {
    bool ok = false;
    // toInt fails for out-of-range text. A negative number is ignored with a warning, and 0 is
    // kept.
    const int n = value.toInt(&ok);
    if (ok && n >= 0)
      uri.Options[lower] = n;
    else
      uri.Warnings << QStringLiteral("Unsupported value for \"%1\" : \"%2\" (milliseconds): the option is ignored")
                          .arg(name, value);
    break;
  }
  case TKind::Mechanism: {
    // Names compare without case, as the drivers compare them.
    const QStringList known = SupportedMechanisms + OtherMechanisms;
    const auto found = std::find_if(known.begin(), known.end(),
                                    [&](const QString &m) { return m.compare(value, Qt::CaseInsensitive) == 0; });
    if (found == known.end())
      throw EMongoUriError(QStringLiteral("The authentication mechanism \"%1\" is not one MongoDB knows").arg(value));
    // Stores the list's spelling, so "scram-sha-256" becomes "SCRAM-SHA-256"; Credential's
    // case-sensitive lookup relies on this.
    uri.Options[lower] = *found;
    break;
  }
  case TKind::Tags: {
    // Each occurrence is one tag set, tried in order; an empty one matches
    // any member.
    QVariantMap set;
    bool ok = true;
    // "dc:ny,rack:1" gives {dc: ny, rack: 1}, and an empty value gives an empty set. The value
    // keeps everything after the first colon. Once ok is false it stays false, so one bad pair
    // drops this whole occurrence, while sets from earlier occurrences stay.
    for (const QString &pair : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
      const qsizetype colon = pair.indexOf(QLatin1Char(':'));
      ok = ok && colon > 0;
      if (ok)
        set.insert(pair.left(colon), pair.mid(colon + 1));
    }
    if (!ok) {
      uri.Warnings << QStringLiteral("Unsupported value for \"readPreferenceTags\" : \"%1\" (name:value,...): the "
                                     "option is ignored")
                          .arg(value);
      break;
    }
    // Appends to the list under "readpreferencetags", keeping the order the occurrences were given
    // in.
    QVariantList sets = uri.Options.value(lower).toList();
    sets << set;
    uri.Options[lower] = sets;
    break;
  }
  case TKind::Staleness: {
    bool ok = false;
    const int n = value.toInt(&ok);
    // 0 and values below -1 are refused here. The lower bound of 90 for positive values is checked
    // later, by CheckOptions.
    if (ok && (n > 0 || n == -1))
      uri.Options[lower] = n;
    else
      uri.Warnings << QStringLiteral("Unsupported value for \"maxStalenessSeconds\" : \"%1\" (seconds, or -1 for "
                                     "none): the option is ignored")
                          .arg(value);
    break;
  }
  case TKind::ReadPreference: {
    static const QStringList modes = {QStringLiteral("primary"), QStringLiteral("primaryPreferred"),
                                      QStringLiteral("secondary"), QStringLiteral("secondaryPreferred"),
                                      QStringLiteral("nearest")};
    qsizetype i = modes.size() - 1;
    // Compares without case and stores the canonical spelling ("SECONDARYPREFERRED" becomes
    // "secondaryPreferred"). CheckOptions compares against "primary" exactly and relies on this.
    while (i >= 0 && modes[i].compare(value, Qt::CaseInsensitive) != 0)
      --i;
    if (i >= 0)
      uri.Options[lower] = modes[i];
    else
      uri.Warnings
          << QStringLiteral("Unsupported value for \"readPreference\" : \"%1\": the option is ignored").arg(value);
    break;
  }
  }
}

namespace {

// Below this a secondary's staleness cannot be told (the drivers' heartbeat
// plus the primary's idle write period).
constexpr int SmallestMaxStalenessSeconds = 90;

// Combinations MongoDB's drivers refuse.
void CheckOptions(const TMongoUri &uri) {
  // Lower-cases the documented names so they match the keys TakeUriOption stores.
  const auto has = [&](const char *name) { return uri.HasOption(QString::fromLatin1(name).toLower()); };
  // Both given is allowed only with equal values: "tls=true&ssl=false" is refused.
  if (has("tls") && has("ssl") && uri.Option(QStringLiteral("tls")) != uri.Option(QStringLiteral("ssl")))
    throw EMongoUriError(QStringLiteral("The options tls and ssl contradict each other"));
  // Presence alone conflicts, so even "tlsInsecure=false&tlsAllowInvalidHostnames=false" is
  // refused.
  const auto conflict = [&](const char *a, const char *b) {
    if (has(a) && has(b))
      throw EMongoUriError(
          QStringLiteral("The options %1 and %2 cannot be given together").arg(QLatin1String(a), QLatin1String(b)));
  };
  conflict("tlsInsecure", "tlsAllowInvalidCertificates");
  conflict("tlsInsecure", "tlsAllowInvalidHostnames");
  conflict("tlsInsecure", "tlsDisableCertificateRevocationCheck");
  conflict("tlsInsecure", "tlsDisableOCSPEndpointCheck");
  conflict("tlsAllowInvalidCertificates", "tlsDisableCertificateRevocationCheck");
  conflict("tlsAllowInvalidCertificates", "tlsDisableOCSPEndpointCheck");
  conflict("tlsDisableCertificateRevocationCheck", "tlsDisableOCSPEndpointCheck");
  if ((has("srvServiceName") || has("srvMaxHosts")) && !uri.Srv)
    throw EMongoUriError(QStringLiteral("srvServiceName and srvMaxHosts need a mongodb+srv connection string"));
  CheckSrvMaxHosts(uri);
  // The primary is read whatever its tags and however fresh: asking more of
  // it is a mistake the drivers refuse.
  const QString mode = uri.Option(QStringLiteral("readpreference")).toString();
  const QVariantList tagSets = uri.Options.value(QStringLiteral("readpreferencetags")).toList();
  const bool tagged =
      std::any_of(tagSets.cbegin(), tagSets.cend(), [](const QVariant &set) { return !set.toMap().isEmpty(); });
  // -1 means no bound and is not counted. With a non-primary mode, 60 is refused by the check
  // below and 120 passes.
  const bool stalenessBound = uri.Option(QStringLiteral("maxstalenessseconds")).toInt() > 0;
  // An empty mode means no readPreference was given, which reads the primary.
  if ((mode.isEmpty() || mode == QLatin1String("primary")) && (tagged || stalenessBound))
    throw EMongoUriError(QStringLiteral("readPreferenceTags and maxStalenessSeconds need a readPreference other than "
                                        "primary"));
  if (stalenessBound && uri.Option(QStringLiteral("maxstalenessseconds")).toInt() < SmallestMaxStalenessSeconds)
    throw EMongoUriError(QStringLiteral("maxStalenessSeconds must be at least %1").arg(SmallestMaxStalenessSeconds));
  const bool direct = uri.Option(QStringLiteral("directconnection")).toBool();
  if (direct && uri.Hosts.size() > 1)
    throw EMongoUriError(
        QStringLiteral("directConnection=true takes one host, and the string names %1").arg(uri.Hosts.size()));
  if (direct && uri.Srv)
    throw EMongoUriError(QStringLiteral("directConnection=true cannot be used with mongodb+srv"));
}

} // namespace

TMongoUri TMongoUri::Parse(const QString &text) {
  TMongoUri uri;
  QString rest;
  if (text.startsWith(QLatin1String("mongodb://"))) {
    // 10 and 14 are the lengths of the two prefixes, which must be written in lower case.
    rest = text.mid(10);
  } else if (text.startsWith(QLatin1String("mongodb+srv://"))) {
    rest = text.mid(14);
    uri.Srv = true;
  } else {
    throw EMongoUriError(QStringLiteral("A connection string starts with \"mongodb://\" or \"mongodb+srv://\""));
  }
  // Hosts end at the first "/" or "?"; a "/" may lead the database and the
  // options.
  const qsizetype slash = rest.indexOf(QLatin1Char('/'));
  const qsizetype question = rest.indexOf(QLatin1Char('?'));
  // Takes the earlier of "/" and "?" that is present, or -1 when neither is.
  const qsizetype hostsEnd = slash < 0 ? question : question < 0 ? slash : std::min(slash, question);
  QString authority = hostsEnd < 0 ? rest : rest.left(hostsEnd);
  QString path, query;
  if (hostsEnd >= 0) {
    const QString tail = rest.mid(hostsEnd);
    const qsizetype q = tail.indexOf(QLatin1Char('?'));
    // A tail of "/db?a=1" gives q = 3, path "db" and query "a=1". "?a=1" gives no path, and "/"
    // alone gives an empty path.
    path = tail.startsWith(QLatin1Char('/')) ? tail.mid(1, q < 0 ? -1 : q - 1) : QString();
    query = q < 0 ? QString() : tail.mid(q + 1);
  }
  // With the last "@", any earlier "@" falls into the user info and is refused there with the
  // encoding message, rather than being read as a host.
  const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
  if (at >= 0) {
    ReadUserInfo(authority.left(at), uri);
    authority = authority.mid(at + 1);
  }
  if (authority.isEmpty())
    throw EMongoUriError(QStringLiteral("The connection string names no host"));
  // An empty piece such as the one in "a,,b" makes HostOf raise.
  for (const QString &host : authority.split(QLatin1Char(',')))
    uri.Hosts.push_back(HostOf(host));
  // mongodb+srv takes exactly one "hostname". An IPv4 address, a bracketed literal, a socket path
  // or a port is refused.
  if (uri.Srv && (uri.Hosts.size() != 1 || uri.Hosts.front().port != 0 || uri.Hosts.front().type != "hostname"))
    throw EMongoUriError(QStringLiteral("A mongodb+srv connection string names one host name, without a port"));

  if (!path.isEmpty()) {
    const QString database = Decode(path);
    // Checked after decoding, so "%24" is refused just as "$" is.
    static const QRegularExpression forbidden(QStringLiteral("[/\\\\ \"$]"));
    if (forbidden.match(database).hasMatch())
      throw EMongoUriError(
          QStringLiteral("The database \"%1\" holds a character a database name cannot hold (/ \\ space \" $)")
              .arg(database));
    uri.Database = database;
  }
  // Empty pieces are skipped, so "a=1&&b=2" is read fine. The name and value are decoded only
  // after splitting, so an encoded "&" or "=" stays in the value. Only the first "=" splits, so
  // the value may hold more.
  for (const QString &pair : query.split(QRegularExpression(QStringLiteral("[&;]")), Qt::SkipEmptyParts)) {
    const qsizetype eq = pair.indexOf(QLatin1Char('='));
    if (eq <= 0)
      throw EMongoUriError(QStringLiteral("The option \"%1\" has no \"=\" and value").arg(pair));
    TakeUriOption(Decode(pair.left(eq)), Decode(pair.mid(eq + 1)), uri);
  }
  // Runs after all options, so the order of options in the string never matters.
  CheckOptions(uri);
  // Called only for its exceptions; the result is thrown away.
  uri.Credential();
  return uri;
}

// The mechanism arrives in canonical spelling from TakeUriOption. An empty authSource never gets
// here, because TakeUriOption refuses it.
std::optional<TMongoCredential> TMongoUri::Credential() const {
  const QString mechanism = Option(QStringLiteral("authmechanism")).toString();
  const bool sourceGiven = HasOption(QStringLiteral("authsource"));
  const QString source = Option(QStringLiteral("authsource")).toString();
  if (!mechanism.isEmpty() && !SupportedMechanisms.contains(mechanism))
    throw EMongoUriError(QStringLiteral("The authentication mechanism \"%1\" is not supported (SCRAM-SHA-1, "
                                        "SCRAM-SHA-256, MONGODB-CR, PLAIN and MONGODB-X509 are)")
                             .arg(mechanism));
  if (mechanism == QLatin1String("MONGODB-X509")) {
    // The client certificate is the credential: the user, when named, is its
    // subject, defined in $external.
    if (Password)
      throw EMongoUriError(QStringLiteral("MONGODB-X509 logs on with the client certificate and takes no password"));
    if (sourceGiven && source != QLatin1String("$external"))
      throw EMongoUriError(QStringLiteral("MONGODB-X509 users are defined in $external, not in %1").arg(source));
    // The user name is optional here, and the source is always "$external".
    return TMongoCredential{Username, std::nullopt, QStringLiteral("$external"), mechanism};
  }
  if (!Username) {
    if (!mechanism.isEmpty())
      throw EMongoUriError(QStringLiteral("The authentication mechanism %1 needs a user name").arg(mechanism));
    return std::nullopt;
  }
  // The user is defined in authSource, else in the string's database, else
  // in "admin" ("$external" for PLAIN, where LDAP users are).
  const QString fallback = mechanism == QLatin1String("PLAIN") ? QStringLiteral("$external") : QStringLiteral("admin");
  return TMongoCredential{Username, Password, sourceGiven ? source : Database.value_or(fallback), mechanism};
}

QString TMongoUri::Redacted(const QString &text) {
  static const QRegularExpression password(QStringLiteral("^(mongodb(?:\\+srv)?://[^:@/?]*:)[^@/?]*@"));
  // The password of the client certificate's key is a password too.
  static const QRegularExpression keyPassword(QStringLiteral("([?&;]tlsCertificateKeyFilePassword=)[^&;]*"),
                                              QRegularExpression::CaseInsensitiveOption);
  QString redacted = text;
  // Works on the raw text without parsing, so strings that fail to parse can be logged too.
  return redacted.replace(password, QStringLiteral("\\1*****@")).replace(keyPassword, QStringLiteral("\\1*****"));
}

} // namespace quorvane
