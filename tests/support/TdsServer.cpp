/*
 * Drives a scripted TDS server run by a Python fixture. Start writes a JSON script (rules,
 * database, login and any extra keys) and launches the script with paths for it, for a JSON-lines
 * log and for a port file. When TLS is asked for, it also passes a test certificate. Start then
 * waits for the port. Each query reads the log afresh: Requests, Committed, TableRows and
 * MadeTableColumns filter its entries. The free functions build rule objects, and DeclaredTable
 * and TableRules describe one table from Col entries.
 */
#include "support/TdsServer.h"

#include "support/TestCertificates.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QThread>

namespace quorvane::test {

TdsServer::~TdsServer() {
  if (process_.state() != QProcess::NotRunning) {
    // Asks the server to stop first, and kills it only if it has not ended within five seconds.
    process_.terminate();
    if (!process_.waitForFinished(5000))
      process_.kill();
    process_.waitForFinished(5000);
  }
}

bool TdsServer::Start(QString *why, const QJsonArray &rules, const QJsonObject &more, bool tls) {
  // Starts from more, so its keys "rules", "database" or "login" are overwritten by the values
  // inserted below.
  QJsonObject script = more;
  script.insert(QStringLiteral("rules"), rules);
  script.insert(QStringLiteral("database"), QLatin1String(Database));
  script.insert(QStringLiteral("login"), QJsonObject{{QStringLiteral("user"), QLatin1String(User)},
                                                     {QStringLiteral("password"), QLatin1String(Password)}});
  QFile file(dir_.FilePath(QStringLiteral("script.json")));
  if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(script).toJson()) < 0) {
    *why = QStringLiteral("cannot write the script");
    return false;
  }
  file.close();
  QStringList arguments{QStringLiteral(QV_TDS_FIXTURE_SCRIPT),
                        QStringLiteral("--script"),
                        file.fileName(),
                        QStringLiteral("--log"),
                        dir_.FilePath(QStringLiteral("log.jsonl")),
                        QStringLiteral("--port-file"),
                        dir_.FilePath(QStringLiteral("port"))};
  if (tls) {
    // The certificate and key are generated into the folder before their paths are passed.
    if (!MakeCertificates(why))
      return false;
    arguments << QStringLiteral("--cert") << dir_.FilePath(QStringLiteral("server.pem")) << QStringLiteral("--key")
              << dir_.FilePath(QStringLiteral("server.key"));
  }
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process_.start(QStringLiteral("/usr/bin/python3"), arguments);
  // Polls every 20 ms for up to 20 s. A process that ends before writing its port reports
  // QProcess's error text.
  QDeadlineTimer deadline(20000);
  while (!deadline.hasExpired()) {
    // Re-reads the file each round; an empty or partly written file gives 0, so polling continues.
    port_ = dir_.ReadFile(QStringLiteral("port")).trimmed().toInt();
    if (port_ != 0)
      return true;
    if (process_.state() == QProcess::NotRunning) {
      *why = QStringLiteral("the scripted TDS server ended: ") + process_.errorString();
      return false;
    }
    QThread::msleep(20);
  }
  *why = QStringLiteral("the scripted TDS server did not start in 20 seconds");
  return false;
}

bool TdsServer::MakeCertificates(QString *why) { return MakeTestCertificates(dir_.Path(), why); }

QJsonArray TdsServer::Log() const {
  QJsonArray log;
  // Blank lines are skipped. A line that is not valid JSON becomes an empty object.
  for (const QByteArray &line : dir_.ReadFile(QStringLiteral("log.jsonl")).split('\n'))
    if (!line.trimmed().isEmpty())
      log.append(QJsonDocument::fromJson(line).object());
  return log;
}

