/*
 * Reads rows from a MongoDB collection or a find string through a wire cursor, decoding one
 * document at a time into doc_ and turning its fields into cell text. Open and OpenFirst build the
 * cursor through OpenCursor, set the record counts and call ReadColumns. ReadColumns fixes the
 * column list from KnownColumns and the first document that decodes. Next then moves on: it passes
 * over SkipIds, notes each _id of a read in _id order and, after a lost connection, reopens after
 * the last _id through ReopenAfter. Value and TextOf turn a column of the current document into a
 * cell. Open or OpenFirst must come before any Next, GotoIndex or cell read.
 */
#include "mongo/source/MongoReader.h"

#include "app/AppFolders.h"
#include "app/Log.h"
#include "app/Logger.h"
#include "engine/Converter.h"
#include "mongo/client/BsonForms.h"
#include "mongo/client/BsonJson.h"
#include "mongo/client/MongoWire.h"
#include "platform/FloatFormat.h"
#include "platform/FormatSettings.h"
#include "platform/Paths.h"

#include <QDateTime>
#include <QDir>
#include <QThread>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace quorvane {

namespace {

// Searches nested arrays recursively; an interface item is a document.
bool ContainsDocument(const VarArray &array) {
  return std::any_of(array.items.begin(), array.items.end(), [](const Variant &item) {
    return item.IsInterface() || (item.IsArray() && ContainsDocument(item.AsArray()));
  });
}

QString DateText(int64_t ms, char dateTimeSeparator) {
  char buffer[48];
  // FormatDateTime writes into the buffer and returns the length it wrote. The time separator
  // comes from the format settings.
  const int n = FormatDateTime(ms, dateTimeSeparator, FormatSettings().TimeSeparator.toLatin1(), buffer);
  return QString::fromLatin1(buffer, n);
}

// A string element of a list, quoted. The quote, the backslash and control
// characters are escaped as JSON escapes them, so that the list reads back;
// any other text stays as it is.
QString QuotedElement(const QString &text) {
  QString out;
  out.reserve(text.size() + 2);
  out += QLatin1Char('"');
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (u == '"' || u == '\\') {
      out += QLatin1Char('\\');
      out += c;
    } else if (u < 32) {
      static const char *const named[] = {"b", "t", "n", nullptr, "f", "r"};
      const char *name = u >= 8 && u <= 13 ? named[u - 8] : nullptr;
      out += name ? QLatin1Char('\\') + QLatin1String(name)
                  : QStringLiteral("\\u%1").arg(static_cast<int>(u), 4, 16, QLatin1Char('0'));
    } else {
      out += c;
    }
  }
  out += QLatin1Char('"');
  return out;
}

QString FloatText(const Variant &value) { return FloatToText(value.AsDouble(), FormatSettings().DecimalSeparator); }

// An element of a bracketed list.
QString ElementText(const Variant &item) {
  // Nested arrays recurse through VariantArrayText, giving "[1,[2,3]]".
  if (item.IsArray())
    return VariantArrayText(item.AsArray());
  if (item.IsFloat())
    return FloatText(item);
  switch (item.Type()) {
  // The markers are unquoted while strings are quoted, so a string "#NULL" shows as "\"#NULL\""
  // and stays distinct from a null.
  case VarType::Empty:
    return QStringLiteral("#EMPTY");
  case VarType::Null:
    return QStringLiteral("#NULL");
  case VarType::Date: {
    const TFormatSettings &format = FormatSettings();
    // A date in a list is shown in UTC with the settings' short date and long time, plus
    // milliseconds padded to three digits: 7 ms gives ".007".
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(item.AsUnixMs(), Qt::UTC);
    return at.date().toString(format.ShortDateFormat) + QLatin1Char(' ') + at.time().toString(format.LongTimeFormat) +
           QLatin1Char('.') + QStringLiteral("%1").arg(at.time().msec(), 3, 10, QLatin1Char('0'));
  }
  case VarType::String:
    return QuotedElement(item.AsString());
  default:
    return item.ToText(); // raises for a document
  }
}

} // namespace

