#pragma once

#include "engine/DataReader.h"
#include "mongo/client/BSONDocument.h"
#include "mongo/source/IdRanges.h"
#include "mongo/source/MongoConnection.h"
#include "mongo/source/MongoQueryText.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace quorvane {

class TMongoWireQuery;

// Rows from a MongoDB collection or query: the columns are the known columns
// and the top-level field names of the first document (in ordinal order of
// the names), and
// every cell is text. Nested documents and arrays become one cell of JSON or
// a bracketed list.
class TMongoReader : public TDataReader {
public:
  static constexpr int BatchSize = 111;

  explicit TMongoReader(TMongoConnection &connection);
  ~TMongoReader() override;

  // A collection source ("Table") reads Collection; a query source ("Query")
  // runs QueryString.
  QString SourceKind = QStringLiteral("Table");
  QString Collection;
  QString QueryString;
  bool IncludeMongoID = false;
  // Columns read by name whether or not the first document has them; they
  // come first, in this order, followed by the first document's other
  // fields.
  QStringList KnownColumns;
  // Cells in the exact forms of values (ObjectIds as their hex digits, UUIDs
  // 8-4-4-4-12, decimals with every digit and no exponent, dates as
  // "YYYY-MM-DD HH:MM:SS.fff" in UTC, doubles as the shortest text that
  // reads back the same) instead of the text forms.
  bool ExactValues = false;
  // Exact dates carry their zone: "YYYY-MM-DD HH:MM:SS.fff+00:00".
  bool ZonedDates = false;
  // Reads in _id order: the documents of Range (none: all) whose _id comes
  // after After (Empty: from the first). A query string must then leave
  // the order, skip and limit to the reader, and keep the _id.
  bool OrderById = false;
  std::optional<TIdRange> Range;
  Variant After;
  // In _id order, a read that a lost cursor (CursorNotFound) or a lost or
  // stepped-down member cuts short opens again after the last _id read, on
  // the member the topology offers then.
  bool ReopenOnLoss = false;
  // Where the _id of each record read goes (as IdToBytes), by record number
  // (not owned; optional).
  TRecordKeys *Keys = nullptr;
  // Documents (their _id as IdToBytes) passed over as if they were not
  // there: rows an earlier run committed after its last checkpoint.
  QSet<QByteArray> SkipIds;
  int Skipped() const { return skipped_; }

  void Open() override;
  void Close() override;
  void OpenFirst(int count) override;
  void GotoIndex(int recNo) override;
  bool HasRecord() const override { return hasRecord_; }
  // A document that cannot be decoded raises after moving on: the record is
  // lost, the next call reads the one after it.
  void Next() override;
  QString ColumnName(int index) const override { return columns_.at(index); }
  QString ColumnValue(int index) override;
  // Whole numbers (32 and 64 bits), booleans and doubles whose cell text is
  // plain.
  bool CellValue(int index, TCell &cell, QString &text) override;
  // A collection's count is taken before reading and may be stale, so a
  // collection that is not empty reports -1 here (read to the end) and its
  // count as the estimate.
  int RecordCount() const override { return recordCount_; }
  int EstimatedRecordCount() const override { return estimatedCount_; }
  int ColumnCount() const override { return static_cast<int>(columns_.size()); }
  QString Description() const override;
  QString BadFileName() const override;
  QString ClassName() const override { return QStringLiteral("TMongoReader"); }

  IBSONDocument &CurrentDocument() { return *doc_; }
  TMongoConnection &Connection() const { return connection_; }

private:
  bool IsTable() const { return SourceKind == QLatin1String("Table"); }
  // The collection or the query string's text before ".find(".
  QString SourceName() const;
  void OpenCursor(const char *logLine, int numberToReturn);
  void ReadColumns();
  // Moves on through the documents ReadColumns read ahead; false when there
  // are none.
  bool NextReadAhead();
  // The filter, order and count of a read in _id order.
  void PlanIdOrder();
  // Takes the current document's _id as the last read.
  void NoteId();
  // Whether the current document is one to pass over.
  bool SkipCurrent();
  // Opens the read again after the last _id read; false when it must not
  // (the error then ends the read).
  bool ReopenAfter(const std::exception &error, int attempt);

  TMongoConnection &connection_;
  std::unique_ptr<TMongoWireQuery> cursor_;
  BSONDocumentPtr doc_;
  TMongoQueryText query_;
  QStringList columns_;
  std::vector<int> hints_; // per column: where the document held it last
  // The document's value of a column.
  Variant Value(int index);
  // The cell text of a column's value; raises, the document logged, where
  // the value has none.
  QString TextOf(int index, const Variant &value);
  Variant lastId_;
  int skipped_ = 0;
  int recordCount_ = 0;
  int estimatedCount_ = 0;
  bool hasRecord_ = false;
  // Documents at the start that could not be decoded are failed records like
  // any other: the first stands as the current record, raising its error
  // when read; the others raise from Next; the columns come from the first
  // document that reads, held in doc_ until Next reaches it.
  QString currentError_;
  QStringList aheadErrors_;
  bool heldAhead_ = false;
};

// A value's cell in the text forms, and in the exact forms.
QString MongoCellText(const Variant &value);
QString ExactCellText(const Variant &value, bool zonedDates = false);

// The cell texts of array values.
QString DocArrayToJson(const Variant &array);
QString VariantArrayText(const VarArray &array);

} // namespace quorvane
