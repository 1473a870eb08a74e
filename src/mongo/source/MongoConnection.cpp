#include "mongo/source/MongoConnection.h"

#include "app/Log.h"
#include "app/Logger.h"
#include "mongo/client/BsonJson.h"
#include "mongo/client/MongoAuth.h"
#include "mongo/client/MongoWire.h"
#include "mongo/source/MongoDictionary.h"
#include "platform/StrConvert.h"

#include <QRegularExpression>

#include <optional>

namespace quorvane {

namespace {

// Servers from wire version 13 on dropped logout; closing the socket ends
// the session.
constexpr int LastWireVersionWithLogout = 12;

const QRegularExpression &FindCall() {
  static const QRegularExpression re(QStringLiteral("\\.find\\s*\\("));
  return re;
}

[[noreturn]] void BadQuery(const QString &text, const QString &why) {
  throw Exception(QStringLiteral("Query %1: %2").arg(text, why));
}

qsizetype SkipBlanks(const QString &text, qsizetype i) {
  while (i < text.size() && text[i].unicode() <= 32)
    ++i;
  return i;
}

// Reads the object at text[i]; returns the position after it.
qsizetype ReadObject(const QString &text, qsizetype i, BSONDocumentPtr &doc, QString &asTyped) {
  i = SkipBlanks(text, i);
  doc = NewDocument();
  const qsizetype end = JsonObjectAt(text, i, *doc);
  asTyped = text.mid(i, end - i);
  return SkipBlanks(text, end);
}

void ExpectAt(const QString &text, qsizetype i, QChar c, const char *where) {
  if (i >= text.size() || text[i] != c)
    BadQuery(text, QStringLiteral("\"%1\" expected %2").arg(c).arg(QLatin1String(where)));
}

Variant DocValue(const BSONDocumentPtr &doc) { return Variant(std::static_pointer_cast<IInterface>(doc)); }

bool HasMember(IBSONDocument &doc, const QString &key) {
  const Variant pairs = doc.ToPairArray();
  const VarArray &rows = pairs.AsArray();
  for (size_t i = 0; i + 1 < rows.items.size(); i += 2)
    if (rows.items[i].AsString() == key)
      return true;
  return false;
}

QString StripDb(QString name) {
  name = name.trimmed();
  return name.startsWith(QLatin1String("db.")) ? name.mid(3) : name;
}

// The shell calls eval was mostly used for, as the commands that replaced it
// once servers dropped eval. The result as JSON; nothing for other code.
std::optional<QString> EvalByCommand(TMongoWire &wire, const QString &javaScript) {
  QString code = javaScript.trimmed();
  while (code.endsWith(QLatin1Char(';')))
    code = code.chopped(1).trimmed();
  static const QRegularExpression collectionNames(QStringLiteral("^db\\.getCollectionNames\\(\\s*\\)$"));
  static const QRegularExpression version(QStringLiteral("^db\\.version\\(\\s*\\)$"));
  static const QRegularExpression dbStats(QStringLiteral("^db\\.stats\\(\\s*\\)$"));
  static const QRegularExpression collStats(QStringLiteral("^(.+)\\.stats\\(\\s*\\)$"));
  static const QRegularExpression count(QStringLiteral("^(.+?)\\.(?:count|countDocuments)\\(\\s*(\\{.*\\})?\\s*\\)$"));
  static const QRegularExpression distinct(
      QStringLiteral("^(.+?)\\.distinct\\(\\s*(?:\"([^\"]*)\"|'([^']*)')\\s*(?:,\\s*(\\{.*\\}))?\\s*\\)$"));
  if (collectionNames.match(code).hasMatch()) {
    QStringList names = ListCollectionNames(wire);
    names.sort();
    auto array = std::make_shared<VarArray>();
    for (const QString &name : names)
      array->items.emplace_back(name);
    return VariantToJson(Variant::OfArray(array));
  }
  if (version.match(code).hasMatch())
    return VariantToJson(wire.RunCommand(BuildDocument({"buildInfo", 1}))->Get_Item(QStringLiteral("version")));
  if (dbStats.match(code).hasMatch())
    return BsonToJson(*wire.RunCommand(BuildDocument({"dbStats", 1})));
  if (auto m = collStats.match(code); m.hasMatch() && !FindCall().match(m.captured(1)).hasMatch())
    return BsonToJson(*wire.RunCommand(BuildDocument({"collStats", StripDb(m.captured(1))})));
  if (auto m = count.match(code); m.hasMatch()) {
    QString collection = m.captured(1);
    BSONDocumentPtr query = m.captured(2).isEmpty() ? NewDocument() : JsonToBson(m.captured(2));
    if (FindCall().match(collection).hasMatch()) {
      // db.orders.find({...}).count()
      if (!m.captured(2).isEmpty())
        return std::nullopt;
      const TMongoQueryText parsed = ParseQueryText(collection);
      collection = parsed.collection;
      query = parsed.query;
    } else {
      collection = StripDb(collection);
    }
    auto command = BuildDocument({"count", collection});
    command->Set_Item(QStringLiteral("query"), DocValue(query));
    return VariantToJson(wire.RunCommand(command)->Get_Item(QStringLiteral("n")));
  }
  if (auto m = distinct.match(code); m.hasMatch() && !FindCall().match(m.captured(1)).hasMatch()) {
    auto command = BuildDocument(
        {"distinct", StripDb(m.captured(1)), "key", m.captured(2).isEmpty() ? m.captured(3) : m.captured(2)});
    if (!m.captured(4).isEmpty())
      command->Set_Item(QStringLiteral("query"), DocValue(JsonToBson(m.captured(4))));
    return VariantToJson(wire.RunCommand(command)->Get_Item(QStringLiteral("values")));
  }
  return std::nullopt;
}

} // namespace

QString QueryTextSource(const QString &text) {
  const QRegularExpressionMatch m = FindCall().match(text);
  return m.hasMatch() ? text.left(m.capturedStart()) : text;
}

TMongoQueryText ParseQueryText(const QString &text) {
  TMongoQueryText q;
  const QRegularExpressionMatch m = FindCall().match(text);
  if (!m.hasMatch())
    BadQuery(text, QStringLiteral("a query reads collection.find(query, fields)"));
  q.collection = StripDb(text.left(m.capturedStart()));
  if (q.collection.isEmpty())
    BadQuery(text, QStringLiteral("no collection before .find("));
  qsizetype i = SkipBlanks(text, m.capturedEnd());
  if (i < text.size() && text[i] != QLatin1Char(')')) {
    i = ReadObject(text, i, q.query, q.queryText);
    if (i < text.size() && text[i] == QLatin1Char(','))
      i = ReadObject(text, i + 1, q.selector, q.selectorText);
  }
  ExpectAt(text, i, QLatin1Char(')'), "after the arguments of find");
  i = SkipBlanks(text, i + 1);
  // The cursor methods that follow: .sort({...}), .skip(n), .limit(n).
  while (i < text.size()) {
    if (text[i] == QLatin1Char(';')) {
      if (SkipBlanks(text, i + 1) < text.size())
        BadQuery(text, QStringLiteral("unexpected text after \";\""));
      break;
    }
    ExpectAt(text, i, QLatin1Char('.'), "after find(...)");
    qsizetype end = i + 1;
    while (end < text.size() && text[end].isLetter())
      ++end;
    const QString method = text.mid(i + 1, end - i - 1);
    i = SkipBlanks(text, end);
    ExpectAt(text, i, QLatin1Char('('), "after a cursor method");
    const QString lower = method.toLower();
    if (lower == QLatin1String("sort")) {
      i = ReadObject(text, i + 1, q.sort, q.sortText);
    } else if (lower == QLatin1String("skip") || lower == QLatin1String("limit")) {
      const qsizetype close = text.indexOf(QLatin1Char(')'), i);
      if (close < 0)
        BadQuery(text, QStringLiteral("\")\" expected after .%1(").arg(method));
      const int n = StrToInt(text.mid(i + 1, close - i - 1));
      if (lower == QLatin1String("limit"))
        q.limit = std::abs(n); // a negative limit is the shell's "one batch"
      else if (n < 0)
        BadQuery(text, QStringLiteral("skip must not be negative"));
      else
        q.skip = n;
      i = close;
    } else if (lower == QLatin1String("pretty")) {
      i = SkipBlanks(text, i + 1);
    } else {
      BadQuery(text, QStringLiteral(".%1() is not supported; use sort, skip and limit").arg(method));
    }
    ExpectAt(text, i, QLatin1Char(')'), "to close a cursor method");
    i = SkipBlanks(text, i + 1);
  }
  if (!q.query)
    q.query = NewDocument();
  if (!q.selector)
    q.selector = NewDocument();
  return q;
}

void RunQuery(TMongoWireQuery &cursor, const TMongoQueryText &query) {
  BSONDocumentPtr sent = query.query;
  if (query.sort) {
    sent = NewDocument();
    sent->Set_Item(QStringLiteral("$query"), DocValue(query.query));
    sent->Set_Item(QStringLiteral("$orderby"), DocValue(query.sort));
  }
  cursor.Query(query.collection, sent, 0, query.selector);
}

void StartQuery(TMongoWireQuery &cursor, const TMongoQueryText &query) {
  cursor.numberToSkip = query.skip;
  cursor.limit = query.limit;
  RunQuery(cursor, query);
}

TMongoQueryText StartQuery(TMongoWireQuery &cursor, const QString &text) {
  TLogger &log = TLog::Global();
  log.Debug(QStringLiteral("Query: ") + text);
  const TMongoQueryText query = ParseQueryText(text);
  log.Debug(QStringLiteral("QueryJson: ") + query.queryText);
  log.Debug(QStringLiteral("SelectorJson: ") + query.selectorText);
  StartQuery(cursor, query);
  return query;
}

int RunQueryToLines(TMongoWire &wire, const QString &text, QStringList &lines, int maximum) {
  lines.clear();
  if (!FindCall().match(text).hasMatch() || text.toLower().contains(QLatin1String(".count("))) {
    lines << EvalToText(wire, text);
    return 0;
  }
  TMongoWireQuery cursor(wire);
  StartQuery(cursor, text);
  const BSONDocumentPtr doc = NewDocument();
  int n = 0;
  while ((maximum <= 0 || n < maximum) && cursor.Next(doc.get())) {
    lines << PrettyJson(BsonToJson(*doc));
    ++n;
  }
  return n;
}

QString EvalToText(TMongoWire &wire, const QString &javaScript) {
  const BSONDocumentPtr reply = wire.Get(QStringLiteral("$cmd"), BuildDocument({"eval", javaScript}));
  if (!ReplyOk(*reply) && IsCommandNotFound(ReplyCode(*reply), reply->Get_Item(QStringLiteral("errmsg")).ToText())) {
    if (const std::optional<QString> result = EvalByCommand(wire, javaScript))
      return PrettyJson(*result);
  }
  if (HasMember(*reply, QStringLiteral("retval")))
    return PrettyJson(VariantToJson(reply->Get_Item(QStringLiteral("retval"))));
  return PrettyJson(BsonToJson(*reply));
}

QString PrettyJson(const QString &json) {
  const QString trimmed = json.trimmed();
  if (!trimmed.startsWith(QLatin1Char('{')) && !trimmed.startsWith(QLatin1Char('[')))
    return json;
  QString out;
  out.reserve(trimmed.size() * 2);
  int depth = 0;
  const auto newLine = [&] {
    out += QLatin1Char('\n');
    out += QString(depth * 2, QLatin1Char(' '));
  };
  const qsizetype n = trimmed.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = trimmed[i];
    if (c == QLatin1Char('"')) {
      const qsizetype start = i++;
      while (i < n && trimmed[i] != QLatin1Char('"'))
        i += trimmed[i] == QLatin1Char('\\') ? 2 : 1;
      out += QStringView(trimmed).mid(start, std::min(i, n - 1) - start + 1);
      continue;
    }
    if (c.unicode() <= 32)
      continue;
    if (c == QLatin1Char('{') || c == QLatin1Char('[')) {
      const qsizetype next = SkipBlanks(trimmed, i + 1);
      if (next < n && (trimmed[next] == QLatin1Char('}') || trimmed[next] == QLatin1Char(']'))) {
        out += c;
        out += trimmed[next];
        i = next;
        continue;
      }
      out += c;
      ++depth;
      newLine();
    } else if (c == QLatin1Char('}') || c == QLatin1Char(']')) {
      --depth;
      newLine();
      out += c;
    } else if (c == QLatin1Char(',')) {
      out += c;
      newLine();
    } else if (c == QLatin1Char(':')) {
      out += QLatin1String(": ");
    } else {
      out += c;
    }
  }
  return out;
}

TMongoConnection::TMongoConnection() = default;
TMongoConnection::~TMongoConnection() = default;

void TMongoConnection::Connect() {
  wire_.reset();
  wire_ = std::make_unique<TMongoWire>(Database);
  wire_->Open(Host, Port);
  if (Username.isEmpty() || Password.isEmpty())
    return;
  try {
    Authenticate(*wire_, Username, Password);
  } catch (const Exception &e) {
    wire_.reset();
    throw Exception(e.Message());
  }
}

void TMongoConnection::Close() {
  if (!wire_)
    return;
  if (!Username.isEmpty() && !Password.isEmpty() && wire_->Connected() &&
      wire_->MaxWireVersion() <= LastWireVersionWithLogout)
    Logout(*wire_);
  wire_.reset();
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

BSONDocumentPtr RunLoggedCommand(TMongoWire &wire, const BSONDocumentPtr &command) {
  TLog::Global().Debug(QStringLiteral("RunCommand: ") + BsonToJson(*command));
  return wire.RunCommand(command);
}

QString TMongoConnection::BuildInfo() { return RunCommand(QStringLiteral("{ \"buildInfo\" : 1 }")); }

} // namespace quorvane