QString MongoCellText(const Variant &value) {
  if (value.IsArray()) {
    const VarArray &array = value.AsArray();
    // An array typed as all documents is written as JSON.
    if (array.elementType == VarType::Interface)
      return DocArrayToJson(value);
    // A list that mixes documents with other values reads as JSON.
    if (ContainsDocument(array))
      return VariantToJson(value);
    return VariantArrayText(array);
  }
  // Integers are plain decimal digits, whatever the format settings say.
  if (value.IsInteger())
    return QString::number(value.AsInt64());
  if (value.IsFloat())
    return FloatText(value);
  switch (value.Type()) {
  case VarType::Null:
    return QStringLiteral("null");
  case VarType::Date:
    // A cell date uses 'T' between date and time; the exact form uses a space.
    return DateText(value.AsUnixMs(), 'T');
  case VarType::Boolean:
    return value.AsBool() ? QStringLiteral("true") : QStringLiteral("false");
  case VarType::Interface:
  case VarType::Dispatch:
    // A document is written as a single JSON cell.
    return BsonToJson(*DocumentFromValue(value));
  default:
    return value.ToText();
  }
}

QString ExactCellText(const Variant &value, bool zonedDates) {
  switch (value.Type()) {
  case VarType::String: {
    const QString &text = value.AsString();
    // A string that carries an ObjectId, GUID, regex or JavaScript form is reduced to its content:
    // hex digits, 8-4-4-4-12 text or the bare pattern or code.
    if (IsObjectIdForm(text))
      return ObjectIdHex(text);
    if (IsGuidForm(text))
      return UuidText(text);
    if (IsRegExForm(text) || IsJavaScriptForm(text))
      return FormContent(text);
    return text;
  }
  case VarType::Date: {
    char buffer[48];
    // The exact form always uses ':' between time parts, whatever the settings.
    const QString text = QString::fromLatin1(buffer, FormatDateTime(value.AsUnixMs(), ' ', ':', buffer));
    return zonedDates ? text + QStringLiteral("+00:00") : text;
  }
  case VarType::Decimal128: {
    const QString plain = value.AsDecimal128().PlainText();
    // Falls back to Text when PlainText gives nothing.
    return plain.isEmpty() ? value.AsDecimal128().Text() : plain;
  }
  case VarType::UInt64: { // a BSON timestamp
    const auto stamp = static_cast<uint64_t>(value.AsInt64());
    // The high 32 bits come first: 0x0000000500000003 gives "Timestamp(5, 3)".
    return QStringLiteral("Timestamp(%1, %2)").arg(stamp >> 32).arg(stamp & 0xFFFFFFFFU);
  }
  case VarType::Double:
  case VarType::Single: {
    const double d = value.AsDouble();
    if (std::isnan(d))
      return QStringLiteral("NaN");
    if (std::isinf(d))
      return d > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    char buffer[32];
    // Without a format argument, to_chars writes the shortest text that reads back as the same
    // double, e.g. 0.1 gives "0.1".
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, d);
    return QString::fromLatin1(buffer, static_cast<qsizetype>(written.ptr - buffer));
  }
  default:
    return MongoCellText(value);
  }
}

QString DocArrayToJson(const Variant &array) { return VariantToJson(array); }

QString VariantArrayText(const VarArray &array) {
  // Only one-dimensional arrays are written; any other raises.
  if (array.DimCount() > 1)
    throw Exception(QStringLiteral("VarArray: multi-dimensional arrays not supported"));
  QString text = QStringLiteral("[");
  const int count = array.Count();
  for (int i = 0; i < count; ++i) {
    if (i > 0)
      text += QLatin1Char(',');
    text += ElementText(array.Item(i));
  }
  return text + QLatin1Char(']');
}

// A single document object is reused for every record that the cursor decodes into it.
TMongoReader::TMongoReader(TMongoConnection &connection) : connection_(connection), doc_(NewDocument()) {}

TMongoReader::~TMongoReader() = default;

QString TMongoReader::SourceName() const { return IsTable() ? Collection : QueryTextSource(QueryString); }

QString TMongoReader::Description() const {
  return IsTable() ? QStringLiteral("Form Mongo Collection: ") + Collection
                   : QStringLiteral("From Mongo Query: ") + QueryString;
}

