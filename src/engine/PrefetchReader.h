#pragma once

#include "engine/DataReader.h"

#include <QString>
#include <QStringList>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvane {

// Reads the records of an inner reader ahead on a thread of its own, so that
// fetching and decoding the source overlaps with writing. At most a few
// thousand records wait; the reader's errors arrive in their place among
// the records: a record that cannot be read is raised by the Next that
// reaches it (ERecordReadError), any other error by the Next after the last
// good record. Values are the inner reader's filtered values; the inner
// reader is used only by the thread while it runs.
class TPrefetchDataReader : public TFilterDataReader {
public:
  explicit TPrefetchDataReader(TDataReader &inner);
  ~TPrefetchDataReader() override;

  int RecNo() const override;
  QString PositionText() const override;
  bool PositionIsRowNumber() const override { return open_ ? rowPositions_ : Inner().PositionIsRowNumber(); }
  // Opens the inner reader on the calling thread (its errors are raised
  // here), takes its columns and starts reading ahead.
  void Open() override;
  void Close() override;
  void GotoIndex(int recNo) override;
  bool HasRecord() const override;
  void Next() override;
  // Before Open these are the inner reader's; after it, what it said then.
  QString ColumnName(int index) const override { return open_ ? columns_.value(index) : Inner().ColumnName(index); }
  QString ColumnValue(int index) override;
  QString FilteredValue(int index) override { return ColumnValue(index); }
  bool CellValue(int index, TCell &cell, QString &text) override;
  int RecordCount() const override { return open_ ? recordCount_ : Inner().RecordCount(); }
  int ColumnCount() const override { return open_ ? static_cast<int>(columns_.size()) : Inner().ColumnCount(); }
  bool IsForwardOnly() const override { return true; }
  QString Description() const override { return open_ ? description_ : Inner().Description(); }
  QString BadFileName() const override { return open_ ? badFileName_ : Inner().BadFileName(); }
  int EstimatedRecordCount() const override { return open_ ? estimated_ : Inner().EstimatedRecordCount(); }
  QString ClassName() const override { return QStringLiteral("TPrefetchDataReader"); }

  // Records read ahead and not yet taken, at most.
  static constexpr int ChunkRecords = 256;
  static constexpr int MaxChunks = 8;

private:
  struct Entry {
    enum Kind { Record, Broken, Failed, End } kind = End;
    int recNo = 0;
    QString position; // where positions say more than the row number
    QStringList values;
    std::vector<TCell> cells; // where the inner reader gave numbers (their texts are null)
    int failedColumn = -1;    // a value that could not be read
    QString message;
    bool hasRecordAfter = false; // Broken: whether reading goes on
  };
  using Chunk = std::vector<Entry>;

  void Work();
  // Hands a chunk to the taker; false when the reader is closing.
  bool Publish(Chunk &chunk);
  // The entry that stands for the current record, waiting for it.
  const Entry &Current() const;
  // The number the entry holds for a column, or none.
  static const TCell *CellOf(const Entry &entry, int index);
  void Stop();

  QStringList columns_;
  int recordCount_ = -1;
  int estimated_ = -1;
  QString description_;
  QString badFileName_;
  bool rowPositions_ = true; // positions are row numbers, made when asked for

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable std::deque<Chunk> ready_;
  // Chunks the taker is done with, freed by the thread that made them (a
  // block freed by another thread than the one that allocated it costs
  // both a lock of the allocator).
  mutable std::vector<Chunk> spent_;
  std::vector<Chunk> pool_; // emptied chunks to fill again (the reading thread's)
  bool closing_ = false;
  std::thread worker_;

  // The taker's side.
  mutable Chunk taken_;
  mutable size_t at_ = 0;
  bool open_ = false;
};

} // namespace quorvane
