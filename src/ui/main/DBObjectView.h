#pragma once

#include "ui/widgets/BackgroundTask.h"

#include <QObject>
#include <QString>
#include <QStringList>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;

namespace quorvane {

class TDBObjectFactory;
struct TTableInfo;

// The destination tree of the main window: the database (or schema), its
// "Tables" and "Views" nodes and their objects, with the schema chooser
// above it. Its menu refreshes, creates and drops tables and shows a table's
// structure or data.
class TDBObjectView : public QObject {
  Q_OBJECT

public:
  TDBObjectView(QTreeWidget *tree, QLabel *schemaLabel, QComboBox *schemas, QMenu *popup, QObject *parent = nullptr);
  ~TDBObjectView() override;

  void SetFactory(TDBObjectFactory *factory);
  void Clear();
  void RefreshTree();
  // The table of the selected node under "Tables"; empty otherwise.
  QString GetSelectedTable() const;
  // The table or view of the selected node; empty otherwise.
  QString GetSelectedObject() const;
  QString GetSchema() const;
  void DropTable();
  void ViewTableStruct();
  bool Busy() const { return task_.Busy(); }
  QAction *Action(const QString &caption) const;

signals:
  void ViewTableData();
  void CreateTable();
  void Refreshed();
  // The structure of a table, for the window to show.
  void ShowStructure(const TTableInfo &info);

private:
  // The selected table, when there is one and the view is free for a request;
  // else empty, the user told why.
  QString TableToWorkOn() const;
  void SelectionChanged();
  QTreeWidgetItem *FolderNode(const QString &text) const;

  QTreeWidget *tree_;
  QLabel *schemaLabel_;
  QComboBox *schemas_;
  TDBObjectFactory *factory_ = nullptr;
  QList<QAction *> actions_;
  TBackgroundTask task_;
};

} // namespace quorvane
