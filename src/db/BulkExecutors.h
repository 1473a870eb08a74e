#pragma once

#include "db/WriteExecutors.h"
#include "engine/DataReader.h"
#include "platform/Exception.h"

#include <QByteArray>
#include <QVariant>

#include <future>
#include <memory>
#include <utility>
#include <vector>

namespace quorvane {

// A row converted for the bulk interface: one value per field, as the
// parameters of the other strategies would carry it (qlonglong, double,
// bool, QByteArray, QString; null for NULL).
using TBulkRow = std::vector<QVariant>;

// The text of a converted value: a shared copy where the value is text, a
// conversion otherwise.
inline QString BulkText(const QVariant &value) {
  return value.typeId() == QMetaType::QString ? *static_cast<const QString *>(value.constData()) : value.toString();
}

// Rows in a bulk interface's own encoding, one after another in one buffer:
// what the channel sends, made as each value is converted.
struct TEncodedRows {
  QByteArray bytes;
  std::vector<qsizetype> ends; // where each row ends in bytes

  size_t Count() const { return ends.size(); }
  qsizetype Start(size_t row) const { return row == 0 ? 0 : ends[row - 1]; }
  // Empties the rows; the buffer keeps its room.
  void Clear() {
    bytes.resize(0);
    ends.clear();
  }
  // Drops what was put after the last whole row.
  void DropPartialRow() { bytes.resize(ends.empty() ? 0 : ends.back()); }
  void Append(const TEncodedRows &from, size_t row) {
    bytes.append(from.bytes.constData() + from.Start(row), from.ends[row] - from.Start(row));
    ends.push_back(bytes.size());
  }
};

// Puts each converted value of a row, in the order of the fields, into a
// channel's encoding.
class TBulkEncoder : public TValueSink {
public:
  void BeginRow(TEncodedRows &rows) {
    rows_ = &rows;
    first_ = true;
  }
  void EndRow() {
    Finish();
    rows_->ends.push_back(rows_->bytes.size());
  }
  // Puts a value in the form the parameters of the other strategies carry.
  void SetVariant(const QVariant &value);

protected:
  // Before each value: true for the first of its row.
  bool NextValue() { return std::exchange(first_, false); }
  virtual void Finish() {}
  QByteArray &Out() { return rows_->bytes; }

private:
  TEncodedRows *rows_ = nullptr;
  bool first_ = true;
};

// Whether rows for the bulk interfaces that take them are encoded as their
// values are converted (the default), or converted into parameter values
// first and encoded when sent.
void SetEncodedRows(bool on);
bool EncodedRowsOn();

// The bulk interface cannot load this table as the other strategies would
// (the channel's Open says why); the writer then uses the array insert.
class EBulkNotApplicable : public Exception {
public:
  using Exception::Exception;
};

// The destination's own loading interface. Send loads the rows all or
// nothing: it returns when every row is in and committed, and raises with
// the server's message when none is. A connection that is gone raises
// EDestinationLost.
class TBulkChannel {
public:
  virtual ~TBulkChannel() = default;
  // Opens the channel beside the writer's connection, for the table and the
  // fields of the creator.
  virtual void Open(TUniConnection &connection, TSqlCreator &creator, const QStringList &fields) = 0;
  // False, with the reason, for a row the interface would not store as the
  // plain insert stores it (or would fail on in a way that loses the rest of
  // the chunk): such a row goes in through the plain insert, which stores it
  // or refuses it with the server's own message.
  virtual bool Carries(const TBulkRow &, QString * /*why*/) const { return true; }
  // Channels that take rows in an encoding of their own give an encoder for
  // them; Send of parameter values then encodes the rows and sends them.
  virtual std::unique_ptr<TBulkEncoder> NewEncoder() const { return nullptr; }
  virtual void Send(const std::vector<TBulkRow> &rows, size_t begin, size_t end);
  virtual void Send(const TEncodedRows &rows, size_t begin, size_t end);
  virtual void Close() = 0;
  // Rows per chunk at most. Every row of a chunk is held twice (as the
  // reader's texts for the bad file, and converted) until the chunk is in, so
  // the size bounds the writer's memory; beyond a few thousand rows the
  // server gains nothing from larger chunks.
  virtual int ChunkRows() const { return 4000; }
};

// PostgreSQL: COPY ... FROM STDIN in text format through libpq, each chunk
// one COPY (one transaction).
std::unique_ptr<TBulkChannel> NewPostgresCopyChannel();
// SQLite: the sqlite3 library's prepared insert on the database file, each
// chunk one transaction.
std::unique_ptr<TBulkChannel> NewSqliteChannel();
// SQL Server: the ODBC driver's bulk copy with CHECK_CONSTRAINTS,
// FIRE_TRIGGERS and KEEP_NULLS (and identity values kept where the fields
// hold the identity column), each chunk one batch on a connection of its own.
std::unique_ptr<TBulkChannel> NewSqlServerBcpChannel();
// The channel of a connection's database; none where there is no bulk
// interface (or the connection is given as a raw connection string).
std::unique_ptr<TBulkChannel> NewBulkChannel(const TUniConnection &connection);

// Append and Replace through the destination's bulk interface, in chunks.
// A chunk the server refuses is halved until the halves go in, and the last
// few rows go one by one through the plain insert: exactly the bad rows fail,
// each with its own message.
//
// A chunk goes to the server on a thread of its own while the next one is
// converted; its outcome is taken (its rows counted, a refusal narrowed down
// and its failed rows raised) when the next chunk is due, and at Flush, End
// and Abandon, which wait for it. At most one chunk is in flight.
class TBulkCopyExecutor : public TBatchOperateExecutor {
public:
  explicit TBulkCopyExecutor(std::unique_ptr<TBulkChannel> channel);
  ~TBulkCopyExecutor() override;

