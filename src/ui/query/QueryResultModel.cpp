/*
 * Presents a TUniQuery's open result set as a Qt table model, buffering the rows read so far in
 * rows_. Column names and field types are taken once in the constructor. ReadRows copies values
 * row by row while advancing the cursor, and Prefetch, the background page of fetchMore and
 * ReadRest all go through it. fetchMore reads a page on pageTask_ under the connection's lock. Its
 * completion inserts the rows through AddRows, whose begin/endInsertRows bracket lets attached
 * views update.
 */
#include "ui/query/QueryResultModel.h"

#include "platform/UniConnection.h"
#include "platform/UniQuery.h"
#include "ui/widgets/BackgroundTask.h"

#include <QByteArray>

namespace quorvane {

// Invalid and null values both show "(null)"; byte arrays become upper-case hex after "0x", e.g.
// bytes 0A FF give "0x0AFF".
QString DisplayText(const QVariant &value) {
  if (!value.isValid() || value.isNull())
    return QStringLiteral("(null)");
  if (value.typeId() == QMetaType::QByteArray)
    return QStringLiteral("0x") + QString::fromLatin1(value.toByteArray().toHex().toUpper());
  return value.toString();
}

TQueryResultModel::TQueryResultModel(std::unique_ptr<TUniQuery> query, QObject *parent)
    : QAbstractTableModel(parent), query_(std::move(query)) {
  // The connection's address is kept only as the key for ConnectionLock and ConnectionKey; it
  // stays null without a query.
  if (query_)
    connection_ = &query_->Connection();
  // An inactive query leaves no columns, and ReadRows then returns nothing.
  if (query_ && query_->Active())
    for (int i = 0; i < query_->FieldCount(); ++i) {
      columns_ << query_->Field(i).Name;
      kinds_.push_back(query_->Field(i).DataType);
    }
}

TQueryResultModel::~TQueryResultModel() = default;

TQueryResultModel::TRows TQueryResultModel::ReadRows(int rows) {
  TRows read;
  // Stops at the requested count, at the end of the result, or once the query is gone or inactive;
  // each row copies exactly the columns captured in the constructor before Next moves on.
  for (int i = 0; i < rows && query_ && query_->Active() && !query_->Eof(); ++i) {
    std::vector<QVariant> row;
    row.reserve(columns_.size());
    for (int c = 0; c < columns_.size(); ++c)
      row.push_back(query_->Value(c));
    read.push_back(std::move(row));
    query_->Next();
  }
  return read;
}

void TQueryResultModel::Prefetch(int rows) {
  // Appends straight to rows_ without insert notifications, so it suits a model that no view shows
  // yet.
  for (auto &row : ReadRows(rows))
    rows_.push_back(std::move(row));
}

int TQueryResultModel::rowCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TQueryResultModel::columnCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant TQueryResultModel::data(const QModelIndex &index, int role) const {
  // Tooltips return the same full text as the cell.
  if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
    return {};
  return Text(index.row(), index.column());
}

// No bounds check: row and column must lie within the rows already read.
QString TQueryResultModel::Text(int row, int column) const { return DisplayText(rows_[row][column]); }

QVariant TQueryResultModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole)
    return {};
  if (orientation == Qt::Horizontal)
    return columns_.value(section);
  // Vertical headers count from 1.
  return section + 1; // record numbers
}

bool TQueryResultModel::IsLongValue(int column) const {
  if (column < 0 || column >= static_cast<int>(kinds_.size()))
    return false;
  const TFieldType kind = kinds_[column];
  return kind == TFieldType::ftMemo || kind == TFieldType::ftWideMemo || kind == TFieldType::ftBlob ||
         kind == TFieldType::ftBytes || kind == TFieldType::ftVarBytes;
}

bool TQueryResultModel::canFetchMore(const QModelIndex &parent) const {
  // False while ReadRest holds reads or a page is in flight, so at most one page is read at a
  // time.
  return !parent.isValid() && !held_ && !pageTask_.Busy() && query_ && query_->Active() && !query_->Eof();
}

void TQueryResultModel::fetchMore(const QModelIndex &parent) {
  if (!canFetchMore(parent))
    return;
  auto page = std::make_shared<TRows>();
  pageTask_.Start(
      this,
      [this, page] {
        const std::lock_guard<std::mutex> hold(ConnectionLock(connection_));
        *page = ReadRows(PageRows);
      },
      [this, page](const QString &error) {
        // Rows read before a failure are still added, and the error is reported afterwards.
        AddRows(std::move(*page));
        if (!error.isEmpty())
          emit PageFailed(error);
      });
}

TQueryResultModel::TRows TQueryResultModel::ReadRest(const std::atomic<bool> &stop) {
  TRows rest;
  // Stop is checked only between pages, so it takes effect after at most PageRows more rows.
  while (!stop && query_ && query_->Active() && !query_->Eof())
    for (auto &row : ReadRows(PageRows))
      rest.push_back(std::move(row));
  return rest;
}

void TQueryResultModel::AddRows(TRows rows) {
  if (rows.empty())
    return;
  // With 200 rows held and 150 read, rows 200 to 349 are announced.
  const int first = static_cast<int>(rows_.size());
  beginInsertRows(QModelIndex(), first, first + static_cast<int>(rows.size()) - 1);
  for (auto &row : rows)
    rows_.push_back(std::move(row));
  endInsertRows();
}

} // namespace quorvane