QJsonArray TdsServer::Requests(const QString &pattern) const {
  // Case-insensitive and unanchored, so the pattern may match anywhere in the statement.
  const QRegularExpression match(pattern, QRegularExpression::CaseInsensitiveOption);
  QJsonArray found;
  const auto take = [&](const QJsonObject &request) {
    if (match.match(request.value(QStringLiteral("statement")).toString()).hasMatch())
      found.append(request);
  };
  for (const QJsonValue &entry : Log()) {
    const QJsonObject request = entry.toObject();
    const QString kind = request.value(QStringLiteral("kind")).toString();
    // An rpc entry is matched as a whole. A sql entry is a batch that is split into its
    // statements, and entries of any other kind are skipped.
    if (kind == QLatin1String("rpc"))
      take(request);
    if (kind != QLatin1String("sql"))
      continue;
    // A batch's statements, each with its outcome.
    for (const QJsonValue &statement : request.value(QStringLiteral("statements")).toArray()) {
      QJsonObject step = statement.toObject();
      // Each statement gets the batch's kind, in_tran and conn, so it reads like a stand-alone
      // request.
      step.insert(QStringLiteral("kind"), QStringLiteral("sql"));
      step.insert(QStringLiteral("in_tran"), request.value(QStringLiteral("in_tran")));
      step.insert(QStringLiteral("conn"), request.value(QStringLiteral("conn")));
      take(step);
    }
  }
  return found;
}

QJsonArray TdsServer::Committed(const QString &pattern) const {
  const QRegularExpression match(pattern, QRegularExpression::CaseInsensitiveOption);
  QJsonArray found;
  // Only entries of kind "committed" are considered.
  for (const QJsonValue &entry : Log())
    if (entry.toObject().value(QStringLiteral("kind")).toString() == QLatin1String("committed") &&
        match.match(entry.toObject().value(QStringLiteral("statement")).toString()).hasMatch())
      found.append(entry);
  return found;
}

QJsonArray TdsServer::TableRows(const QString &table) const {
  QJsonArray rows;
  // Replays the log for the table, compared case-insensitively. A committed entry adds its row,
  // and an altered entry replaces all rows so far. For example, committed A, committed B, altered
  // [A', B'], committed C gives [A', B', C].
  for (const QJsonValue &entry : Log()) {
    const QJsonObject e = entry.toObject();
    if (e.value(QStringLiteral("table")).toString().compare(table, Qt::CaseInsensitive) != 0)
      continue;
    const QString kind = e.value(QStringLiteral("kind")).toString();
    if (kind == QLatin1String("committed"))
      rows.append(e.value(QStringLiteral("row")));
    else if (kind == QLatin1String("altered")) // a column changed: the rows as converted
      rows = e.value(QStringLiteral("rows")).toArray();
  }
  return rows;
}

QStringList TdsServer::MadeTableColumns(const QString &table) const {
  QStringList columns;
  for (const QJsonValue &entry : Log()) {
    const QJsonObject e = entry.toObject();
    const QString kind = e.value(QStringLiteral("kind")).toString();
    if ((kind != QLatin1String("created") && kind != QLatin1String("altered")) ||
        e.value(QStringLiteral("table")).toString().compare(table, Qt::CaseInsensitive) != 0)
      continue;
    // The last created or altered entry for the table wins.
    columns.clear();
    for (const QJsonValue &column : e.value(QStringLiteral("columns")).toArray())
      columns << column.toArray().at(0).toString() + QLatin1Char(' ') + column.toArray().at(1).toString();
  }
  return columns;
}

QJsonObject Rows(const QString &pattern, const QJsonArray &columns, const QJsonArray &rows) {
  // A rule that answers statements matching the pattern with a result set of these columns and
  // rows.
  return QJsonObject{
      {QStringLiteral("match"), pattern}, {QStringLiteral("columns"), columns}, {QStringLiteral("rows"), rows}};
}

QJsonObject Count(const QString &pattern, int count) {
  // A rule that answers matching statements with a count.
  return QJsonObject{{QStringLiteral("match"), pattern}, {QStringLiteral("count"), count}};
}

