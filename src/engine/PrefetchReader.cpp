/*
 * Reads an inner reader ahead of its consumer on a worker thread and hands records over in chunks
 * through a bounded queue. Open copies the inner reader's columns and counts, then starts Work,
 * which fills chunks with record, broken-record, end or failure entries and publishes them. On the
 * consumer's side, Current takes the next chunk once the current one is used up and passes the
 * used chunk back for reuse. Errors met on the worker are stored in entries and thrown only when
 * the consumer reaches them, and reading goes forward only.
 */
#include "engine/PrefetchReader.h"

#include "engine/Converter.h"
#include "platform/Exception.h"

namespace quorvane {

TPrefetchDataReader::TPrefetchDataReader(TDataReader &inner) : TFilterDataReader(inner) {}

// Joining here keeps the worker from touching this object after it is destroyed; the inner reader
// is not closed here.
TPrefetchDataReader::~TPrefetchDataReader() { Stop(); }

void TPrefetchDataReader::Open() {
  // Closing first ends any earlier worker and empties the queues before a reopen.
  Close();
  TDataReader &inner = Inner();
  inner.Open();
  columns_.clear();
  for (int i = 0; i < inner.ColumnCount(); ++i)
    columns_ << inner.ColumnName(i);
  recordCount_ = inner.RecordCount();
  estimated_ = inner.EstimatedRecordCount();
  description_ = inner.Description();
  badFileName_ = inner.BadFileName();
  rowPositions_ = inner.PositionIsRowNumber();
  {
    const std::lock_guard lock(mutex_);
    ready_.clear();
    closing_ = false;
  }
  taken_.clear();
  at_ = 0;
  open_ = true;
  // Everything Work reads is set before the thread starts.
  worker_ = std::thread([this] { Work(); });
}

void TPrefetchDataReader::Stop() {
  {
    const std::lock_guard lock(mutex_);
    // Setting closing_ wakes a worker waiting for room in Publish, which then returns false and
    // ends Work.
    closing_ = true;
  }
  changed_.notify_all();
  if (worker_.joinable())
    worker_.join();
}

void TPrefetchDataReader::Close() {
  Stop();
  if (open_) {
    open_ = false;
    Inner().Close();
  }
  // After the join no other thread touches the queues, so they are cleared without the lock.
  ready_.clear();
  spent_.clear();
  pool_.clear();
  taken_.clear();
  at_ = 0;
}

// Blocks while MaxChunks chunks are waiting. On success the chunk joins the queue and is replaced
// by a reused or new empty chunk; false means closing, and the chunk was not queued.
bool TPrefetchDataReader::Publish(Chunk &chunk) {
  std::vector<Chunk> spent;
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return closing_ || ready_.size() < MaxChunks; });
  if (closing_)
    return false;
  ready_.push_back(std::move(chunk));
  // Spent chunks are taken under the lock but emptied after it is released, so the consumer is not
  // held up.
  spent.swap(spent_);
  lock.unlock();
  changed_.notify_all();
  // Spent chunks are emptied here, on this thread, and filled again: their
  // room is kept (a block of this size costs the allocator a sweep of its
  // small free blocks).
  for (Chunk &done : spent) {
    done.clear();
    if (pool_.size() < MaxChunks + 2)
      pool_.push_back(std::move(done));
  }
  chunk = Chunk();
  if (!pool_.empty()) {
    chunk = std::move(pool_.back());
    pool_.pop_back();
  }
  chunk.reserve(ChunkRecords);
  return true;
}

