#pragma once

#include "mongo/client/BSONDocument.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace quorvane {

class TMongoWire;
class TMongoWireQuery;

// The parts of a query string such as
//   db.orders.find({status: "A"}, {item: 1}).sort({item: 1}).skip(5).limit(20)
struct TMongoQueryText {
  QString collection;   // before ".find(", a leading "db." removed
  QString queryText;    // the find call's first argument as typed ("" when none)
  QString selectorText; // its second argument ("" when none)
  QString sortText;     // the argument of .sort(...) ("" when none)
  BSONDocumentPtr query;
  BSONDocumentPtr selector;
  BSONDocumentPtr sort; // null without .sort(...)
  int skip = 0;
  int limit = 0; // 0: no limit
};

// Reads a query string; raises the JSON reader's message for a bad argument
// and a plain error for anything else it cannot read.
TMongoQueryText ParseQueryText(const QString &text);
// The text before the first ".find(" as typed (no "db." removed), for the
// names a query source gives itself.
QString QueryTextSource(const QString &text);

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
  std::unique_ptr<TMongoWire> wire_;
};

// Runs a command on the wire's database after logging it ("RunCommand: "
// and its JSON, at debug level).
BSONDocumentPtr RunLoggedCommand(TMongoWire &wire, const BSONDocumentPtr &command);

// Sends the query of a parsed query string on the cursor with the cursor's
// own numberToReturn and numberToSkip (so a cursor that has delivered
// documents resumes after them).
void RunQuery(TMongoWireQuery &cursor, const TMongoQueryText &query);
// Parses the string, logs it and sends it; the string's skip and limit set
// the cursor's.
TMongoQueryText StartQuery(TMongoWireQuery &cursor, const QString &text);
void StartQuery(TMongoWireQuery &cursor, const TMongoQueryText &query);
// Runs a query string (its documents as indented JSON, one line each, at
// most maximum when maximum > 0) or, for anything else, server-side
// JavaScript (one line). The number of documents added.
int RunQueryToLines(TMongoWire &wire, const QString &text, QStringList &lines, int maximum);
// Runs JavaScript on the server; the result (or the error reply) as
// indented JSON. Servers without eval get the equivalent command for the
// usual shell calls (count, getCollectionNames, distinct, stats, version).
QString EvalToText(TMongoWire &wire, const QString &javaScript);
// The JSON text indented, members in their order; non-JSON text (a bare
// string, a number) comes back as it is.
QString PrettyJson(const QString &json);

} // namespace quorvane
