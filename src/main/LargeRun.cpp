/*
 * Implements the large-run support. TLargeRunOptions::Read turns keys and session settings into
 * partition, parallel, resume, checkpoint and verify choices, and TLargeRun is the per-item hook
 * of a session run. Before each item it puts the MongoDB reader on the partition's _id range and,
 * when resuming, past the checkpoint's last _id, skipping rows already in the table. The
 * converter's settled hook then saves the checkpoint after each commit. After each item the entry
 * is marked done and the table verified when asked, and after the run the checkpoint is removed
 * once every item is done.
 */
#include "main/LargeRun.h"

#include "app/Logger.h"
#include "db/DBHelper.h"
#include "db/DBWriter.h"
#include "db/SqlCreator.h"
#include "db/TableDestOptions.h"
#include "engine/ConvertItem.h"
#include "engine/ConvertOptions.h"
#include "engine/Converter.h"
#include "engine/DataWriter.h"
#include "engine/ValueUtils.h"
#include "mongo/client/MongoWire.h"
#include "mongo/source/IdRanges.h"
#include "mongo/source/MongoQueryText.h"
#include "mongo/source/MongoReader.h"
#include "platform/CommandLine.h"
#include "platform/Exception.h"
#include "platform/MyIniFile.h"
#include "platform/UniQuery.h"
#include "session/ConvertSession.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QSaveFile>
#include <QSet>

#include <algorithm>