QJsonObject Error(const QString &pattern, int number, int klass, const QString &message, int state) {
  // A rule that answers matching statements with an error carrying this number, class, state and
  // message.
  return QJsonObject{{QStringLiteral("match"), pattern},
                     {QStringLiteral("error"), QJsonObject{{QStringLiteral("number"), number},
                                                           {QStringLiteral("class"), klass},
                                                           {QStringLiteral("state"), state},
                                                           {QStringLiteral("message"), message}}}};
}

QString Col::Declared() const {
  // ?: binds looser than ||, so identity gives " identity" even for a key column. Otherwise key or
  // notNull gives " not null". For example, {"nvarchar(50)", key} gives "nvarchar(50) not null".
  return QLatin1String(type) + (identity ? " identity" : key || notNull ? " not null" : "");
}

// The table as the server declares it: described, loaded and checked as SQL
// Server does.
QJsonObject DeclaredTable(const QString &table, const std::vector<Col> &cols) {
  QJsonArray columns;
  for (const Col &c : cols)
    columns.append(QJsonArray{QLatin1String(c.name), c.Declared()});
  // A single table under the "tables" key, named with the dbo. schema.
  return QJsonObject{{QStringLiteral("tables"), QJsonObject{{QStringLiteral("dbo.") + table, columns}}}};
}

// The catalogue answers that describe one table: its columns, identity and
// primary key.
QJsonArray TableRules(const QString &table, const std::vector<Col> &cols) {
  QJsonArray columnRows, identity, keys;
  for (const Col &c : cols) {
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^(\\w+)(?:\\((\\w+)(?:,(\\d+))?\\))?$")).match(QLatin1String(c.type));
    const QString type = m.captured(1), size = m.captured(2), scale = m.captured(3);
    const bool decimal = type == QLatin1String("decimal");
    // Length is null with no size or for decimal, -1 for max, and the size otherwise: nvarchar(50)
    // gives 50, nvarchar(max) gives -1.
    const QJsonValue length = size.isEmpty() || decimal      ? QJsonValue()
                              : size == QLatin1String("max") ? QJsonValue(-1)
                                                             : QJsonValue(size.toInt());
    // The values follow the COLUMNS result's column order below. The default is always null, and
    // key or notNull columns report IS_NULLABLE "NO". Decimal puts its size and scale into
    // precision and scale.
    columnRows.append(QJsonArray{QLatin1String(c.name), type, QJsonValue(), c.key || c.notNull ? "NO" : "YES",
                                 decimal ? QJsonValue(size.toInt()) : QJsonValue(),
                                 decimal ? QJsonValue(scale.toInt()) : QJsonValue(), length});
    if (c.identity)
      identity.append(QJsonArray{QLatin1String(c.name)});
    if (c.key)
      keys.append(QJsonArray{true, true, QStringLiteral("PK_") + table, table, QLatin1String(c.name)});
  }
  const auto col = [](const char *name, const char *type) { return QJsonArray{name, type}; };
  // Three rules, one for each catalogue query, each matched by a regular expression with escaped
  // dots. A table with no identity or key column still gets its rule, with no rows.
  return QJsonArray{
      Rows(QStringLiteral("INFORMATION_SCHEMA\\.COLUMNS"),
           {col("COLUMN_NAME", "nvarchar(128)"), col("DATA_TYPE", "nvarchar(128)"),
            col("COLUMN_DEFAULT", "nvarchar(4000)"), col("IS_NULLABLE", "varchar(3)"),
            col("NUMERIC_PRECISION", "tinyint"), col("NUMERIC_SCALE", "int"), col("CHARACTER_MAXIMUM_LENGTH", "int")},
           columnRows),
      Rows(QStringLiteral("is_identity = 1"), QJsonArray{QJsonValue(col("column_name", "nvarchar(128)"))}, identity),
      Rows(QStringLiteral("sys\\.indexes"),
           {col("is_unique", "bit"), col("is_primary_key", "bit"), col("IndexName", "nvarchar(128)"),
            col("TableName", "nvarchar(128)"), col("ColumnName", "nvarchar(128)")},
           keys)};
}

} // namespace quorvane::test