QString TMongoReader::BadFileName() const {
  const QString folder = DefaultSessionFolder();
  // The folder is created if needed. For collection "orders" the file is "<folder>/" plus
  // SafeFileName("orders") plus "_bad.csv".
  if (!QDir().mkpath(folder))
    throw Exception(QStringLiteral("Cannot create \"%1\"").arg(folder));
  return folder + QLatin1Char('/') + SafeFileName(SourceName()) + QStringLiteral("_bad.csv");
}

void TMongoReader::OpenCursor(const char *logLine, int numberToReturn) {
  TLogger &log = TLog::Global();
  log.Debug(QString::fromLatin1(logLine));
  log.Debug(IsTable() ? Collection + QStringLiteral(".find()") : QueryString);
  // The old cursor is released before the new one is built on the connection's wire.
  cursor_.reset();
  cursor_ = std::make_unique<TMongoWireQuery>(connection_.Wire());
  cursor_->numberToReturn = numberToReturn;
  // Set before the first read; ReadColumns corrects it when the source turns out to be empty.
  hasRecord_ = true;
  if (IsTable()) {
    // A collection is named as it is, never through a query text.
    query_ = TMongoQueryText{};
    query_.collection = Collection;
    query_.query = NewDocument();
    query_.selector = NewDocument();
  } else if (!OrderById) {
    query_ = StartQuery(*cursor_, QueryString);
    return;
  } else {
    // A query read in _id order is only parsed here; PlanIdOrder rewrites its filter and order
    // before it is sent.
    query_ = ParseQueryText(QueryString);
  }
  // Applies to collections as well as query strings.
  if (OrderById)
    PlanIdOrder();
  StartQuery(*cursor_, query_);
}

void TMongoReader::PlanIdOrder() {
  if (!IsTable()) {
    // Its own order, skip or limit would clash with the _id order and with resuming after an _id.
    if (query_.sort || query_.skip != 0 || query_.limit != 0)
      throw Exception(QStringLiteral("The query \"%1\" has its own sort, skip or limit: it cannot be read in _id "
                                     "ranges or resumed; leave them out")
                          .arg(QueryString));
    // A projection that sets _id to 0, false or 0.0 would leave no _id to resume after. An _id the
    // selector does not mention comes back as Empty and passes.
    const Variant id = query_.selector->Get_Item(QStringLiteral("_id"));
    if (!id.IsEmpty() && ((id.IsInteger() && id.AsInt64() == 0) || (id.Type() == VarType::Boolean && !id.AsBool()) ||
                          (id.IsFloat() && id.AsDouble() == 0)))
      throw Exception(QStringLiteral("The query \"%1\" leaves out _id: it cannot be read in _id ranges or resumed")
                          .arg(QueryString));
  }
  // Without a Range, a default TIdRange filters on After alone.
  const BSONDocumentPtr part = Range ? Range->Filter(After) : TIdRange{}.Filter(After);
  // The query's own filter and the _id part are combined; a null result becomes an empty document.
  query_.query = BothFilters(query_.query, part);
  if (!query_.query)
    query_.query = NewDocument();
  query_.sort = BuildDocument({"_id", 1});
  TLog::Global().Debug(QStringLiteral("In _id order: ") + BsonToJson(*query_.query));
}

void TMongoReader::NoteId() {
  // Nothing is noted outside _id order, past the end, or on a record that failed to decode.
  if (!OrderById || !hasRecord_ || !currentError_.isEmpty())
    return;
  lastId_ = doc_->Get_Item(QStringLiteral("_id"));
  // Keys maps the record number to that record's _id bytes.
  if (Keys)
    Keys->Add(RecNo(), IdToBytes(lastId_));
}