namespace quorvane {

namespace {

// Upper bound of parallel=; Read refuses any value outside 1 to 64.
constexpr int MaxParallel = 64;
// Most _id values named in a verify line, for the missing ones and for the extra ones.
constexpr int NamedIds = 20;

QString KeyValue(const QStringList &arguments, const char *name) {
  return ParamValue(arguments, QString::fromLatin1(name)).trimmed();
}

// The collection a reader reads and the filter of its query (null: none).
std::pair<QString, BSONDocumentPtr> SourceOf(const TMongoReader &reader) {
  // A Table source reads its collection with no filter; otherwise the query text gives both the
  // collection and the filter.
  if (reader.SourceKind == QLatin1String("Table"))
    return {reader.Collection, nullptr};
  const TMongoQueryText query = ParseQueryText(reader.QueryString);
  return {query.collection, query.query};
}

// The _id in the same text the reader writes into cells, so it can be compared with the values of
// the table's _id column.
QString CellTextOf(const TMongoReader &reader, const Variant &id) {
  return reader.ExactValues ? ExactCellText(id, reader.ZonedDates) : MongoCellText(id);
}

} // namespace

// Example: Partition 2 of Partitions 8 gives "2/8". Without partitions the text is empty, and
// checkpoint entries store it that way too.
QString TLargeRunOptions::PartitionText() const {
  return Partitions > 0 ? QStringLiteral("%1/%2").arg(Partition).arg(Partitions) : QString();
}

std::optional<TLargeRunOptions> TLargeRunOptions::Read(const QStringList &arguments, const QString &sessionFile,
                                                       QString &error) {
  // Keys win over the session file: the file's Parallel and Resume of [Convert] are read only when
  // the matching key is empty and the file exists.
  TLargeRunOptions options;
  QString parallel = KeyValue(arguments, "parallel");
  QString resume = KeyValue(arguments, "resume");
  const QString partition = KeyValue(arguments, "partition");
  if (!sessionFile.isEmpty() && QFileInfo(sessionFile).isFile()) {
    TMyIniFile ini(sessionFile);
    // One range of many runs alone, whatever the session says.
    if (parallel.isEmpty() && partition.isEmpty())
      parallel = ini.ReadString(QStringLiteral("Convert"), QStringLiteral("Parallel")).trimmed();
    if (resume.isEmpty()) {
      const QString stored = ini.ReadString(QStringLiteral("Convert"), QStringLiteral("Resume")).trimmed();
      // A stored 1 becomes "on", a stored 0 leaves resume unset, and any other text is kept and
      // checked below as an on/off value.
      resume = stored == QLatin1String("1") ? QStringLiteral("on") : stored == QLatin1String("0") ? QString() : stored;
    }
  }
  if (!partition.isEmpty()) {
    const QStringList parts = partition.split(QLatin1Char('/'));
    bool okK = false, okN = false;
    // Example: partition=2/8 gives k 2 and n 8. "3", "0/4", "5/4" and "a/4" all fail, since both
    // parts must be integers and k must lie in 1..n.
    const int k = parts.size() == 2 ? parts[0].trimmed().toInt(&okK) : 0;
    const int n = parts.size() == 2 ? parts[1].trimmed().toInt(&okN) : 0;
    if (!okK || !okN || n < 1 || k < 1 || k > n) {
      error = QStringLiteral("partition=%1: give K/N, the range K (from 1) of N ranges, such as 2/8").arg(partition);
      return std::nullopt;
    }
    options.Partition = k;
    options.Partitions = n;
  }
  if (!parallel.isEmpty()) {
    bool ok = false;
    options.Parallel = parallel.toInt(&ok);
    if (!ok || options.Parallel < 1 || options.Parallel > MaxParallel) {
      error = QStringLiteral("parallel=%1: give the number of ranges to run at once, 1 to %2")
                  .arg(parallel)
                  .arg(MaxParallel);
      return std::nullopt;
    }
    // A partition runs alone: parallel=1 is accepted with it, anything above is refused.
    if (options.Parallel > 1 && options.Partitions > 0) {
      error = QStringLiteral("partition= runs one range of its own: it cannot take parallel= as well");
      return std::nullopt;
    }
  }
  if (!resume.isEmpty()) {
    const std::optional<bool> on = OnOffValue(resume);
    if (!on) {
      error = QStringLiteral("resume=%1: the values are \"on\" and \"off\".").arg(resume);
      return std::nullopt;
    }
    options.Resume = *on;
  }
  options.CheckpointFile = KeyValue(arguments, "checkpoint");
  // Lowercased so "Only" also matches; any other value must be on or off.
  const QString verify = KeyValue(arguments, "verify").toLower();
  if (verify == QLatin1String("only"))
    options.Verify = TVerify::Only;
  else if (!verify.isEmpty()) {
    const std::optional<bool> on = OnOffValue(verify);
    if (!on) {
      error = QStringLiteral("verify=%1: the values are \"on\", \"off\" and \"only\".").arg(verify);
      return std::nullopt;
    }
    options.Verify = *on ? TVerify::On : TVerify::Off;
  }
  return options;
}

// Example: log file /tmp/run.log under partition 2/8 gives /tmp/run.log.part-2-of-8.checkpoint.
// Without a log file the session file's name under $XDG_STATE_HOME/quorvane, or
// ~/.local/state/quorvane, is used.
QString TCheckpointFile::PathFor(const TLargeRunOptions &options, const QString &sessionFile, const QString &logFile) {
  if (!options.CheckpointFile.isEmpty())
    return QFileInfo(options.CheckpointFile).absoluteFilePath();
  QString base;
  if (!logFile.isEmpty()) {
    base = QFileInfo(logFile).absoluteFilePath();
  } else {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty())
      state = QDir::homePath() + QStringLiteral("/.local/state");
    base = state + QStringLiteral("/quorvane/") + QFileInfo(sessionFile).fileName();
  }
  if (options.Partitions > 0)
    base += QStringLiteral(".part-%1-of-%2").arg(options.Partition).arg(options.Partitions);
  return base + QStringLiteral(".checkpoint");
}

void TCheckpointFile::Load() {
  // Cleared first, so an absent file leaves no entries from an earlier load.
  items_ = QJsonObject();
  QFile file(path_);
  if (!file.exists())
    return;
  if (!file.open(QIODevice::ReadOnly))
    throw Exception(QStringLiteral("Cannot read the checkpoint file \"%1\": %2").arg(path_, file.errorString()));
  QJsonParseError parseError;
  const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
  // A file that is not a JSON object stops the run instead of quietly starting over from the
  // beginning.
  if (!doc.isObject())
    throw Exception(QStringLiteral("The checkpoint file \"%1\" cannot be read (%2); remove it to start again")
                        .arg(path_, parseError.errorString()));
  items_ = doc.object().value(QStringLiteral("items")).toObject();
}