void TPrefetchDataReader::Work() {
  TDataReader &inner = Inner();
  Chunk chunk;
  chunk.reserve(ChunkRecords);
  const int columns = static_cast<int>(columns_.size());
  // Publishes only a full chunk; it gives false only when Publish saw closing.
  const auto flushIfFull = [&] { return static_cast<int>(chunk.size()) < ChunkRecords || Publish(chunk); };
  const auto end = [&] {
    Entry last;
    // The end entry keeps only the inner record number after the last record.
    last.recNo = inner.RecNo();
    return last;
  };
  try {
    for (;;) {
      if (!inner.HasRecord()) {
        chunk.push_back(end());
        break;
      }
      Entry record;
      record.kind = Entry::Record;
      record.recNo = inner.RecNo();
      if (!rowPositions_)
        record.position = inner.PositionText();
      record.values.reserve(columns);
      for (int i = 0; i < columns; ++i) {
        try {
          TCell cell;
          QString text;
          if (inner.CellValue(i, cell, text)) {
            // The cell array is made only when a column gives a typed cell, so text-only records
            // carry none.
            if (record.cells.empty())
              record.cells.resize(static_cast<size_t>(columns));
            record.cells[static_cast<size_t>(i)] = cell;
          }
          record.values << std::move(text);
        } catch (const std::exception &e) {
          // A failing column ends the row: later columns are not read, and failedColumn marks
          // where reading stopped.
          record.failedColumn = i;
          record.message = QString::fromUtf8(e.what());
          break;
        }
      }
      chunk.push_back(std::move(record));
      if (!flushIfFull())
        return;
      // Move on; records that cannot be read take their place in the order.
      for (;;) {
        try {
          inner.Next();
          break;
        } catch (const ERecordReadError &e) {
          Entry broken;
          broken.kind = Entry::Broken;
          broken.recNo = inner.RecNo();
          if (!rowPositions_)
            broken.position = inner.PositionText();
          broken.message = e.Message();
          broken.hasRecordAfter = inner.HasRecord();
          chunk.push_back(std::move(broken));
          if (!flushIfFull())
            return;
          // When the broken record was the last one, the end entry follows and the chunk is
          // published even if not full.
          if (!inner.HasRecord()) {
            chunk.push_back(end());
            Publish(chunk);
            return;
          }
        }
      }
    }
  } catch (const std::exception &e) {
    Entry failed;
    failed.kind = Entry::Failed;
    failed.message = QString::fromUtf8(e.what());
    chunk.push_back(std::move(failed));
  }
  // The last chunk, holding its end or failure entry, is published whatever its size.
  Publish(chunk);
}

const TPrefetchDataReader::Entry &TPrefetchDataReader::Current() const {
  if (!open_)
    throw EInvalidOperation(QStringLiteral("TPrefetchDataReader: not open"));
  // Waits for the worker's next chunk; the used chunk goes to spent_ for Publish to recycle.
  if (at_ >= taken_.size()) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !ready_.empty(); });
    spent_.push_back(std::move(taken_));
    taken_ = std::move(ready_.front());
    ready_.pop_front();
    at_ = 0;
    lock.unlock();
    changed_.notify_all();
  }
  return taken_[at_];
}

int TPrefetchDataReader::RecNo() const { return open_ ? Current().recNo : 0; }

QString TPrefetchDataReader::PositionText() const {
  return open_ && Current().kind != Entry::End && !rowPositions_ ? Current().position : TDataReader::PositionText();
}

bool TPrefetchDataReader::HasRecord() const {
  if (!open_)
    return false;
  const Entry &entry = Current();
  if (entry.kind == Entry::Failed)
    throw Exception(entry.message);
  // A broken entry counts as a record when more follow, so the consumer calls Next to pass it.
  return entry.kind == Entry::Record || (entry.kind == Entry::Broken && entry.hasRecordAfter);
}

// On the end entry Next does nothing; stepping onto a Broken entry throws ERecordReadError as the
// inner reader did, and the next call moves past it.
void TPrefetchDataReader::Next() {
  const Entry &from = Current();
  if (from.kind == Entry::End)
    return;
  if (from.kind == Entry::Failed)
    throw Exception(from.message);
  ++at_;
  const Entry &to = Current();
  if (to.kind == Entry::Broken)
    throw ERecordReadError(to.message);
  if (to.kind == Entry::Failed)
    throw Exception(to.message);
}

// Only the current record number is accepted.
void TPrefetchDataReader::GotoIndex(int recNo) {
  if (recNo != RecNo())
    throw EInvalidOperation(QStringLiteral("TPrefetchDataReader reads forward only"));
}

QString TPrefetchDataReader::ColumnValue(int index) {
  const Entry &entry = Current();
  if (entry.kind != Entry::Record)
    return {};
  // Columns after the failed one read as empty; the failed one throws its stored message.
  if (entry.failedColumn >= 0 && index >= entry.failedColumn) {
    if (index == entry.failedColumn)
      throw Exception(entry.message);
    return {};
  }
  if (const TCell *cell = CellOf(entry, index))
    return cell->Text();
  return entry.values.value(index);
}

const TCell *TPrefetchDataReader::CellOf(const Entry &entry, int index) {
  if (index < 0 || static_cast<size_t>(index) >= entry.cells.size() ||
      entry.cells[static_cast<size_t>(index)].kind == TCell::None)
    return nullptr;
  return &entry.cells[static_cast<size_t>(index)];
}

bool TPrefetchDataReader::CellValue(int index, TCell &cell, QString &text) {
  const Entry &entry = Current();
  // A typed cell is returned only when the worker stored one before any failure; otherwise the
  // text comes from ColumnValue, which throws for the failed column.
  const TCell *held = entry.kind == Entry::Record && (entry.failedColumn < 0 || index < entry.failedColumn)
                          ? CellOf(entry, index)
                          : nullptr;
  if (!held) {
    text = ColumnValue(index);
    return false;
  }
  cell = *held;
  return true;
}

} // namespace quorvane
