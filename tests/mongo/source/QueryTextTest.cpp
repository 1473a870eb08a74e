/*
 * Checks that ParseQueryText splits shell-style query text into collection, query, selector, sort,
 * skip and limit, and that it raises the exact expected message for each malformed form. It also
 * checks that QueryTextSource, SafeFileName and PrettyJson produce the expected strings. Most
 * checks are tables of cases run in a loop, and SCOPED_TRACE makes any failure name its input
 * text.
 */
#include "mongo/client/BsonJson.h"
#include "mongo/source/MongoQueryText.h"
#include "mongo/source/MongoReader.h"
#include "platform/FormatSettings.h"
#include "platform/Paths.h"
#include "support/CaughtMessage.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using test::CaughtMessage;

TEST(QueryText, Parts) {
  struct Case {
    const char *text;
    const char *collection, *query, *selector, *sort;
    int skip, limit;
  };
  // Only a lowercase "db." prefix is dropped, while method names such as ".Limit" match in any
  // case. A trailing ".pretty()" or ";" is accepted. A negative limit counts as its absolute
  // value, and -2147483648 becomes 2147483647 because its absolute value does not fit in an int.
  const Case cases[] = {
      {"db.users.find()", "users", "", "", "", 0, 0},
      {"users.find()", "users", "", "", "", 0, 0},
      {"db.users.find( )", "users", "", "", "", 0, 0},
      {"DB.users.find()", "DB.users", "", "", "", 0, 0},
      {"db.users.find({age: {$gt: 30}}, {name: 1, _id: 0}).limit(5)", "users", "{age: {$gt: 30}}", "{name: 1, _id: 0}",
       "", 0, 5},
      // A "}, {" inside the query does not split it.
      {"db.users.find({$or: [{a: 1}, {b: 2}]})", "users", "{$or: [{a: 1}, {b: 2}]}", "", "", 0, 0},
      {"db.users.find({a: \"x}, {y\"})", "users", "{a: \"x}, {y\"}", "", "", 0, 0},
      // The collection is the whole name before ".find(".
      {"db.logs.findings.find({})", "logs.findings", "{}", "", "", 0, 0},
      {"db.orders.find({}).sort({placed: -1}).skip(2).limit(3);", "orders", "{}", "", "{placed: -1}", 2, 3},
      {"orders.find() .Limit( 7 ) .pretty()", "orders", "", "", "", 0, 7},
      {"orders.find().limit(-5)", "orders", "", "", "", 0, 5},
      {"orders.find().limit(-2147483648)", "orders", "", "", "", 0, 2147483647},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    const TMongoQueryText q = ParseQueryText(QString::fromUtf8(c.text));
    EXPECT_EQ(q.collection, QString::fromUtf8(c.collection));
    EXPECT_EQ(q.queryText, QString::fromUtf8(c.query));
    EXPECT_EQ(q.selectorText, QString::fromUtf8(c.selector));
    EXPECT_EQ(q.sortText, QString::fromUtf8(c.sort));
    // The parsed sort document exists exactly when the sort text is non-empty.
    EXPECT_EQ(q.sort != nullptr, *c.sort != 0);
    EXPECT_EQ(q.skip, c.skip);
    EXPECT_EQ(q.limit, c.limit);
  }
  // The parsed query and selector are BSON, which BsonToJson writes compactly with quoted keys, so
  // the unquoted shell keys come back as strict JSON.
  const TMongoQueryText q = ParseQueryText(QStringLiteral("db.users.find({$or: [{a: 1}, {b: 2}]}, {a: 1})"));
  EXPECT_EQ(BsonToJson(*q.query), QStringLiteral("{\"$or\":[{\"a\":1},{\"b\":2}]}"));
  EXPECT_EQ(BsonToJson(*q.selector), QStringLiteral("{\"a\":1}"));
}

TEST(QueryText, Errors) {
  const struct {
    const char *text;
    const char *message;
  } cases[] = {
      {"db.users.find({a: 1}", "Query db.users.find({a: 1}: \")\" expected after the arguments of find"},
      {"db.users.find().limit(x)", "'x' is not a valid integer value"},
      {"db.users.find().toArray()", "Query db.users.find().toArray(): .toArray() is not supported; use sort, skip "
                                    "and limit"},
      {"db.users.find().skip(-1)", "Query db.users.find().skip(-1): skip must not be negative"},
      {"db.users.find() x", "Query db.users.find() x: \".\" expected after find(...)"},
      {"db.users.count()", "Query db.users.count(): a query reads collection.find(query, fields)"},
      {".find()", "Query .find(): no collection before .find("},
  };
  // CaughtMessage yields the message of whatever the lambda throws. Most parser messages are
  // prefixed with "Query <text>: ", but the integer conversion message is not.
  for (const auto &c : cases)
    EXPECT_EQ(CaughtMessage([&] { ParseQueryText(QString::fromUtf8(c.text)); }), QString::fromUtf8(c.message));
  // The JSON reader's own message for a bad argument.
  EXPECT_TRUE(CaughtMessage([] {
                ParseQueryText(QStringLiteral("db.users.find({a: 1 b: 2})"));
              }).startsWith(QStringLiteral("JSON element not delimited by comma")));
}

TEST(QueryText, SourceNames) {
  // Unlike the parsed collection, the source name keeps the "db." prefix.
  EXPECT_EQ(QueryTextSource(QStringLiteral("db.orders.find({a: 1})")), QStringLiteral("db.orders"));
  EXPECT_EQ(QueryTextSource(QStringLiteral("db.logs.findings.find()")), QStringLiteral("db.logs.findings"));
  // Path separators, reserved file-name characters and control characters each become "_". A name
  // of ".." gets a leading "_", an empty name becomes "_", and non-ASCII text is left as it is.
  const struct {
    const char *name, *safe;
  } names[] = {
      {"db.orders", "db.orders"},         {"a/b\\c", "a_b_c"}, {"x:y*z?\"<>|", "x_y_z_____"},
      {"tab\there", "tab_here"},          {"..", "_.."},       {"", "_"},
      {"Zürich – 東京", "Zürich – 東京"},
  };
  for (const auto &n : names)
    EXPECT_EQ(SafeFileName(QString::fromUtf8(n.name)), QString::fromUtf8(n.safe));
}

TEST(PrettyJson, IndentsKeepingOrderAndText) {
  // The output indents by two spaces, keeps key order, ignores braces, commas and escaped quotes
  // inside strings, and leaves empty {} and [] on one line.
  EXPECT_EQ(PrettyJson(QStringLiteral("{\"b\":1,\"a\":[1,{\"c\":\"x, {y}: \\\"z\\\"\"}],\"e\":{},\"f\":[]}")),
            QStringLiteral("{\n  \"b\": 1,\n  \"a\": [\n    1,\n    {\n      \"c\": \"x, {y}: \\\"z\\\"\"\n    }\n  "
                           "],\n  \"e\": {},\n  \"f\": []\n}"));
  // A scalar document is returned unchanged.
  EXPECT_EQ(PrettyJson(QStringLiteral("42")), QStringLiteral("42"));
  EXPECT_EQ(PrettyJson(QStringLiteral("\"Zürich\"")), QStringLiteral("\"Zürich\""));
}

} // namespace
} // namespace quorvane
