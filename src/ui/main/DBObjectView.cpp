/*
 * Drives the destination object tree: a root named after the database with "Tables" and "Views"
 * folders, filled by requests that run on the one TBackgroundTask while each holds the
 * connection's mutex. SetFactory builds that skeleton. When the dictionary has schemas, it first
 * loads the schema list and then calls RefreshTree; otherwise it calls RefreshTree at once. Clear
 * drops the factory and disables every action. Because task_ runs one request at a time, actions
 * that need the connection refuse while it is busy or, for a refresh, defer. Each request's second
 * callback gets the error text, empty on success, and updates the widgets.
 */
#include "ui/main/DBObjectView.h"

#include "db/DBDictionary.h"
#include "db/DBObjectFactory.h"
#include "db/TableInfo.h"
#include "platform/UniConnection.h"
#include "ui/dialogs/Dialogs.h"

#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QSignalBlocker>
#include <QTreeWidget>

#include <memory>

namespace quorvane {

namespace {

// FolderNode finds the folders by this text, so the node captions and the lookups must stay the
// same strings.
const QString Tables = QStringLiteral("Tables");
const QString Views = QStringLiteral("Views");

} // namespace

TDBObjectView::TDBObjectView(QTreeWidget *tree, QLabel *schemaLabel, QComboBox *schemas, QMenu *popup, QObject *parent)
    : QObject(parent), tree_(tree), schemaLabel_(schemaLabel), schemas_(schemas) {
  // The first string of each pair is the caption, and Action() later searches by that text;
  // renaming a caption here breaks its connect below and SelectionChanged.
  const std::pair<const char *, const char *> items[] = {{"Refresh", "Refresh Object Tree"},
                                                         {"Create Table", "Create New Table"},
                                                         {"Drop Table", "Drop Table"},
                                                         {"View Table Struct", "View Table Struct"},
                                                         {"View Table Data", "View Table Data"}};
  for (const auto &[caption, hint] : items) {
    auto *action = new QAction(QString::fromLatin1(caption), this);
    action->setToolTip(QString::fromLatin1(hint));
    actions_ << action;
  }
  // The actions go in front of whatever the menu already holds; on an empty menu value(0) is null
  // and insertActions appends them instead.
  popup->insertActions(popup->actions().value(0), actions_);
  connect(Action(QStringLiteral("Refresh")), &QAction::triggered, this, &TDBObjectView::RefreshTree);
  connect(Action(QStringLiteral("Create Table")), &QAction::triggered, this, &TDBObjectView::CreateTable);
  connect(Action(QStringLiteral("Drop Table")), &QAction::triggered, this, &TDBObjectView::DropTable);
  connect(Action(QStringLiteral("View Table Struct")), &QAction::triggered, this, &TDBObjectView::ViewTableStruct);
  connect(Action(QStringLiteral("View Table Data")), &QAction::triggered, this, &TDBObjectView::ViewTableData);
  connect(tree_, &QTreeWidget::itemSelectionChanged, this, &TDBObjectView::SelectionChanged);
  // A double click on any item only asks for table data; the receiver checks itself whether a
  // table or view is selected.
  connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this] { emit ViewTableData(); });
  // Choosing a schema renames the root node, makes it the dictionary's current schema when a
  // factory is set, and reloads both folders for it.
  connect(schemas_, &QComboBox::textActivated, this, [this](const QString &schema) {
    if (QTreeWidgetItem *root = tree_->topLevelItem(0))
      root->setText(0, schema);
    if (factory_ != nullptr)
      factory_->GetDictionary().CurrentSchema = schema;
    RefreshTree();
  });
  // Starts with an empty tree and disabled actions until SetFactory is called.
  Clear();
}

TDBObjectView::~TDBObjectView() = default;

// Linear search by display text; null when no action has that caption.
QAction *TDBObjectView::Action(const QString &caption) const {
  for (QAction *action : actions_)
    if (action->text() == caption)
      return action;
  return nullptr;
}

