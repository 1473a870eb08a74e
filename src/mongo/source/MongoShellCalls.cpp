/*
 * Runs shell text against the server and returns the results as text. RunQueryToLines sends text
 * that HasFindCall accepts (and that has no ".count(") through a wire cursor, one pretty JSON
 * string per document, and hands everything else to EvalToText. EvalToText sends an eval command.
 * When the reply is an error that IsCommandNotFound accepts, EvalByCommand matches the text
 * against a fixed set of shell-call patterns and runs the matching command instead. Otherwise the
 * reply's retval, or the whole reply, is printed.
 */
#include "mongo/source/MongoShellCalls.h"

#include "mongo/client/BsonJson.h"
#include "mongo/client/MongoWire.h"
#include "mongo/source/MongoDictionary.h"
#include "mongo/source/MongoQueryText.h"

#include <QRegularExpression>

#include <optional>

namespace quorvane {

namespace {

Variant DocValue(const BSONDocumentPtr &doc) { return Variant(std::static_pointer_cast<IInterface>(doc)); }

// ToPairArray gives a flat key, value, key, value array, so only even positions are compared; the
// i + 1 bound skips a trailing key without a value, and an empty document gives false.
bool HasMember(IBSONDocument &doc, const QString &key) {
  const Variant pairs = doc.ToPairArray();
  const VarArray &rows = pairs.AsArray();
  for (size_t i = 0; i + 1 < rows.items.size(); i += 2)
    if (rows.items[i].AsString() == key)
      return true;
  return false;
}

// The shell calls eval was mostly used for, as the commands that replaced it
// once servers dropped eval. The result as JSON; nothing for other code.
std::optional<QString> EvalByCommand(TMongoWire &wire, const QString &javaScript) {
  // Trailing semicolons and spaces are dropped so the anchored patterns match, e.g. "db.stats() ;
  // ;" becomes "db.stats()".
  QString code = javaScript.trimmed();
  while (code.endsWith(QLatin1Char(';')))
    code = code.chopped(1).trimmed();
  static const QRegularExpression collectionNames(QStringLiteral("^db\\.getCollectionNames\\(\\s*\\)$"));
  static const QRegularExpression version(QStringLiteral("^db\\.version\\(\\s*\\)$"));
  static const QRegularExpression dbStats(QStringLiteral("^db\\.stats\\(\\s*\\)$"));
  // This pattern takes any prefix, a find chain included, which is why its match is checked with
  // HasFindCall before use.
  static const QRegularExpression collStats(QStringLiteral("^(.+)\\.stats\\(\\s*\\)$"));
  // Group 1 is the shortest prefix before ".count(" or ".countDocuments("; group 2 is an optional
  // braced filter, e.g. db.orders.count({"a":1}) gives "db.orders" and {"a":1}.
  static const QRegularExpression count(QStringLiteral("^(.+?)\\.(?:count|countDocuments)\\(\\s*(\\{.*\\})?\\s*\\)$"));
  // The key comes in double quotes (group 2) or single quotes (group 3); group 4 is an optional
  // braced filter after a comma.
  static const QRegularExpression distinct(
      QStringLiteral("^(.+?)\\.distinct\\(\\s*(?:\"([^\"]*)\"|'([^']*)')\\s*(?:,\\s*(\\{.*\\}))?\\s*\\)$"));
  if (collectionNames.match(code).hasMatch()) {
    QStringList names = ListCollectionNames(wire);
    // Sorted so the same database always gives the same list.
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
  if (auto m = collStats.match(code); m.hasMatch() && !HasFindCall(m.captured(1)))
    return BsonToJson(*wire.RunCommand(BuildDocument({"collStats", CollectionName(m.captured(1))})));
  if (auto m = count.match(code); m.hasMatch()) {
    QString collection = m.captured(1);
    BSONDocumentPtr query = m.captured(2).isEmpty() ? NewDocument() : JsonToBson(m.captured(2));
    // For a find chain the filter comes from the find text; a filter given to count as well gives
    // no result, so the caller keeps the eval reply.
    if (HasFindCall(collection)) {
      // db.orders.find({...}).count()
      if (!m.captured(2).isEmpty())
        return std::nullopt;
      const TMongoQueryText parsed = ParseQueryText(collection);
      collection = parsed.collection;
      query = parsed.query;
    } else {
      collection = CollectionName(collection);
    }
    auto command = BuildDocument({"count", collection});
    command->Set_Item(QStringLiteral("query"), DocValue(query));
    return VariantToJson(wire.RunCommand(command)->Get_Item(QStringLiteral("n")));
  }
  if (auto m = distinct.match(code); m.hasMatch() && !HasFindCall(m.captured(1))) {
    // Whichever quote group matched names the key; an empty double-quoted key leaves group 2
    // empty, so the empty group 3 is used.
    auto command = BuildDocument(
        {"distinct", CollectionName(m.captured(1)), "key", m.captured(2).isEmpty() ? m.captured(3) : m.captured(2)});
    if (!m.captured(4).isEmpty())
      command->Set_Item(QStringLiteral("query"), DocValue(JsonToBson(m.captured(4))));
    return VariantToJson(wire.RunCommand(command)->Get_Item(QStringLiteral("values")));
  }
  // No pattern matched: the caller falls back to the eval reply.
  return std::nullopt;
}

} // namespace

int RunQueryToLines(TMongoWire &wire, const QString &text, QStringList &lines, int maximum,
                    const std::atomic<bool> *stop) {
  lines.clear();
  // The lowercase check sends any ".count(" call, even on a find chain, to the eval path, whose
  // count mapping handles it.
  if (!HasFindCall(text) || text.toLower().contains(QLatin1String(".count("))) {
    lines << EvalToText(wire, text);
    return 0;
  }
  TMongoWireQuery cursor(wire);
  StartQuery(cursor, text);
  const BSONDocumentPtr doc = NewDocument();
  int n = 0;
  // The same document is refilled on every Next; the loop ends at maximum (when positive), when
  // stop is set, or when the cursor runs out.
  while ((maximum <= 0 || n < maximum) && (stop == nullptr || !*stop) && cursor.Next(doc.get())) {
    lines << PrettyJson(BsonToJson(*doc));
    ++n;
  }
  return n;
}

QString EvalToText(TMongoWire &wire, const QString &javaScript) {
  const BSONDocumentPtr reply = wire.Get(QStringLiteral("$cmd"), BuildDocument({"eval", javaScript}));
  // Only a command-not-found error is replaced; any other error reply falls through and is printed
  // as it came back.
  if (!ReplyOk(*reply) && IsCommandNotFound(ReplyCode(*reply), reply->Get_Item(QStringLiteral("errmsg")).ToText())) {
    if (const std::optional<QString> result = EvalByCommand(wire, javaScript))
      return PrettyJson(*result);
  }
  // A retval member is the script's result; without one the whole reply is printed, which covers
  // error replies and texts no command maps.
  if (HasMember(*reply, QStringLiteral("retval")))
    return PrettyJson(VariantToJson(reply->Get_Item(QStringLiteral("retval"))));
  return PrettyJson(BsonToJson(*reply));
}

} // namespace quorvane