void TCheckpointFile::Save() {
  // The default state folder may not exist yet, so it is created before every save.
  const QString folder = QFileInfo(path_).absolutePath();
  if (!QDir().mkpath(folder))
    throw Exception(QStringLiteral("Cannot create \"%1\"").arg(folder));
  // QSaveFile writes a temporary file and commit renames it over the old one, so an interrupted
  // save leaves the previous checkpoint as it was.
  QSaveFile file(path_);
  QJsonObject top;
  top.insert(QStringLiteral("items"), items_);
  if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(top).toJson()) < 0 || !file.commit())
    throw Exception(QStringLiteral("Cannot write the checkpoint file \"%1\": %2").arg(path_, file.errorString()));
}

void TCheckpointFile::Remove() {
  // A missing file is not an error.
  if (QFile::exists(path_) && !QFile::remove(path_))
    throw Exception(QStringLiteral("Cannot remove the checkpoint file \"%1\"").arg(path_));
}

QJsonObject TCheckpointFile::Entry(const QString &key) const { return items_.value(key).toObject(); }

void TCheckpointFile::SetEntry(const QString &key, const QJsonObject &entry) { items_.insert(key, entry); }

TLargeRun::TLargeRun(TLargeRunOptions options, TConvertSession &session, const QString &sessionFile,
                     const QString &logFile, TLogger &log)
    : options_(std::move(options)), session_(session), sessionFile_(sessionFile), log_(log) {
  // Without resume there is no checkpoint at all. The session file's SHA-256 lets BeforeItem
  // refuse a resume after the file changed; when the file cannot be read the hash stays empty.
  if (options_.Resume) {
    checkpoint_.emplace(TCheckpointFile::PathFor(options_, sessionFile, logFile));
    checkpoint_->Load();
    QFile file(sessionFile);
    if (file.open(QIODevice::ReadOnly))
      sessionHash_ = QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
  }
}

QString TLargeRun::ItemKey(int index) const {
  // Example: the first item, from orders to orders, under partition 2/8 gives "1 orders -> orders
  // part 2/8".
  QString key = QStringLiteral("%1 %2 -> %3").arg(index + 1).arg(session_.SourceItemName(), session_.DestItemName());
  if (options_.Partitions > 0)
    key += QStringLiteral(" part %1").arg(options_.PartitionText());
  return key;
}

TMongoReader &TLargeRun::Reader() const {
  // Ranges, resume and verify all need the MongoDB reader; any other source raises.
  auto *reader = dynamic_cast<TMongoReader *>(&session_.SourceSetOptions().SourceOptions().Reader());
  if (!reader)
    throw Exception(QStringLiteral("Ranges, resume and verify need a MongoDB source"));
  return *reader;
}

