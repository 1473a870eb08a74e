#pragma once

#include "ui/widgets/BackgroundTask.h"

#include <QObject>
#include <QString>

class QAction;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;

namespace quorvane {

class TMongoConnection;

// The MongoDB tree of the main window: the database, its "Collections"
// node and one node per collection; its menu refreshes, drops a collection
// (after asking) and views one.
class TMongoObjectView : public QObject {
  Q_OBJECT

public:
  TMongoObjectView(QTreeWidget *tree, QMenu *popup, QObject *parent = nullptr);
  ~TMongoObjectView() override;

  void SetConnection(TMongoConnection *connection);
  void Clear();
  void Refresh();
  // The collection of the selected third-level node; empty otherwise.
  QString SelectedCollection() const;
  void DropCollection();
  bool Busy() const { return task_.Busy(); }
  QAction *RefreshAction() const { return actRefresh_; }
  QAction *DropAction() const { return actDrop_; }
  QAction *ViewAction() const { return actView_; }

signals:
  void ViewCollection();
  void Refreshed();

private:
  void SelectionChanged();
  QTreeWidgetItem *CollectionsNode() const;

  QTreeWidget *tree_;
  TMongoConnection *connection_ = nullptr;
  QAction *actRefresh_, *actDrop_, *actView_;
  TBackgroundTask task_;
};

} // namespace quorvane