bool TMongoReader::ReopenAfter(const std::exception &error, int attempt) {
  // A reopen needs both OrderById and ReopenOnLoss, and is given up from the sixth attempt on.
  if (!OrderById || !ReopenOnLoss || attempt >= 6)
    return false;
  TLogger &log = TLog::Global();
  log.Warn(QStringLiteral("The read of %1 was cut short (%2); it goes on after _id %3")
               .arg(SourceName(), QString::fromUtf8(error.what()),
                    lastId_.IsEmpty() ? QStringLiteral("(none yet)") : IdJson(lastId_)));
  cursor_.reset();
  // A lost cursor on a wire that is still connected needs only a new cursor: no wait and no
  // reconnect.
  const bool cursorLost = QString::fromUtf8(error.what()).contains(QLatin1String("cursor not found"));
  // PlanIdOrder, reached through OpenCursor, filters on After, so the read goes on after the last
  // _id noted.
  After = lastId_;
  for (int retry = attempt;; ++retry) {
    try {
      if (!cursorLost || !connection_.HasWire() || !connection_.Wire().Connected()) {
        // A member lost or stepped down: an election takes seconds.
        QThread::msleep(retry == 0 ? 200U : std::min(1000U << std::min(retry - 1, 3), 8000U));
        connection_.Connect();
      }
      // The cursor and query_ are rebuilt, but ReadColumns is not run again, so the columns stay
      // as they were.
      OpenCursor("TMongoReader: reading again", BatchSize);
      return true;
    } catch (const std::exception &e) {
      cursor_.reset();
      // From retry 6 on, the connect or open error itself ends the read.
      if (retry >= 6)
        throw;
      log.Warn(QStringLiteral("No MongoDB member to read from yet: ") + QString::fromUtf8(e.what()));
    }
  }
}

void TMongoReader::Open() {
  // Only lastId_ is cleared; a preset After still marks where the read starts.
  lastId_ = Variant();
  OpenCursor("TMongoReader.Open", BatchSize);
  if (OrderById) {
    // The documents still to read, for progress.
    const int64_t left = CountDocuments(connection_.Wire(), query_.collection, query_.query);
    estimatedCount_ = static_cast<int>(std::min<int64_t>(left, INT32_MAX));
    // -1 means the reader reads to the end; the count serves as an estimate only.
    recordCount_ = -1;
  } else if (IsTable()) {
    estimatedCount_ = connection_.Wire().Count(Collection);
    recordCount_ = -1; // settled by the first document below
  } else {
    const int batch = cursor_->BatchLeft();
    const int limit = query_.limit;
    // The whole result has arrived only when the server closed the cursor: a
    // first batch can be short of the size asked for when its documents are
    // large.
    if (cursor_->CursorId() != 0)
      recordCount_ = limit > 0 ? limit : -1;
    else
      recordCount_ = limit > 0 && limit < batch ? limit : batch;
    estimatedCount_ = recordCount_;
  }
  ReadColumns();
  SetRecNo(1);
  skipped_ = 0;
  // When the first document is one to skip, the record number drops to 0, and Next moves to record
  // 1, passing over any further skipped documents.
  if (hasRecord_ && currentError_.isEmpty() && SkipCurrent()) {
    SetRecNo(0);
    Next();
    return;
  }
  NoteId();
}

bool TMongoReader::SkipCurrent() {
  // The usual case: nothing to skip.
  if (SkipIds.isEmpty())
    return false;
  const Variant id = doc_->Get_Item(QStringLiteral("_id"));
  // Each _id is skipped once, because remove also takes it out of the set.
  if (!SkipIds.remove(IdToBytes(id)))
    return false;
  ++skipped_;
  // A reopen resumes after a skipped document too.
  lastId_ = id;
  return true;
}

void TMongoReader::OpenFirst(int count) {
  OpenCursor("TMongoReader.OpenFirst", count);
  // A sample never reads past its first batch.
  if (count > 0 && (cursor_->limit <= 0 || cursor_->limit > count))
    cursor_->limit = count;
  // The record count is the number of documents in the first batch.
  recordCount_ = cursor_->BatchLeft();
  estimatedCount_ = recordCount_;
  ReadColumns();
  SetRecNo(1);
}