void TDBObjectView::SetFactory(TDBObjectFactory *factory) {
  // Waits for a running request, so none finishes against the previous factory's dictionary or the
  // tree about to be cleared.
  task_.Wait();
  factory_ = factory;
  // factory is dereferenced here and must not be null; Clear is the way to detach.
  TDBDictionary &dictionary = factory->GetDictionary();
  const bool hasSchemas = dictionary.HasSchemas();
  schemaLabel_->setVisible(hasSchemas);
  schemas_->setVisible(hasSchemas);
  schemas_->clear();
  tree_->clear();
  auto *root = new QTreeWidgetItem(tree_, {dictionary.GetDatabaseName()});
  for (const QString &folder : {Tables, Views}) {
    auto *node = new QTreeWidgetItem(root, {folder});
    // ShowIndicator keeps an expand arrow on a folder before it has any children.
    node->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
  }
  root->setExpanded(true);
  for (QAction *action : actions_)
    action->setEnabled(true);
  // Without schemas, the chooser was just cleared, so the folders load for an empty schema name.
  if (!hasSchemas) {
    RefreshTree();
    return;
  }
  // Written by the worker and read by the callback; the shared pointer keeps the list alive across
  // both.
  auto schemas = std::make_shared<QStringList>();
  TUniConnection *connection = &factory->GetConnection();
  task_.Start(
      this,
      [connection, &dictionary, schemas] {
        // Holds the connection's mutex, so this query never overlaps another request on the same
        // connection.
        const std::lock_guard<std::mutex> hold(ConnectionLock(connection));
        *schemas = dictionary.GetSchemas();
      },
      [this, schemas, &dictionary](const QString &error) {
        if (!error.isEmpty())
          ShowError(tree_, error);
        // Signals are blocked while the combo is filled, so nothing reacts to its index changes;
        // the dictionary and the tree are updated by hand below.
        const QSignalBlocker block(schemas_);
        schemas_->addItems(*schemas);
        // The default schema is preselected when listed; otherwise the first entry stays current,
        // or an empty text after a failure, and that becomes the dictionary's current schema
        // before the folders load.
        const int index = static_cast<int>(schemas->indexOf(dictionary.GetDefaultSchema()));
        if (index >= 0)
          schemas_->setCurrentIndex(index);
        dictionary.CurrentSchema = schemas_->currentText();
        RefreshTree();
      });
}

void TDBObjectView::Clear() {
  // The running request's callback uses tree_ and schemas_, so it must end before they are
  // emptied.
  task_.Wait();
  factory_ = nullptr;
  schemas_->clear();
  tree_->clear();
  for (QAction *action : actions_)
    action->setEnabled(false);
}

// The hidden chooser means SetFactory found no schemas, so callers then get an empty schema.
QString TDBObjectView::GetSchema() const { return schemas_->isHidden() ? QString() : schemas_->currentText(); }

// Child of the root whose text matches; null before SetFactory or after Clear, when the tree has
// no root.
QTreeWidgetItem *TDBObjectView::FolderNode(const QString &text) const {
  QTreeWidgetItem *root = tree_->topLevelItem(0);
  for (int i = 0; root != nullptr && i < root->childCount(); ++i)
    if (root->child(i)->text(0) == text)
      return root->child(i);
  return nullptr;
}

void TDBObjectView::RefreshTree() {
  if (factory_ == nullptr)
    return;
  if (task_.Busy()) {
    // Once the request that runs now has ended, never by waiting for it.
    task_.AfterCurrent([this] { RefreshTree(); });
    return;
  }
  struct Lists {
    QStringList tables, views;
  };
  // Filled by the worker and read by the callback; after a failure, whatever was fetched before
  // the error is still shown.
  auto lists = std::make_shared<Lists>();
  TDBDictionary *dictionary = &factory_->GetDictionary();
  TUniConnection *connection = &factory_->GetConnection();
  // The schema is captured now, so changing the chooser later does not alter this request.
  const QString schema = schemas_->currentText();
  tree_->setCursor(Qt::WaitCursor);
  task_.Start(
      this,
      [connection, dictionary, schema, lists] {
        const std::lock_guard<std::mutex> hold(ConnectionLock(connection));
        lists->tables = dictionary->GetTables(schema);
        lists->views = dictionary->GetViews(schema);
      },
      [this, lists](const QString &error) {
        tree_->unsetCursor();
        // Each folder's old children are deleted and replaced by the fetched names; a folder that
        // no longer exists is skipped.
        for (const auto &[folder, names] : {std::pair{Tables, lists->tables}, std::pair{Views, lists->views}}) {
          QTreeWidgetItem *node = FolderNode(folder);
          if (node == nullptr)
            continue;
          qDeleteAll(node->takeChildren());
          for (const QString &name : names)
            new QTreeWidgetItem(node, {name});
          node->setExpanded(true);
        }
        if (QTreeWidgetItem *root = tree_->topLevelItem(0))
          root->setExpanded(true);
        tree_->scrollToTop();
        // The old nodes and their selection are gone, so the table actions are set again from the
        // new state.
        SelectionChanged();
        if (!error.isEmpty())
          ShowError(tree_, error);
        // Emitted on failure too, after the error box.
        emit Refreshed();
      });
}