bool TLargeRun::BeforeItem(int index, TGridDataConverter &converter) {
  TMongoReader &reader = Reader();
  // Ranges and resume both walk documents by _id, so the reader orders by it in either case.
  reader.OrderById = options_.Partitions > 0 || options_.Resume;
  // Reset from the previous item, so its range, restart point and key recorder do not carry over
  // into this one.
  reader.Range.reset();
  reader.After = Variant();
  reader.ReopenOnLoss = options_.Resume;
  reader.Keys = nullptr;
  key_.clear();
  const auto [collection, filter] = SourceOf(reader);
  const QString query = reader.SourceKind == QLatin1String("Table") ? QStringLiteral("collection ") + reader.Collection
                                                                    : reader.QueryString;
  // A verify-only run writes nothing, so it neither reads nor keeps an entry; key_ stays empty and
  // AfterItem then skips the checkpoint.
  if (options_.Resume && options_.Verify != TLargeRunOptions::TVerify::Only) {
    key_ = ItemKey(index);
    entry_ = checkpoint_->Entry(key_);
  } else {
    entry_ = QJsonObject();
  }
  const auto changed = [&](const char *field, const QString &now) {
    return entry_.value(QString::fromLatin1(field)).toString() != now;
  };
  // An existing entry is resumed only under the same session hash, query text and partitioning;
  // the first difference found is named in the refusal.
  if (!entry_.isEmpty()) {
    QString what;
    if (changed("session", sessionHash_))
      what = QStringLiteral("the session file");
    else if (changed("query", query))
      what = QStringLiteral("the query");
    else if (changed("partition", options_.PartitionText()))
      what = QStringLiteral("the partitioning");
    if (!what.isEmpty())
      throw Exception(QStringLiteral("Resume refused: %1 changed since the checkpoint in \"%2\"; run the same "
                                     "session again, or remove that file to start from the beginning")
                          .arg(what, checkpoint_->Path()));
  }
  if (options_.Partitions > 0) {
    // Replace under a partition would empty the rows of the other ranges, so it is refused unless
    // the run only verifies.
    if (const auto *table = dynamic_cast<const TTableDestOptions *>(&session_.DestSetOptions().DestOptions());
        table && table->LoadType.compare(QLatin1String("Replace"), Qt::CaseInsensitive) == 0 &&
        options_.Verify != TLargeRunOptions::TVerify::Only)
      throw Exception(QStringLiteral("Replace empties the whole table, so it cannot load one range of the collection: "
                                     "use Append, and empty the table before the ranges start"));
    // A resumed range is the one its first run computed: documents added
    // since may have moved the ranges computed now.
    if (const std::optional<TIdRange> saved = TIdRange::FromSaved(entry_.value(QStringLiteral("range")).toString()))
      reader.Range = saved;
    else
      reader.Range = ComputeIdRanges(reader.Connection().Wire(), collection, filter,
                                     options_.Partitions)[static_cast<size_t>(options_.Partition - 1)];
    const QString line =
        QStringLiteral("Partition %1 of %2: _id in %3").arg(options_.PartitionText(), collection, reader.Range->Text());
    log_.Info(line);
    if (Output)
      Output(line);
  }
  // verify=only checks the table and returns false, so the item is not converted.
  if (options_.Verify == TLargeRunOptions::TVerify::Only) {
    Verify();
    return false;
  }
  if (!options_.Resume)
    return true;
  // A done item is skipped; key_ is cleared so AfterItem neither saves it nor counts it as
  // unfinished.
  if (entry_.value(QStringLiteral("done")).toBool()) {
    const QString line = QStringLiteral("%1: done by an earlier run (%2 rows written, %3 failed)")
                             .arg(key_)
                             .arg(entry_.value(QStringLiteral("written")).toInteger())
                             .arg(entry_.value(QStringLiteral("failed")).toInteger());
    log_.Info(line);
    if (Output)
      Output(line);
    key_.clear();
    return false;
  }
  // Counts of earlier runs become the base that Checkpoint adds this run's counts to.
  written_ = entry_.value(QStringLiteral("written")).toInteger();
  failed_ = entry_.value(QStringLiteral("failed")).toInteger();
  const QString last = entry_.value(QStringLiteral("lastId")).toString();
  if (!last.isEmpty()) {
    // lastId holds the _id bytes in base64; the reader starts after that _id.
    reader.After = IdFromBytes(QByteArray::fromBase64(last.toLatin1()));
    // The rows before are in the table: a Replace must not empty it again.
    session_.ConvertItem().Writer().SetContinuing(true);
    // Rows committed after the last save are found in the table, skipped by the reader and counted
    // as written.
    reader.SkipIds = InTableAfter(reader.After);
    written_ += reader.SkipIds.size();
    QString line = QStringLiteral("Resumed after _id %1 (%2 rows written and %3 failed before)")
                       .arg(IdJson(reader.After))
                       .arg(written_)
                       .arg(failed_);
    if (!reader.SkipIds.isEmpty())
      line += QStringLiteral("; %1 rows committed after the checkpoint are in the table and are not loaded again")
                  .arg(reader.SkipIds.size());
    log_.Info(line);
    if (Output)
      Output(line);
  }
  // The entry is stamped and saved before any row is read, so even an interrupted first run can be
  // checked for a changed session, query or partitioning, and a resumed partition keeps the range
  // it first computed.
  entry_.insert(QStringLiteral("session"), sessionHash_);
  entry_.insert(QStringLiteral("query"), query);
  entry_.insert(QStringLiteral("partition"), options_.PartitionText());
  entry_.insert(QStringLiteral("range"), reader.Range ? reader.Range->Saved() : QString());
  entry_.insert(QStringLiteral("done"), false);
  checkpoint_->SetEntry(key_, entry_);
  checkpoint_->Save();
  // A fresh key recorder for each item; after each commit the settled hook passes Checkpoint the
  // last settled record number and this run's counts.
  keys_ = std::make_unique<TRecordKeys>();
  reader.Keys = keys_.get();
  converter.SetSettledHook([this](int recNo, int64_t written, int64_t failed) { Checkpoint(recNo, written, failed); });
  return true;
}