void TMongoReader::ReadColumns() {
  columns_.clear();
  // Known columns come first in their own order; empty names and repeats are dropped.
  for (const QString &name : KnownColumns)
    if (!name.isEmpty() && !columns_.contains(name))
      columns_ << name;
  const qsizetype known = columns_.size();
  currentError_.clear();
  aheadErrors_.clear();
  heldAhead_ = false;
  bool read = false;
  // A source already known to be empty is not read.
  if (recordCount_ != 0) {
    // A first document that cannot be decoded is one failed record; the
    // columns come from the first one that can.
    for (;;) {
      try {
        // Each document that fails to decode is one failed record. The first error becomes the
        // current record's, later ones queue in aheadErrors_, and reading goes on until one
        // decodes or the cursor ends.
        read = cursor_->Next(doc_.get());
        break;
      } catch (const EBSONException &e) {
        doc_->ClearValues();
        (currentError_.isEmpty() ? currentError_ : aheadErrors_.emplace_back()) = e.Message();
      }
    }
    // A document that decoded after a failure waits in doc_ while the failure stands as the
    // current record.
    heldAhead_ = read && !currentError_.isEmpty();
  }
  if (!currentError_.isEmpty()) {
    // The failed record is current; with nothing decoded after it there are no fields to add as
    // columns.
    hasRecord_ = true;
    if (!read)
      return;
  } else if (!read) {
    // An empty source has no record to stand on.
    recordCount_ = 0;
    hasRecord_ = false;
    return;
  }
  // A document arrived although the count said 0, so the estimate is marked unknown.
  if ((IsTable() || OrderById) && recordCount_ < 0 && estimatedCount_ == 0)
    estimatedCount_ = -1; // the count was stale
  // A reference dynamic_cast throws std::bad_cast if doc_ is another kind of document.
  auto &doc = dynamic_cast<TBSONDocument &>(*doc_);
  doc.ForEachLive([&](const QString &key, const Variant &) {
    // _id is left out unless IncludeMongoID is set, whatever its case, so "_ID" is left out too.
    // Known columns are not added twice.
    if ((IncludeMongoID || key.compare(QLatin1String("_id"), Qt::CaseInsensitive) != 0) &&
        !columns_.sliced(0, known).contains(key))
      columns_ << key;
  });
  // Only the new names are sorted and deduplicated. With KnownColumns [b] and a document {_id, c,
  // a, b}, the columns become [b, a, c].
  std::sort(columns_.begin() + known, columns_.end());
  columns_.erase(std::unique(columns_.begin() + known, columns_.end()), columns_.end());
  // -1 means no position of the column is known yet.
  hints_.assign(static_cast<size_t>(columns_.size()), -1);
}

void TMongoReader::Close() { cursor_.reset(); }

bool TMongoReader::NextReadAhead() {
  // Nothing was read ahead, so Next reads from the cursor.
  if (currentError_.isEmpty() && aheadErrors_.isEmpty() && !heldAhead_)
    return false;
  currentError_.clear();
  // Each read-ahead step counts as one record.
  SetRecNo(RecNo() + 1);
  if (!aheadErrors_.isEmpty()) {
    // With errors e1, e2 and e3 before a good document, e1 is current after Open. The first Next
    // raises e2 and the second raises e3. The third makes the held document current and notes its
    // _id.
    const QString message = aheadErrors_.takeFirst();
    // Without a held document the cursor ended among them.
    hasRecord_ = !aheadErrors_.isEmpty() || heldAhead_;
    throw ERecordReadError(message);
  }
  if (heldAhead_) {
    heldAhead_ = false;
    hasRecord_ = true;
    NoteId();
  } else {
    // The cursor ended among the failures, so there is no record.
    hasRecord_ = false;
  }
  return true;
}

void TMongoReader::Next() {
  if (!cursor_)
    throw EInvalidOperation(QStringLiteral("TMongoReader: not open"));
  if (NextReadAhead())
    return;
  for (int attempt = 0;; ++attempt) {
    try {
      hasRecord_ = cursor_->Next(doc_.get());
      if (hasRecord_ && SkipCurrent()) {
        // After the ++ this becomes 0, so a skipped document starts the reopen attempts afresh.
        attempt = -1;
        continue;
      }
      break;
    } catch (const EBSONException &e) {
      // That one document is lost; the cursor stands at the next.
      SetRecNo(RecNo() + 1);
      doc_->ClearValues();
      throw ERecordReadError(e.Message());
    } catch (const std::exception &e) {
      // ReopenAfter has opened a new cursor, so the loop reads from it.
      if (ReopenAfter(e, attempt))
        continue;
      // The lost document still counts as a record, so record numbers stay in step.
      SetRecNo(RecNo() + 1);
      doc_->ClearValues();
      // The cursor lived on the server that went away: the item ends here,
      // and a later run connects to a member that answers.
      if (!connection_.HasWire() || !connection_.Wire().Connected())
        throw Exception(QStringLiteral("The MongoDB server %1:%2 was lost in the middle of the read; the cursor "
                                       "lived there, so the rest cannot be read (%3)")
                            .arg(connection_.Host)
                            .arg(connection_.Port)
                            .arg(QString::fromUtf8(e.what())));
      // Other errors with the connection still up are raised as they are.
      throw;
    }
  }
  SetRecNo(RecNo() + 1);
  NoteId();
}

