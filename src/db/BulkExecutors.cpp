/*
 * Loads rows through a destination's bulk interface in chunks and falls back to the plain
 * single-row insert for rows the interface refuses or cannot carry. Each row arrives through
 * NewRow, SetValue or SetCell, then Write. It is kept as the reader's texts and also either
 * encoded for the channel or as converted parameter values; the mode is fixed in Begin. Write
 * queues rows until batchSize_ is reached. ExecuteBatch then settles the chunk sent before through
 * Collect, swaps the pending buffers into the taken ones and sends them on another thread. Refused
 * chunks are halved down to single inserts, and a lost connection puts unsettled rows back in the
 * queue.
 */
#include "db/BulkExecutors.h"

#include "app/Log.h"
#include "app/Logger.h"
#include "app/Object.h"
#include "db/SqlCreator.h"
#include "engine/DataWriter.h"
#include "platform/Exception.h"
#include "platform/UniConnection.h"
#include "platform/UniQuery.h"

#include <algorithm>
#include <atomic>
#include <typeinfo>

namespace quorvane {

namespace {
const QString CrLf = QStringLiteral("\r\n");
// Read only in Begin, where the encoder is chosen, so switching it affects later runs, not a
// running executor.
std::atomic<bool> encodedRows{true};
} // namespace

void SetEncodedRows(bool on) { encodedRows = on; }
bool EncodedRowsOn() { return encodedRows; }

void TBulkEncoder::SetVariant(const QVariant &value) {
  // An empty variant and a null one both go out as NULL before any type is looked at.
  if (!value.isValid() || value.isNull()) {
    SetNull();
    return;
  }
  switch (value.typeId()) {
  case QMetaType::LongLong:
  // Int and LongLong both go out as a 64-bit integer; other integer types such as UInt fall
  // through to the text branch.
  case QMetaType::Int:
    SetInteger(value.toLongLong());
    return;
  case QMetaType::Bool:
    SetBoolean(value.toBool());
    return;
  case QMetaType::Double:
    SetFloat(value.toDouble());
    return;
  case QMetaType::QByteArray:
    SetBytes(*static_cast<const QByteArray *>(value.constData()));
    return;
  default:
    // Every other type, QString included, goes as text: BulkText takes a QString as it is and
    // converts the rest with toString.
    SetText(BulkText(value));
  }
}

void TBulkChannel::Send(const std::vector<TBulkRow> &rows, size_t begin, size_t end) {
  // Default path for parameter rows: a channel with an encoder gets them encoded into one buffer
  // and sent through the encoded overload; a channel without one must override this or the call
  // throws.
  const std::unique_ptr<TBulkEncoder> encoder = NewEncoder();
  if (!encoder)
    throw Exception(QStringLiteral("The bulk channel takes no rows of parameter values"));
  TEncodedRows encoded;
  for (size_t r = begin; r < end; ++r) {
    encoder->BeginRow(encoded);
    for (const QVariant &value : rows[r])
      encoder->SetVariant(value);
    encoder->EndRow();
  }
  // The encoded rows of the range occupy 0..Count() of the fresh buffer, so the whole buffer is
  // sent.
  Send(encoded, 0, encoded.Count());
}

// Reached when a channel gives an encoder but does not override this overload.
void TBulkChannel::Send(const TEncodedRows &, size_t, size_t) {
  throw Exception(QStringLiteral("The bulk channel takes no encoded rows"));
}

std::unique_ptr<TBulkChannel> NewBulkChannel(const TUniConnection &connection) {
  // A connection given as a raw connection string gets no channel, only nullptr.
  if (!connection.ConnectString.isEmpty())
    return nullptr;
  if (connection.ProviderName == QLatin1String("PostgreSQL"))
    return NewPostgresCopyChannel();
  if (connection.ProviderName == QLatin1String("SQLite"))
    return NewSqliteChannel();
  // Any provider other than PostgreSQL and SQLite gets the SQL Server bulk copy channel.
  return NewSqlServerBcpChannel();
}

TBulkCopyExecutor::TBulkCopyExecutor(std::unique_ptr<TBulkChannel> channel) : channel_(std::move(channel)) {}

TBulkCopyExecutor::~TBulkCopyExecutor() = default;

void TBulkCopyExecutor::Begin() {
  // The first chunk is 1000 rows unless the channel allows fewer; Collect grows or resets it from
  // there.
  batchSize_ = std::min(FirstChunkRows, channel_->ChunkRows());
  rowSql_ = creator_->GetInsertSql();
  scratch_.assign(fields_.size(), TUniParam());
  // A non-null encoder means rows are encoded as their values arrive; otherwise they are kept as
  // parameter values until sent.
  encoder_ = EncodedRowsOn() ? channel_->NewEncoder() : nullptr;
  pendingRows_.Clear();
  pendingCells_.clear();
  given_.assign(fields_.size(), 0);
  // The single-row insert used by WriteSingly is prepared once, with the same insert SQL as every
  // chunk row.
  single_ = std::make_unique<TUniQuery>(Connection());
  single_->SetSQL(rowSql_);
  singleParams_ = ParamsOf(*single_);
  pending_.clear();
  pendingValues_.clear();
  pendingNumbers_.clear();
}

void TBulkCopyExecutor::NewRow() {
  current_ = QStringList(fields_.size());
  if (Encoding()) {
    // A row left unwritten (a value refused) leaves nothing behind.
    pendingRows_.DropPartialRow();
    if (!pendingCells_.empty())
      pendingCells_.resize(CellSlot(0));
    encoder_->BeginRow(pendingRows_);
    nextField_ = 0;
    std::fill(given_.begin(), given_.end(), 0);
  } else {
    currentValues_.assign(fields_.size(), QVariant());
  }
}

void TBulkCopyExecutor::SetValue(int, int index, const QString &text) {
  if (index < 0 || index >= fields_.size())
    return;
  current_[index] = text;
  // A text given after a cell for the same field wins; the cell is cleared so that EncodeGiven and
  // TextsOf use the text.
  if (Encoding() && CellSlot(index) < pendingCells_.size())
    pendingCells_[CellSlot(index)] = TCell();
  Take(index);
}

void TBulkCopyExecutor::SetCell(int row, int index, const TCell &cell) {
  if (!Encoding()) {
    TDBWriteExecutor::SetCell(row, index, cell);
    return;
  }
  if (index < 0 || index >= fields_.size())
    return;
  if (CellSlot(index) >= pendingCells_.size())
    pendingCells_.resize((pending_.size() + 1) * static_cast<size_t>(fields_.size()));
  pendingCells_[CellSlot(index)] = cell;
  // The text stays empty; TextsOf fills it from the cell only when the row must be shown or
  // inserted as text.
  current_[index] = QString();
  Take(index);
}

void TBulkCopyExecutor::Take(int index) {
  // The value is read once, exactly as a parameter of the other strategies
  // would be, and kept in its converted form.
  try {
    if (Encoding()) {
      Encode(index);
      return;
    }
    // Without an encoder, the value goes through the same Bind as the plain insert and is moved
    // out of the scratch parameter into the row.
    TUniParam &param = scratch_[index];
    param.SetNull(0);
    Bind(param, 0, index, current_[index]);
    currentValues_[index] = std::move(param.Values[0]);
  } catch (const Exception &e) {
    // Adds the class and field name to the converter's message; the row is never written, and
    // NewRow later drops what was encoded of it.
    throw Exception(QStringLiteral("%1.SetValue %2").arg(ClassNameOf(typeid(*this)), fields_[index]) + CrLf +
                    e.Message());
  }
}

size_t TBulkCopyExecutor::CellSlot(int index) const {
  return pending_.size() * static_cast<size_t>(fields_.size()) + static_cast<size_t>(index);
}

void TBulkCopyExecutor::EncodeGiven(int k) {
  const size_t at = CellSlot(k);
  // A cell is used instead of the text only when its slot exists for this row and holds something.
  if (at < pendingCells_.size() && pendingCells_[at].kind != TCell::None)
    ConvertCell(*encoder_, k, pendingCells_[at]);
  else
    Convert(*encoder_, k, current_[k]);
}

void TBulkCopyExecutor::Encode(int index) {
  if (index < nextField_) {
    // Given again: the row is encoded anew, the values before and after it
    // as they were given.
    const int upTo = nextField_;
    pendingRows_.DropPartialRow();
    encoder_->BeginRow(pendingRows_);
    // Cleared before re-encoding, so if the new value fails to convert, the field counts as not
    // given.
    given_[index] = 0;
    // Example: fields 0 and 2 are given, then 0 again. nextField_ is 3, so the row restarts: field
    // 0 takes its new value, field 1 becomes NULL and field 2 is encoded from what it was given.
    for (nextField_ = 0; nextField_ < upTo; ++nextField_) {
      if (nextField_ == index) {
        EncodeGiven(index);
        given_[index] = 1;
      } else if (given_[nextField_]) {
        EncodeGiven(nextField_);
      } else {
        encoder_->SetNull();
      }
    }
    return;
  }
  // Fields skipped since the last given one are filled with NULL, so encoded values stay in field
  // order.
  for (; nextField_ < index; ++nextField_)
    encoder_->SetNull();
  EncodeGiven(index);
  given_[index] = 1;
  ++nextField_;
}

QStringList TBulkCopyExecutor::TextsOf(const QStringList &texts, const std::vector<TCell> &cells, size_t row) {
  const size_t fields = static_cast<size_t>(texts.size());
  // No cell reaches this row, so its texts are returned unchanged.
  if (cells.size() <= row * fields)
    return texts;
  QStringList all = texts;
  for (size_t k = 0; k < fields && row * fields + k < cells.size(); ++k)
    if (cells[row * fields + k].kind != TCell::None)
      all[static_cast<qsizetype>(k)] = cells[row * fields + k].Text();
  return all;
}

void TBulkCopyExecutor::Write(int row) {
  // The texts are kept in both modes, because single inserts and failure reports work from them.
  pending_.push_back(current_);
  if (Encoding()) {
    // Trailing fields that were never given become NULL before the row is closed.
    for (; nextField_ < fields_.size(); ++nextField_)
      encoder_->SetNull();
    encoder_->EndRow();
  } else {
    pendingValues_.push_back(std::move(currentValues_));
  }
  // Stored one-based; these are the numbers reported for failed rows.
  pendingNumbers_.push_back(row + 1);
  if (static_cast<int>(pending_.size()) >= batchSize_) {
    // A failure raised before has been taken by now.
    failedRows_.clear();
    errors_.clear();
    // May throw the failures of the chunk sent before, after this chunk has already started
    // sending.
    ExecuteBatch();
  }
}

void TBulkCopyExecutor::ExecuteBatch() {
  // The chunk before is settled first; its failed rows are raised once the
  // next chunk is on its way.
  QString failedNumbers;
  // Waits for the previous chunk; its failed numbers are held back until the new send has started.
  Collect(failedNumbers);
  texts_.clear();
  values_.clear();
  numbers_.clear();
  texts_.swap(pending_);
  values_.swap(pendingValues_);
  numbers_.swap(pendingNumbers_);
  // The buffers change places: each keeps its room.
  rows_.Clear();
  rows_.bytes.swap(pendingRows_.bytes);
  rows_.ends.swap(pendingRows_.ends);
  pendingRows_.DropPartialRow();
  cells_.clear();
  cells_.swap(pendingCells_);
  // Every taken row starts unsettled; Collect, Load and WriteSingly mark rows once they are
  // written or failed.
  settled_.assign(texts_.size(), false);
  // Lets Collect tell whether this chunk was refused, which decides whether the chunk size resets.
  fallBacksBefore_ = fallBacks_;
  // Encoded rows are all carried; parameter rows are reordered so the carried ones come first.
  carried_ = Encoding() ? texts_.size() : PutAsideWhatTheChannelCannotCarry();
  inFlight_ = true;
  // The carried rows go to the server while the next chunk is converted.
  if (carried_ > 0)
    sending_ = std::async(std::launch::async, [this] { SendTaken(0, carried_); });
  if (!failedNumbers.isEmpty())
    throw Exception(QStringLiteral("Write error at index: ") + failedNumbers);
}

void TBulkCopyExecutor::Flush() {
  failedRows_.clear();
  errors_.clear();
  QString failedNumbers;
  Collect(failedNumbers);
  if (!pending_.empty()) {
    ExecuteBatch(); // nothing in flight: it raises no failure of its own
    // Waits for the chunk just started, so Flush returns with nothing in flight.
    Collect(failedNumbers);
  }
  if (!failedNumbers.isEmpty())
    throw Exception(QStringLiteral("Write error at index: ") + failedNumbers);
}

void TBulkCopyExecutor::Collect(QString &failedNumbers) {
  if (!inFlight_)
    return;
  // Cleared first, so a throw below, EDestinationLost included, never gets this chunk collected
  // twice.
  inFlight_ = false;
  try {
    if (sending_.valid()) {
      QString cause;
      bool refused = false;
      try {
        // get rethrows whatever SendTaken threw on the sending thread.
        sending_.get();
      } catch (const EDestinationLost &) {
        // A lost connection is not a refusal: it skips narrowing and goes to the requeue handler
        // below.
        throw;
      } catch (const Exception &e) {
        refused = true;
        cause = e.Message();
      }
      if (!refused) {
        written_ += static_cast<int64_t>(carried_);
        // Only the first carried_ rows are settled here; rows put aside follow in WriteSingly.
        std::fill(settled_.begin(), settled_.begin() + static_cast<std::ptrdiff_t>(carried_), true);
      } else {
        ++fallBacks_;
        TLog::Global().Debug(
            QStringLiteral("TBulkCopyExecutor: a chunk of %1 rows was refused, narrowing it down").arg(carried_) +
            CrLf + cause);
        Narrow(0, carried_, failedNumbers);
      }
    }
    // Rows past carried_ were put aside as not carried; in encoding mode carried_ is the batch
    // size and this loop does nothing.
    WriteSingly(carried_, texts_.size(), failedNumbers);
  } catch (const EDestinationLost &) {
    // The rows not settled yet go back in front of the pending ones:
    // abandoning the run fails them.
    std::vector<QStringList> texts;
    std::vector<TBulkRow> values;
    std::vector<int64_t> numbers;
    TEncodedRows rows;
    // The rows go back with the texts of their cells.
    for (size_t r = 0; r < texts_.size(); ++r) {
      if (!settled_[r]) {
        // Cell values are folded into the texts, because pendingCells_ is cleared below and the
        // requeued rows would otherwise lose them.
        texts.push_back(TextsOf(texts_[r], cells_, r));
        if (Encoding())
          rows.Append(rows_, r);
        else
          values.push_back(std::move(values_[r]));
        numbers.push_back(numbers_[r]);
      }
    }
    for (size_t r = 0; r < pending_.size(); ++r)
      pending_[r] = TextsOf(pending_[r], pendingCells_, r);
    pendingCells_.clear();
    pending_.insert(pending_.begin(), std::make_move_iterator(texts.begin()), std::make_move_iterator(texts.end()));
    pendingValues_.insert(pendingValues_.begin(), std::make_move_iterator(values.begin()),
                          std::make_move_iterator(values.end()));
    // The pending encoded rows follow the requeued ones, so encoded order matches pending_ and
    // pendingNumbers_.
    for (size_t r = 0; r < pendingRows_.Count(); ++r)
      rows.Append(pendingRows_, r);
    pendingRows_.Clear();
    pendingRows_.bytes.swap(rows.bytes);
    pendingRows_.ends.swap(rows.ends);
    pendingNumbers_.insert(pendingNumbers_.begin(), numbers.begin(), numbers.end());
    texts_.clear();
    values_.clear();
    rows_.Clear();
    cells_.clear();
    numbers_.clear();
    throw;
  }
  // Each accepted chunk doubles the size for rows queued from now on, capped by ChunkRows (1000,
  // 2000, 4000, 4000 with 4000); any refusal in this chunk resets it to the first size.
  batchSize_ = fallBacks_ != fallBacksBefore_ ? std::min(FirstChunkRows, channel_->ChunkRows())
                                              : std::min(batchSize_ * 2, channel_->ChunkRows());
}

size_t TBulkCopyExecutor::PutAsideWhatTheChannelCannotCarry() {
  // A stable partition: the rows the channel carries first, in their order,
  // then the others, which go in one by one.
  std::vector<size_t> order, aside;
  QString why;
  for (size_t r = 0; r < values_.size(); ++r) {
    // Carries may fill why for a row it will not take; the reason is logged with the row's
    // one-based number.
    if (channel_->Carries(values_[r], &why)) {
      order.push_back(r);
      continue;
    }
    aside.push_back(r);
    TLog::Global().Debug(
        QStringLiteral("TBulkCopyExecutor: row %1 goes in through the plain insert (%2)").arg(numbers_[r]).arg(why));
  }
  // Nothing put aside: the order is left untouched and every row is carried.
  if (aside.empty())
    return values_.size();
  const size_t carried = order.size();
  // Example: rows 0 to 4 with rows 1 and 3 not carried give the order 0, 2, 4, 1, 3 and a carried
  // count of 3.
  order.insert(order.end(), aside.begin(), aside.end());
  std::vector<QStringList> texts;
  std::vector<TBulkRow> values;
  std::vector<int64_t> numbers;
  // cells_ is not reordered; cells are kept only when encoding, and this runs only when not
  // encoding, so it is empty.
  for (size_t r : order) {
    texts.push_back(std::move(texts_[r]));
    values.push_back(std::move(values_[r]));
    numbers.push_back(numbers_[r]);
  }
  texts_.swap(texts);
  values_.swap(values);
  numbers_.swap(numbers);
  return carried;
}

void TBulkCopyExecutor::Load(size_t begin, size_t end, QString &failedNumbers) {
  // Empty halves from Narrow are skipped.
  if (begin == end)
    return;
  try {
    SendTaken(begin, end);
    written_ += static_cast<int64_t>(end - begin);
    for (size_t r = begin; r < end; ++r)
      settled_[r] = true;
  } catch (const EDestinationLost &) {
    throw;
  } catch (const Exception &e) {
    TLog::Global().Debug(QStringLiteral("TBulkCopyExecutor: %1 rows refused: ").arg(end - begin) + e.Message());
    // The refused range is split again, recursing through Narrow and Load until the pieces go in
    // or fall to single rows.
    Narrow(begin, end, failedNumbers);
  }
}

void TBulkCopyExecutor::SendTaken(size_t begin, size_t end) {
  if (Encoding())
    channel_->Send(rows_, begin, end);
  else
    channel_->Send(values_, begin, end);
}

void TBulkCopyExecutor::Narrow(size_t begin, size_t end, QString &failedNumbers) {
  // Example: a refused 1000-row chunk splits into 500, 250, 125, then 62 and 63, and so on. A
  // 15-row piece splits into 7, written singly, and 8, which splits into two 4-row pieces written
  // singly.
  if (end - begin < SingleRowsBelow) {
    WriteSingly(begin, end, failedNumbers);
    return;
  }
  const size_t middle = begin + (end - begin) / 2;
  Load(begin, middle, failedNumbers);
  Load(middle, end, failedNumbers);
}

void TBulkCopyExecutor::WriteSingly(size_t begin, size_t end, QString &failedNumbers) {
  for (size_t r = begin; r < end; ++r) {
    const QStringList texts = TextsOf(texts_[r], cells_, r);
    try {
      for (int i = 0; i < fields_.size(); ++i)
        Bind(*singleParams_[i], 0, i, texts.value(i));
      single_->Execute();
      ++written_;
    } catch (const Exception &e) {
      // Only a lost link stops the run; the handler in Collect puts the still unsettled rows back
      // in front of the pending ones.
      if (Connection().IsLinkLost())
        throw EDestinationLost(QStringLiteral("The connection to the destination was lost: ") + e.Message());
      // Whatever the cause, a row that did not go in is a failed row.
      ++failed_;
      failedRows_.push_back(texts);
      AddError(numbers_[r], e.Message(), LiteralStatement(rowSql_, texts));
      failedNumbers += QLatin1Char(' ') + QString::number(numbers_[r]);
    }
    // Reached for a written row and a failed row alike; only a thrown EDestinationLost leaves the
    // row unsettled.
    settled_[r] = true;
  }
}

void TBulkCopyExecutor::End() {
  // Waits for the chunk in flight and writes what is pending before the channel is closed.
  Flush();
  channel_->Close();
}

void TBulkCopyExecutor::Abandon() {
  // The chunk in flight is waited for: what it committed is written, the
  // rest of its batch failed with the pending rows.
  std::vector<QStringList> lost;
  if (inFlight_) {
    inFlight_ = false;
    // A send that returned counts all its carried rows as written; a send that threw counts none
    // of them.
    bool sent = false;
    if (sending_.valid()) {
      try {
        sending_.get();
        sent = true;
      } catch (const std::exception &) {
      }
    }
    // Without a completed send, every unsettled row of the chunk is lost, with no narrowing or
    // single inserts; rows put aside are lost in either case.
    for (size_t r = 0; r < texts_.size(); ++r) {
      if (sent && r < carried_)
        ++written_;
      else if (!settled_[r])
        lost.push_back(TextsOf(texts_[r], cells_, r));
    }
  }
  for (size_t r = 0; r < pending_.size(); ++r)
    lost.push_back(TextsOf(pending_[r], pendingCells_, r));
  failed_ += static_cast<int64_t>(lost.size());
  // failedRows_ is replaced by the lost rows, not extended with them.
  failedRows_.swap(lost);
  pending_.clear();
  pendingValues_.clear();
  pendingRows_.Clear();
  pendingCells_.clear();
  pendingNumbers_.clear();
  // A failing Close is ignored while abandoning.
  try {
    channel_->Close();
  } catch (const Exception &) {
  }
}

} // namespace quorvane