QString TDBObjectView::GetSelectedTable() const {
  const QTreeWidgetItem *item = tree_->currentItem();
  // Only direct children of the Tables folder count; the root, the folders and views give empty,
  // and so does a current item that is no longer selected.
  if (item == nullptr || !item->isSelected() || item->parent() == nullptr || item->parent() != FolderNode(Tables))
    return {};
  return item->text(0);
}

QString TDBObjectView::GetSelectedObject() const {
  const QTreeWidgetItem *item = tree_->currentItem();
  if (item == nullptr || !item->isSelected() || item->parent() == nullptr ||
      (item->parent() != FolderNode(Tables) && item->parent() != FolderNode(Views)))
    return {};
  return item->text(0);
}

void TDBObjectView::SelectionChanged() {
  // Only these two actions follow the selection; Refresh, Create Table and View Table Data keep
  // what SetFactory or Clear set.
  const bool table = factory_ != nullptr && !GetSelectedTable().isEmpty();
  Action(QStringLiteral("Drop Table"))->setEnabled(table);
  Action(QStringLiteral("View Table Struct"))->setEnabled(table);
}

QString TDBObjectView::TableToWorkOn() const {
  const QString table = GetSelectedTable();
  if (table.isEmpty() || factory_ == nullptr) {
    ShowMessage(tree_, QStringLiteral("Please select a table."));
    return {};
  }
  // A running request holds the connection, so the user is told it is busy rather than having this
  // one queued.
  if (task_.Busy()) {
    ShowBusy(tree_);
    return {};
  }
  return table;
}

void TDBObjectView::DropTable() {
  const QString table = TableToWorkOn();
  if (table.isEmpty())
    return;
  if (!Confirm(tree_, QStringLiteral("Drop table ") + table + QStringLiteral("?")))
    return;
  // The DROP statement is built on the GUI thread from the dictionary; the schema is empty when
  // the database has none.
  const QString sql = factory_->GetDictionary().GetDropTableSql(GetSchema(), table);
  TUniConnection *connection = &factory_->GetConnection();
  task_.Start(
      this,
      [connection, sql] {
        const std::lock_guard<std::mutex> hold(ConnectionLock(connection));
        connection->ExecSQL(sql);
      },
      [this](const QString &error) {
        // On failure the tree is left as it is; on success it reloads, so the dropped table leaves
        // the tree.
        if (!error.isEmpty()) {
          ShowError(tree_, error);
          return;
        }
        RefreshTree();
      });
}

void TDBObjectView::ViewTableStruct() {
  const QString table = TableToWorkOn();
  if (table.isEmpty())
    return;
  // A shared holder for the unique_ptr that the worker fills, so the result can move from the
  // worker's lambda to the callback's.
  auto info = std::make_shared<std::unique_ptr<TTableInfo>>();
  TDBDictionary *dictionary = &factory_->GetDictionary();
  TUniConnection *connection = &factory_->GetConnection();
  const QString schema = GetSchema();
  task_.Start(
      this,
      [connection, dictionary, schema, table, info] {
        const std::lock_guard<std::mutex> hold(ConnectionLock(connection));
        *info = dictionary->GetTableInfo(schema, table);
      },
      [this, info](const QString &error) {
        if (!error.isEmpty()) {
          ShowError(tree_, error);
          return;
        }
        // The reference points into info, which lives only as long as this callback, so receivers
        // must use or copy it before returning.
        emit ShowStructure(**info);
      });
}

} // namespace quorvane