void TLargeRun::Checkpoint(int recNo, int64_t written, int64_t failed) {
  // When the recorder gives no _id for recNo, lastId keeps its earlier value, while the counts are
  // updated regardless.
  const QByteArray id = keys_->TakeUpTo(recNo);
  if (!id.isEmpty()) {
    // lastIdText is a readable copy for people; only lastId is read back on resume.
    entry_.insert(QStringLiteral("lastId"), QString::fromLatin1(id.toBase64()));
    entry_.insert(QStringLiteral("lastIdText"), IdJson(IdFromBytes(id)));
  }
  // Example: 3000 rows written by earlier runs plus 500 in this run store 3500.
  entry_.insert(QStringLiteral("written"), static_cast<qint64>(written_ + written));
  entry_.insert(QStringLiteral("failed"), static_cast<qint64>(failed_ + failed));
  checkpoint_->SetEntry(key_, entry_);
  checkpoint_->Save();
}

void TLargeRun::AfterItem(int, TGridDataConverter &converter, bool completed) {
  // Hook and reader are detached from the key recorder before the next BeforeItem replaces it.
  converter.SetSettledHook(nullptr);
  if (auto *reader = dynamic_cast<TMongoReader *>(&session_.SourceSetOptions().SourceOptions().Reader()))
    reader->Keys = nullptr;
  if (!key_.isEmpty()) {
    // An unfinished item leaves its entry not done, and allDone_ makes AfterRun keep the file.
    if (completed) {
      entry_.insert(QStringLiteral("done"), true);
      checkpoint_->SetEntry(key_, entry_);
      checkpoint_->Save();
    } else {
      allDone_ = false;
    }
    key_.clear();
  }
  // verify=on checks only the items that completed.
  if (completed && options_.Verify == TLargeRunOptions::TVerify::On)
    Verify();
}

void TLargeRun::AfterRun(bool finished) {
  if (!checkpoint_)
    return;
  // The file is removed only when the run finished and no resumed item was left unfinished;
  // otherwise the log tells how to go on.
  if (finished && allDone_) {
    checkpoint_->Remove();
    log_.Info(QStringLiteral("Every item is done: the checkpoint file \"%1\" is removed").arg(checkpoint_->Path()));
  } else {
    log_.Info(
        QStringLiteral("Run the same command again to go on from the checkpoint file \"%1\"").arg(checkpoint_->Path()));
  }
}

TUniDBWriter &TLargeRun::Writer() const {
  // Resume and verify read back from the table, so the writer must be the database table writer;
  // any other writer raises.
  auto *writer = dynamic_cast<TUniDBWriter *>(&session_.ConvertItem().Writer());
  if (!writer)
    throw Exception(QStringLiteral("Resume and verify= work with tables only"));
  return *writer;
}