  void Begin() override;
  void End() override;
  void NewRow() override;
  void SetValue(int row, int index, const QString &text) override;
  // Encoded rows take the number as it is; its text is made only for a row
  // that fails.
  void SetCell(int row, int index, const TCell &cell) override;
  void Write(int row) override;
  void Flush() override;
  void Abandon() override;

  // Below this many rows a refused piece is written row by row.
  static constexpr size_t SingleRowsBelow = 8;
  // The first chunk, and the chunk after a refused one: chunks double from
  // here up to the channel's size while the server takes them, so that a
  // table that refuses every row meets the error limit early.
  static constexpr int FirstChunkRows = 1000;

protected:
  void ExecuteBatch() override;

private:
  // Takes the outcome of the chunk in flight: its rows counted, a refused
  // chunk narrowed down and its rows written singly, the numbers of its
  // failed rows added to failedNumbers (their rows and messages to the failed
  // ones); raises EDestinationLost with its unsettled rows back in front of
  // the pending ones.
  void Collect(QString &failedNumbers);
  // Loads rows [begin, end) of the taken batch, narrowing on refusal.
  void Load(size_t begin, size_t end, QString &failedNumbers);
  // Rows [begin, end) after the channel refused them all.
  void Narrow(size_t begin, size_t end, QString &failedNumbers);
  void WriteSingly(size_t begin, size_t end, QString &failedNumbers);
  // Orders the taken batch so that the rows the channel carries come first;
  // returns how many they are.
  size_t PutAsideWhatTheChannelCannotCarry();

  // Whether the rows are kept encoded (else as parameter values).
  bool Encoding() const { return encoder_ != nullptr; }
  // Converts the value given for field index (current_ or its cell).
  void Take(int index);
  // Where the row being built keeps the cell of field index.
  size_t CellSlot(int index) const;
  // Puts the value given for field index (its text or its cell) into the
  // row being encoded, NULL into fields skipped before it; a field given
  // again encodes the row anew.
  void Encode(int index);
  // Converts field k of the row being encoded as it was given.
  void EncodeGiven(int k);
  // The texts of a row: its texts with the texts of its cells.
  static QStringList TextsOf(const QStringList &texts, const std::vector<TCell> &cells, size_t row);
  void SendTaken(size_t begin, size_t end);

  std::unique_ptr<TBulkChannel> channel_;
  std::unique_ptr<TBulkEncoder> encoder_;
  std::vector<TUniParam> scratch_; // one per field: the conversion's result
  TBulkRow currentValues_;
  std::vector<TBulkRow> pendingValues_;
  TEncodedRows pendingRows_;
  int nextField_ = 0;       // of the row being encoded
  std::vector<char> given_; // the fields of the row given a value
  // The cells of the pending rows, a row's fields after another's (None
  // where a text was given); empty while no cell was.
  std::vector<TCell> pendingCells_;
  // The batch being loaded (taken from the pending rows).
  std::vector<QStringList> texts_;
  std::vector<TBulkRow> values_;
  TEncodedRows rows_;
  std::vector<TCell> cells_;
  std::vector<int64_t> numbers_;
  std::vector<bool> settled_; // written or failed already
  size_t carried_ = 0;        // the rows of the batch the channel loads
  std::unique_ptr<TUniQuery> single_;
  std::vector<TUniParam *> singleParams_;
  // The send of the taken batch's carried rows, while it runs.
  std::future<void> sending_;
  bool inFlight_ = false;
  int64_t fallBacksBefore_ = 0;
};

} // namespace quorvane
