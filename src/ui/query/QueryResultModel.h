#pragma once

#include "platform/FieldType.h"
#include "ui/widgets/BackgroundTask.h"

#include <QAbstractTableModel>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <memory>
#include <vector>

namespace quorvane {

class TUniQuery;

// The rows of an executed query as a table: the rows are read from the
// query as the view asks for them, a page at a time off the GUI thread, so a
// result of any size costs only what is shown and a slow server never holds
// up the window.
class TQueryResultModel : public QAbstractTableModel {
  Q_OBJECT

public:
  // Takes over an executed query with its result set open (or none).
  explicit TQueryResultModel(std::unique_ptr<TUniQuery> query, QObject *parent = nullptr);
  ~TQueryResultModel() override;

  static constexpr int PageRows = 200;

  int rowCount(const QModelIndex &parent = QModelIndex()) const override;
  int columnCount(const QModelIndex &parent = QModelIndex()) const override;
  QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  bool canFetchMore(const QModelIndex &parent) const override;
  // Starts reading the next page in the background; the rows come in when
  // it has been read (PageFailed says why none came).
  void fetchMore(const QModelIndex &parent) override;
  bool ReadingPage() const { return pageTask_.Busy(); }

  using TRows = std::vector<std::vector<QVariant>>;
  // Reading the rest of a result off the GUI thread (for copying all of
  // it): HoldPageReads(true) on the GUI thread keeps the view from reading
  // meanwhile, ReadRest runs on the worker with the connection's lock held
  // (until stop is set), AddRows and HoldPageReads(false) on the GUI thread
  // afterwards. Not while ReadingPage().
  void HoldPageReads(bool hold) { held_ = hold; }
  TRows ReadRest(const std::atomic<bool> &stop);
  void AddRows(TRows rows);
  const void *ConnectionKey() const { return connection_; }
  QString Text(int row, int column) const;
  QString ColumnName(int column) const { return columns_.value(column); }
  // A memo, wide memo or binary column, whose values the grid shows cut.
  bool IsLongValue(int column) const;
  // The first rows read while the query still ran (off the GUI thread).
  void Prefetch(int rows);

signals:
  void PageFailed(const QString &error);

private:
  TRows ReadRows(int rows);

  std::unique_ptr<TUniQuery> query_;
  const void *connection_ = nullptr;
  QStringList columns_;
  std::vector<TFieldType> kinds_;
  TRows rows_;
  std::atomic<bool> held_ = false;
  // Last: the page being read uses the members above until it ends.
  TBackgroundTask pageTask_;
};

// A value as the grid shows it: bytes as hexadecimal text, NULL as "(null)".
QString DisplayText(const QVariant &value);

} // namespace quorvane