QString TLargeRun::IdColumn() const {
  TSourceOptions &source = session_.SourceSetOptions().SourceOptions();
  // The _id's column is found by position: its index among the selected source names, or all names
  // when none are selected, indexes the writer's column names. Empty when _id is not read or the
  // index lies past the columns.
  const QStringList names = source.SelectedNames.isEmpty() ? source.OriginNames : source.SelectedNames;
  const qsizetype at = names.indexOf(QStringLiteral("_id"));
  const QStringList columns = Writer().ColumnNames();
  return at >= 0 && at < columns.size() ? columns[at] : QString();
}

QSet<QByteArray> TLargeRun::InTableAfter(const Variant &after) {
  // The rows a chunk committed after the last checkpoint are among the next
  // documents; those whose _id the table holds go in no second time.
  constexpr int Window = 20000;
  // Block caps each IN list at 500 _id values; Window bounds how many documents after the
  // checkpoint are looked at.
  constexpr int Block = 500;
  QSet<QByteArray> present;
  const QString column = IdColumn();
  if (column.isEmpty())
    return present;
  TMongoReader &reader = Reader();
  const auto [collection, filter] = SourceOf(reader);
  TMongoWireQuery cursor(reader.Connection().Wire());
  // The cursor lists the _id of the documents after the checkpoint's _id, within the item's range,
  // or a default TIdRange when there is none, and the query's filter.
  StartIdQuery(cursor, collection, BothFilters(filter, (reader.Range ? *reader.Range : TIdRange{}).Filter(after)), 1,
               Window);
  TUniDBWriter &writer = Writer();
  TUniQuery query(writer.WriterConnection());
  // The head of each lookup, as select C from T where C in (, with C quoted by the writer's SQL
  // helper.
  const QString head = QStringLiteral("select ") + writer.Creator().Helper().QuoteFieldName(column) +
                       QStringLiteral(" from ") + writer.Creator().GetTableName() + QStringLiteral(" where ") +
                       writer.Creator().Helper().QuoteFieldName(column) + QStringLiteral(" in (");
  TBSONDocument doc;
  bool more = true;
  while (more) {
    QHash<QString, QByteArray> block;
    // more records whether the cursor ran out, which ends the outer loop after this block. Keys
    // are cell text, so table values map back to _id bytes.
    while (block.size() < Block && (more = cursor.Next(&doc))) {
      const Variant id = doc.Get_Item(QStringLiteral("_id"));
      block.insert(CellTextOf(reader, id), IdToBytes(id));
    }
    if (block.isEmpty())
      break;
    QStringList literals;
    // Each text becomes a quoted SQL literal with single quotes doubled, so O'Hara becomes
    // 'O''Hara'.
    for (auto it = block.cbegin(); it != block.cend(); ++it)
      literals << QLatin1Char('\'') + QString(it.key()).replace(QLatin1Char('\''), QStringLiteral("''")) +
                      QLatin1Char('\'');
    query.SetSQL(head + literals.join(QLatin1Char(',')) + QLatin1Char(')'));
    query.Execute();
    // Each value the table returns maps back through its text to the _id bytes the reader compares
    // with SkipIds.
    for (; !query.Eof(); query.Next())
      if (const auto found = block.constFind(query.Value(0).toString()); found != block.cend())
        present.insert(found.value());
    query.Close();
  }
  return present;
}