void TMongoReader::GotoIndex(int recNo) {
  if (recNo < 1 || recNo == RecNo())
    return;
  if (!cursor_)
    throw EInvalidOperation(QStringLiteral("TMongoReader: not open"));
  // Querying again resumes after the documents delivered so far.
  if (recNo < RecNo())
    RunQuery(*cursor_, query_);
  if (recNo == 1)
    RunQuery(*cursor_, query_);
  // Moves forward one document per Next; each Next adds one to RecNo.
  while (RecNo() < recNo)
    Next();
}

Variant TMongoReader::Value(int index) {
  // The hints grow to the column count when an index lies past them; new entries start at -1.
  if (static_cast<size_t>(index) >= hints_.size())
    hints_.resize(static_cast<size_t>(columns_.size()), -1);
  // The hint is passed to ItemAt so that the lookup can start where the column was found last.
  return doc_->ItemAt(columns_.at(index), hints_[static_cast<size_t>(index)]);
}

bool TMongoReader::CellValue(int index, TCell &cell, QString &text) {
  // A record that failed to decode raises its error on every cell read.
  if (!currentError_.isEmpty())
    throw ERecordReadError(currentError_);
  const Variant value = Value(index);
  switch (value.Type()) {
  case VarType::Int32:
  case VarType::Int64:
    // Whole numbers and booleans go into the cell as numbers, with no text.
    cell.kind = TCell::Integer;
    cell.integer = value.AsInt64();
    return true;
  case VarType::Boolean:
    cell.kind = TCell::Boolean;
    cell.integer = value.AsBool() ? 1 : 0;
    return true;
  case VarType::Double: {
    // The cell text is the one ColumnValue gives: the exact types' shortest
    // form, or the general format with the decimal separator of the
    // settings, where that is a point.
    char plain[40];
    // A double goes in as a number only with exact values, or when the decimal separator is '.',
    // and when PlainFloatText writes it. Otherwise it falls through to text so that it matches
    // ColumnValue.
    if ((ExactValues || FormatSettings().DecimalSeparator == QLatin1Char('.')) &&
        TCell::PlainFloatText(value.AsDouble(), ExactValues, plain) > 0) {
      cell.kind = TCell::Float;
      cell.shortestFloat = ExactValues;
      cell.real = value.AsDouble();
      return true;
    }
    break;
  }
  default:
    break;
  }
  // false tells the caller that the cell is the text.
  text = TextOf(index, value);
  return false;
}

QString TMongoReader::ColumnValue(int index) {
  if (!currentError_.isEmpty())
    throw ERecordReadError(currentError_);
  return TextOf(index, Value(index));
}

QString TMongoReader::TextOf(int index, const Variant &value) {
  try {
    return ExactValues ? ExactCellText(value, ZonedDates) : MongoCellText(value);
  } catch (const std::exception &e) {
    // The message is kept before logging, so the error raised at the end carries the cell's own
    // message.
    const QString message = QString::fromUtf8(e.what());
    TLogger &log = TLog::Global();
    log.Debug(QStringLiteral("TMongoReader.ColumnValue(%1) ").arg(index) + columns_.at(index));
    log.Debug(QStringLiteral("VarType: ") + QString::number(value.TypeCode()));
    QString current;
    try {
      // The whole current document goes to the debug log as pretty JSON.
      current = PrettyJson(BsonToJson(*doc_));
    } catch (const std::exception &writing) {
      // The same value may stop the document's JSON too; the cell's message
      // is the one to raise.
      current = QString::fromUtf8(writing.what());
    }
    log.Debug(QStringLiteral("CurrentDoc: ") + current);
    // Raised again as a plain Exception with the original message.
    throw Exception(message);
  }
}

} // namespace quorvane
