/*
 * Parses shell-style find strings into a TMongoQueryText and sends them on a wire cursor. The text
 * before ".find(" names the collection, and its JSON arguments become the query and selector
 * documents. Any .sort, .skip, .limit or .pretty calls after it set the order and the cursor
 * options. Every parse error raises with the whole string in its message. StartQuery takes skip
 * and limit from the parsed text, while RunQuery keeps the cursor's own values and only sends the
 * query.
 */
#include "mongo/source/MongoQueryText.h"

#include "app/Log.h"
#include "app/Logger.h"
#include "mongo/client/BsonJson.h"
#include "mongo/client/MongoWire.h"
#include "platform/StrConvert.h"

#include <QRegularExpression>

#include <climits>
#include <cstdlib>

namespace quorvane {

namespace {

// Compiled once and shared. It finds the first ".find(", with blanks allowed before the
// parenthesis, so "db.a.find (" matches too.
const QRegularExpression &FindCall() {
  static const QRegularExpression re(QStringLiteral("\\.find\\s*\\("));
  return re;
}

[[noreturn]] void BadQuery(const QString &text, const QString &why) {
  throw Exception(QStringLiteral("Query %1: %2").arg(text, why));
}

// Every character with a code of 32 or less counts as blank, control characters included.
qsizetype SkipBlanks(const QString &text, qsizetype i) {
  while (i < text.size() && text[i].unicode() <= 32)
    ++i;
  return i;
}

// Reads the object at text[i]; returns the position after it.
qsizetype ReadObject(const QString &text, qsizetype i, BSONDocumentPtr &doc, QString &asTyped) {
  // Blanks are skipped on both sides, so asTyped holds the object alone; JsonObjectAt raises its
  // own message for bad JSON.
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

} // namespace

QString CollectionName(QString name) {
  name = name.trimmed();
  // Both " db.orders " and "orders" give "orders"; only the first "db." is removed.
  return name.startsWith(QLatin1String("db.")) ? name.mid(3) : name;
}

bool HasFindCall(const QString &text) { return FindCall().match(text).hasMatch(); }

QString QueryTextSource(const QString &text) {
  const QRegularExpressionMatch m = FindCall().match(text);
  return m.hasMatch() ? text.left(m.capturedStart()) : text;
}

TMongoQueryText ParseQueryText(const QString &text) {
  TMongoQueryText q;
  const QRegularExpressionMatch m = FindCall().match(text);
  if (!m.hasMatch())
    BadQuery(text, QStringLiteral("a query reads collection.find(query, fields)"));
  // For "db.orders.find({})" this is "orders".
  q.collection = CollectionName(text.left(m.capturedStart()));
  if (q.collection.isEmpty())
    BadQuery(text, QStringLiteral("no collection before .find("));
  qsizetype i = SkipBlanks(text, m.capturedEnd());
  // For "x.find()" nothing is read here; the null query and selector are filled with empty
  // documents at the end.
  if (i < text.size() && text[i] != QLatin1Char(')')) {
    i = ReadObject(text, i, q.query, q.queryText);
    // A third argument leaves a ',' where ')' is expected, and the ExpectAt below raises.
    if (i < text.size() && text[i] == QLatin1Char(','))
      i = ReadObject(text, i + 1, q.selector, q.selectorText);
  }
  ExpectAt(text, i, QLatin1Char(')'), "after the arguments of find");
  i = SkipBlanks(text, i + 1);
  // The cursor methods that follow: .sort({...}), .skip(n), .limit(n).
  while (i < text.size()) {
    // Only blanks may follow a ';'.
    if (text[i] == QLatin1Char(';')) {
      if (SkipBlanks(text, i + 1) < text.size())
        BadQuery(text, QStringLiteral("unexpected text after \";\""));
      break;
    }
    ExpectAt(text, i, QLatin1Char('.'), "after find(...)");
    qsizetype end = i + 1;
    // A method name is letters only, so ".limit2(" stops at "limit" and then fails on the missing
    // "(".
    while (end < text.size() && text[end].isLetter())
      ++end;
    const QString method = text.mid(i + 1, end - i - 1);
    i = SkipBlanks(text, end);
    ExpectAt(text, i, QLatin1Char('('), "after a cursor method");
    const QString lower = method.toLower();
    if (lower == QLatin1String("sort")) {
      i = ReadObject(text, i + 1, q.sort, q.sortText);
    } else if (lower == QLatin1String("skip") || lower == QLatin1String("limit")) {
      // The argument is everything up to the next ')': in ".limit( 20 )" it is " 20 ".
      const qsizetype close = text.indexOf(QLatin1Char(')'), i);
      if (close < 0)
        BadQuery(text, QStringLiteral("\")\" expected after .%1(").arg(method));
      const int n = StrToInt(text.mid(i + 1, close - i - 1));
      // For example, limit(-5) gives 5, and limit(0) leaves the result unlimited.
      if (lower == QLatin1String("limit"))
        // A negative limit is the shell's "one batch"; the most negative
        // number has no positive twin.
        q.limit = n == INT_MIN ? INT_MAX : std::abs(n);
      else if (n < 0)
        BadQuery(text, QStringLiteral("skip must not be negative"));
      else
        q.skip = n;
      // The index now stands on the ')', so the check below passes.
      i = close;
    } else if (lower == QLatin1String("pretty")) {
      // .pretty() takes no argument and only changes how the shell prints, so it is passed over.
      i = SkipBlanks(text, i + 1);
    } else {
      BadQuery(text, QStringLiteral(".%1() is not supported; use sort, skip and limit").arg(method));
    }
    // For .sort, ReadObject has already skipped the blanks, so the next character must close the
    // call.
    ExpectAt(text, i, QLatin1Char(')'), "to close a cursor method");
    i = SkipBlanks(text, i + 1);
  }
  // Callers can rely on non-null query and selector documents; sort stays null when the string has
  // no .sort.
  if (!q.query)
    q.query = NewDocument();
  if (!q.selector)
    q.selector = NewDocument();
  return q;
}

void RunQuery(TMongoWireQuery &cursor, const TMongoQueryText &query) {
  // Without a sort the filter goes as it is. With one, the filter and the order are wrapped in the
  // $query/$orderby modifier form, e.g. {$query: {...}, $orderby: {item: 1}}.
  BSONDocumentPtr sent = query.query;
  if (query.sort) {
    sent = NewDocument();
    sent->Set_Item(QStringLiteral("$query"), DocValue(query.query));
    sent->Set_Item(QStringLiteral("$orderby"), DocValue(query.sort));
  }
  cursor.Query(query.collection, sent, 0, query.selector);
}

void StartQuery(TMongoWireQuery &cursor, const TMongoQueryText &query) {
  // Unlike RunQuery, this overwrites the cursor's skip and limit with the parsed ones.
  cursor.numberToSkip = query.skip;
  cursor.limit = query.limit;
  RunQuery(cursor, query);
}

TMongoQueryText StartQuery(TMongoWireQuery &cursor, const QString &text) {
  TLogger &log = TLog::Global();
  log.Debug(QStringLiteral("Query: ") + text);
  // A string that cannot be parsed raises here, after the first log line but before anything is
  // sent.
  const TMongoQueryText query = ParseQueryText(text);
  log.Debug(QStringLiteral("QueryJson: ") + query.queryText);
  log.Debug(QStringLiteral("SelectorJson: ") + query.selectorText);
  StartQuery(cursor, query);
  return query;
}

} // namespace quorvane
