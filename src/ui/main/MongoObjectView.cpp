/*
 * Keeps a tree of one MongoDB database and its collections in step with the server, and runs the
 * Refresh, Drop Collection and View Collection menu actions. SetConnection builds the database
 * root and its "Collections" child, then Refresh lists the collection names through the background
 * task and rebuilds the children of that node. The selection enables or disables Drop and View,
 * and Drop runs a drop command and then refreshes. Clear waits for any running request before it
 * forgets the connection, so no result arrives after the tree is emptied.
 */
#include "ui/main/MongoObjectView.h"

#include "mongo/source/MongoConnection.h"
#include "mongo/source/MongoDictionary.h"
#include "ui/dialogs/Dialogs.h"

#include <QMenu>
#include <QTreeWidget>

#include <memory>

namespace quorvane {

TMongoObjectView::TMongoObjectView(QTreeWidget *tree, QMenu *popup, QObject *parent) : QObject(parent), tree_(tree) {
  actRefresh_ = new QAction(QStringLiteral("Refresh"), this);
  actRefresh_->setToolTip(QStringLiteral("Refresh Object Tree"));
  actDrop_ = new QAction(QStringLiteral("Drop Collection"), this);
  actView_ = new QAction(QStringLiteral("View Collection"), this);
  actRefresh_->setObjectName(QStringLiteral("actMongoRefresh"));
  actDrop_->setObjectName(QStringLiteral("actDropCollection"));
  actView_->setObjectName(QStringLiteral("actViewCollection"));
  // When the popup has no actions, value(0) yields null and Qt appends the three actions;
  // otherwise they go before its first entry.
  popup->insertActions(popup->actions().value(0), {actRefresh_, actDrop_, actView_});
  connect(actRefresh_, &QAction::triggered, this, &TMongoObjectView::Refresh);
  connect(actDrop_, &QAction::triggered, this, &TMongoObjectView::DropCollection);
  connect(actView_, &QAction::triggered, this, &TMongoObjectView::ViewCollection);
  connect(tree_, &QTreeWidget::itemSelectionChanged, this, &TMongoObjectView::SelectionChanged);
  // A double-click only raises the signal; whoever connects to ViewCollection opens the data.
  connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this] { emit ViewCollection(); });
  // Starts with every action disabled until SetConnection supplies a database.
  Clear();
}

TMongoObjectView::~TMongoObjectView() = default;

void TMongoObjectView::SetConnection(TMongoConnection *connection) {
  connection_ = connection;
  tree_->clear();
  // The tree always has this shape: the database as the one top-level item and "Collections" as
  // its first child, which CollectionsNode relies on.
  auto *root = new QTreeWidgetItem(tree_, {connection->Database});
  new QTreeWidgetItem(root, {QStringLiteral("Collections")});
  root->setExpanded(true);
  actRefresh_->setEnabled(true);
  Refresh();
}

void TMongoObjectView::Clear() {
  // Waits first, so that a request still running cannot use the connection after it is dropped.
  task_.Wait();
  connection_ = nullptr;
  tree_->clear();
  for (QAction *action : {actRefresh_, actDrop_, actView_})
    action->setEnabled(false);
}

QTreeWidgetItem *TMongoObjectView::CollectionsNode() const {
  QTreeWidgetItem *root = tree_->topLevelItem(0);
  return root != nullptr ? root->child(0) : nullptr;
}

void TMongoObjectView::Refresh() {
  if (connection_ == nullptr)
    return;
  // A refresh asked for while another request runs is queued behind it, so calls from
  // DropCollection or the menu are not lost.
  if (task_.Busy()) {
    // Once the request that runs now has ended, never by waiting for it.
    task_.AfterCurrent([this] { Refresh(); });
    return;
  }
  // The list is shared so that the work lambda fills it and the completion lambda reads it.
  auto names = std::make_shared<QStringList>();
  // The pointer is copied so the work never reads connection_, which Clear may reset meanwhile.
  TMongoConnection *connection = connection_;
  task_.Start(
      this,
      [connection, names] {
        const std::lock_guard<std::mutex> hold(ConnectionLock(connection));
        *names = ListCollectionNames(connection->Wire());
      },
      [this, names](const QString &error) {
        QTreeWidgetItem *collections = CollectionsNode();
        // Null when Clear emptied the tree before the request ended; then the result is thrown
        // away.
        if (collections == nullptr)
          return;
        // The old nodes are deleted even on error, so a failed listing leaves whatever names were
        // gathered, possibly none.
        qDeleteAll(collections->takeChildren());
        for (const QString &name : *names)
          new QTreeWidgetItem(collections, {name});
        collections->setExpanded(true);
        // The old selection may have been deleted, so Drop and View are re-enabled or disabled
        // from the new tree.
        SelectionChanged();
        if (!error.isEmpty())
          ShowError(tree_, error);
        emit Refreshed();
      });
}

QString TMongoObjectView::SelectedCollection() const {
  const QTreeWidgetItem *item = tree_->currentItem();
  // Only a selected node directly under "Collections" counts; the root, the "Collections" node and
  // an unselected current item give an empty name.
  if (item == nullptr || !item->isSelected() || item->parent() == nullptr || item->parent() != CollectionsNode())
    return {};
  return item->text(0);
}

void TMongoObjectView::SelectionChanged() {
  const bool collection = !SelectedCollection().isEmpty();
  actDrop_->setEnabled(collection);
  actView_->setEnabled(collection);
}

void TMongoObjectView::DropCollection() {
  const QString name = SelectedCollection();
  if (name.isEmpty()) {
    ShowMessage(tree_, QStringLiteral("Please select a collection."));
    return;
  }
  // A second request is refused while one runs, rather than queued as in Refresh.
  if (task_.Busy()) {
    ShowBusy(tree_);
    return;
  }
  if (!Confirm(tree_, QStringLiteral("Drop collection ") + name + QStringLiteral("?")))
    return;
  TMongoConnection *connection = connection_;
  task_.Start(
      this,
      [connection, name] {
        const std::lock_guard<std::mutex> hold(ConnectionLock(connection));
        // The name goes in as a JSON string, its quotes and backslashes escaped.
        QString quoted = name;
        quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
        // For a collection named a"b the command becomes {drop:"a\"b"}.
        connection->RunCommand(QStringLiteral("{drop:\"") + quoted + QStringLiteral("\"}"));
      },
      [this](const QString &error) {
        if (!error.isEmpty()) {
          ShowError(tree_, error);
          return;
        }
        // Only a successful drop refreshes the tree; on error the tree stays as it was.
        Refresh();
      });
}

} // namespace quorvane