void TLargeRun::Verify() {
  TMongoReader &reader = Reader();
  const auto [collection, filter] = SourceOf(reader);
  // The query's filter narrowed to the item's range when there is one.
  const BSONDocumentPtr within = BothFilters(filter, reader.Range ? reader.Range->Filter() : nullptr);
  TMongoWire &wire = reader.Connection().Wire();
  TUniDBWriter *writer = &Writer();
  const QString idColumn = IdColumn();
  TSqlCreator &creator = writer->Creator();
  TUniQuery query(writer->WriterConnection());
  QString line;
  bool differs = false;
  if (!idColumn.isEmpty()) {
    // By _id: every document's _id text as the reader gives it, against the
    // column the _id went to.
    QSet<QString> ids;
    TMongoWireQuery cursor(wire);
    StartIdQuery(cursor, collection, within, 0);
    TBSONDocument doc;
    while (cursor.Next(&doc))
      ids.insert(CellTextOf(reader, doc.Get_Item(QStringLiteral("_id"))));
    const int64_t documents = ids.size();
    query.SetSQL(QStringLiteral("select ") + creator.Helper().QuoteFieldName(idColumn) + QStringLiteral(" from ") +
                 creator.GetTableName());
    query.Execute();
    int64_t rows = 0;
    int64_t extra = 0;
    QStringList extras;
    for (; !query.Eof(); query.Next()) {
      const QString text = query.Value(0).toString();
      // Each table value found is removed from the set, so the ids left at the end are the
      // documents missing from the table.
      if (ids.remove(text)) {
        ++rows;
      } else if (options_.Partitions == 0) {
        // With ranges the table holds the other ranges' rows too.
        ++rows;
        ++extra;
        if (extras.size() < NamedIds)
          extras << text;
      }
    }
    query.Close();
    // Missing ids are sorted so the ones named come in a stable order; at most 20 are named, like
    // the extras.
    QStringList missing(ids.begin(), ids.end());
    std::sort(missing.begin(), missing.end());
    line = QStringLiteral("Verified: %1 documents in MongoDB, %2 rows in the table").arg(documents).arg(rows);
    if (!missing.isEmpty())
      line += QStringLiteral("; %1 missing, _id: %2").arg(missing.size()).arg(missing.mid(0, NamedIds).join(", "));
    if (extra > 0)
      line += QStringLiteral("; %1 not in MongoDB, _id: %2").arg(extra).arg(extras.join(", "));
    // Example: 100 documents, 98 matching rows and one unknown row give 2 missing and 1 not in
    // MongoDB, and the check differs.
    differs = !missing.isEmpty() || extra > 0;
  } else {
    // By count: the whole table against the whole query (a range's rows
    // cannot be told apart without the _id).
    const int64_t documents = CountDocuments(wire, collection, filter);
    query.SetSQL(QStringLiteral("select count(*) from ") + creator.GetTableName());
    query.Execute();
    // count(*) gives one row, read without moving the query.
    const int64_t rows = query.Value(0).toLongLong();
    query.Close();
    line = QStringLiteral("Verified: %1 documents in MongoDB, %2 rows in the table (by count%3)")
               .arg(documents)
               .arg(rows)
               .arg(options_.Partitions > 0 ? QStringLiteral(", of the whole query and table: map _id to check a "
                                                             "partition by itself")
                                            : QString());
    differs = documents != rows;
  }
  // differs_ accumulates over the items: once one check differs, it stays set for the run.
  differs_ = differs_ || differs;
  if (differs)
    log_.Error(line);
  else
    log_.Info(line);
  if (Output)
    Output(line);
}

QString ProgressText(int64_t rows, int64_t total, int64_t elapsedMs, int64_t failed) {
  // Elapsed time is taken as at least 1 ms, so the rate never divides by zero. Example: 12000 rows
  // in 2400 ms gives 5000 rows/s.
  const double seconds = static_cast<double>(std::max<int64_t>(elapsedMs, 1)) / 1000.0;
  QString line = QStringLiteral("%1 rows, %2 rows/s").arg(rows).arg(qRound64(static_cast<double>(rows) / seconds));
  if (total > 0) {
    // Capped at 100 because an estimated total can be below the rows read; example: 12000 of 30000
    // gives 40 %.
    line += QStringLiteral(", %1 %").arg(std::min<int64_t>(100, rows * 100 / total));
    if (rows > 0 && total > rows)
      line += QStringLiteral(", %1 left").arg(FormatElapsed(false, RemainingMs(rows, total, elapsedMs)));
  }
  if (failed > 0)
    line += QStringLiteral(", %1 failed").arg(failed);
  return line;
}

} // namespace quorvane
