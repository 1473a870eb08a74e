/*
 * Wizard page controllers for conversion sessions: MongoDB collection, query and collection-choice
 * sources, destination schema, table, batch load type and schema container, the per-column field
 * map, the collection-to-table map, the sample preview, row selection and miscellaneous options.
 * Each finds its widgets by object name in InitUI, copies its options into them in
 * LoadSessionOptions, writes them back in SaveSessionOptions and checks them in Validate, showing
 * a message and focusing the control at fault. Server calls run inside ServerWork with the
 * connections they use. SourceChanged, DestChanged and FieldMapChanged rebuild a page after an
 * earlier page changes.
 */
#include "ui/WizardPages.h"

#include "app/AppFolders.h"
#include "app/ConfigIni.h"
#include "db/DBDictionary.h"
#include "db/DBObjectFactory.h"
#include "db/TableDestOptions.h"
#include "db/TableSetOptions.h"
#include "engine/ConvertOptions.h"
#include "engine/ItemMap.h"
#include "engine/TableStruct.h"
#include "mongo/source/MongoColumnDiscovery.h"
#include "mongo/source/MongoConnection.h"
#include "mongo/source/MongoDictionary.h"
#include "mongo/source/MongoShellCalls.h"
#include "mongo/source/MongoSourceOptions.h"
#include "session/ConvertSession.h"
#include "ui/CreateTableDlg.h"
#include "ui/Dialogs.h"
#include "ui/TextViewerForm.h"
#include "ui/UiPackage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolButton>

#include <memory>

#include "ui_FieldsMapperDlg.h"

namespace quorvane {

namespace {

// Tied to the source's sample size, so RowsText can tell a preview that may have been cut off from
// a shorter result.
constexpr int PreviewRows = TSourceOptions::SampleSize;

// A count equal to PreviewRows may be a truncated result and reads "First N Records"; any other
// count, such as 7, reads "7 Records".
QString RowsText(int documents) {
  return documents == PreviewRows ? QStringLiteral("First %1 Records").arg(PreviewRows)
                                  : QString::number(documents) + QStringLiteral(" Records");
}

// A check box cell.
QTableWidgetItem *CheckItem(bool on) {
  // The flags leave out editable, so only the tick can change, not the cell text.
  auto *item = new QTableWidgetItem;
  item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  return item;
}

QTableWidgetItem *TextItem(const QString &text, bool editable = false) {
  auto *item = new QTableWidgetItem(text);
  // Cells are read-only unless asked otherwise; the field map's NULL-if column is the one caller
  // passing true.
  if (!editable)
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
  return item;
}

bool IsChecked(const QTableWidget *grid, int row, int column = 0) {
  const QTableWidgetItem *item = grid->item(row, column);
  // A missing cell counts as unticked.
  return item != nullptr && item->checkState() == Qt::Checked;
}

void TickColumn(QTableWidget *grid, bool on, int column = 0) {
  // Rows with no item in that column are skipped.
  for (int row = 0; row < grid->rowCount(); ++row)
    if (QTableWidgetItem *item = grid->item(row, column))
      item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

QComboBox *CellCombo(const QTableWidget *grid, int row, int column) {
  // Null when the cell holds no widget or a widget other than a combo box.
  return qobject_cast<QComboBox *>(grid->cellWidget(row, column));
}

void SelectText(QComboBox *combo, const QString &text) {
  // Text not in the list is kept as typed in an editable combo; a fixed list shows no selection
  // rather than a wrong entry.
  const int at = combo->findText(text);
  if (at >= 0)
    combo->setCurrentIndex(at);
  else if (combo->isEditable())
    combo->setCurrentText(text);
  else
    combo->setCurrentIndex(-1);
}

// The columns a larger sample found, with how often each is there and what
// it holds.
void ShowDiscovery(QTableWidget *grid, const TColumnDiscovery &discovery) {
  // Dropping to zero rows first discards every old item before the new rows are made.
  grid->setRowCount(0);
  grid->setRowCount(static_cast<int>(discovery.Columns.size()));
  for (int row = 0; row < grid->rowCount(); ++row) {
    const TDiscoveredColumn &column = discovery.Columns[static_cast<size_t>(row)];
    grid->setItem(row, 0, TextItem(column.Name));
    grid->setItem(
        row, 1,
        TextItem(QStringLiteral("%1%").arg(discovery.Documents > 0 ? column.Present * 100 / discovery.Documents : 0)));
    grid->item(row, 1)->setToolTip(discovery.Describe(column.Name));
    grid->setItem(row, 2, TextItem(column.Kinds.join(QStringLiteral(", "))));
  }
  // The grid's tooltip tells how many documents were read and whether they were taken at random.
  grid->setToolTip(QStringLiteral("Columns of %1 documents%2")
                       .arg(discovery.Documents)
                       .arg(discovery.Sampled ? QStringLiteral(" taken at random") : QString()));
}

void PrepareDiscoveryGrid(QTableWidget *grid) {
  grid->verticalHeader()->hide();
  grid->horizontalHeader()->setStretchLastSection(true);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void FocusRow(QTableWidget *grid, int row, int column) {
  grid->setFocus();
  grid->setCurrentCell(row, column);
}

} // namespace

// --- MongoDB source pages --------------------------------------------------

void TMongoCollectionSourceController::InitUI() {
  // Preview runs when a collection is picked from the list; its errors are shown on the page
  // instead of leaving the slot.
  QWidget *page = Page();
  cbbSourceCollection = FindControl<QComboBox>(page, QStringLiteral("cbbSourceCollection"));
  chkIncludeMongoID = FindControl<QCheckBox>(page, QStringLiteral("chkIncludeMongoID"));
  lblRows = FindControl<QLabel>(page, QStringLiteral("lblRows"));
  memJson = FindControl<QPlainTextEdit>(page, QStringLiteral("memJson"));
  grdColumns = FindControl<QTableWidget>(page, QStringLiteral("grdColumns"));
  PrepareDiscoveryGrid(grdColumns);
  View.RegisterEvent(cbbSourceCollection);
  QObject::connect(cbbSourceCollection, &QComboBox::textActivated, page, [this] {
    try {
      Preview();
    } catch (const std::exception &e) {
      ShowError(Page(), QString::fromUtf8(e.what()));
    }
  });
}

void TMongoCollectionSourceController::LoadSessionOptions() {
  // The collection list is fetched from the server only the first time the page loads; later loads
  // reuse what the combo holds.
  if (cbbSourceCollection->count() == 0) {
    QStringList names;
    TMongoConnection *mongo = context_.Mongo;
    ServerWork({mongo}, [&] { names = ListCollectionNames(mongo->Wire()); });
    cbbSourceCollection->addItems(names);
  }
  const QString stored = options_.SourceCollection.trimmed();
  chkIncludeMongoID->setChecked(options_.IncludeMongoID);
  // An empty stored name leaves no collection chosen and runs no preview.
  if (stored.isEmpty()) {
    cbbSourceCollection->setCurrentIndex(-1);
    return;
  }
  // A name the server does not list stays in the box as typed with a message and is not previewed;
  // a listed one is previewed, and Preview's exceptions reach the caller from here.
  cbbSourceCollection->setCurrentText(stored);
  if (cbbSourceCollection->findText(stored) < 0)
    ShowMessage(Page(), QStringLiteral("Source Collection: \"") + stored + QStringLiteral("\" not exists."));
  else
    Preview();
}

void TMongoCollectionSourceController::SaveSessionOptions() {
  options_.SetSourceCollection(cbbSourceCollection->currentText().trimmed());
  options_.IncludeMongoID = chkIncludeMongoID->isChecked();
  // The discovery saved is the one from the last Preview on this page, if any ran.
  options_.Discovery = discovery_;
}

bool TMongoCollectionSourceController::Validate() {
  if (!cbbSourceCollection->currentText().trimmed().isEmpty())
    return true;
  ShowMessage(Page(), QStringLiteral("choice or input collection name"));
  cbbSourceCollection->setFocus();
  return false;
}

void TMongoCollectionSourceController::Preview() {
  const QString collection = cbbSourceCollection->currentText().trimmed();
  if (collection.isEmpty())
    return;
  QStringList lines;
  int documents = 0;
  TMongoConnection *mongo = context_.Mongo;
  // The preview query is the shell form db.<collection>.find().limit(N) with N = PreviewRows, so
  // the limit sits in the query text.
  const QString query = QStringLiteral("db.") + collection + QStringLiteral(".find().limit(%1)").arg(PreviewRows);
  const bool withId = chkIncludeMongoID->isChecked();
  const int sample = ConfigIni().ColumnSample;
  TColumnDiscovery discovery;
  // Rows and column discovery come from the server in one ServerWork call; a failure throws out of
  // Preview before any widget or discovery_ changes.
  ServerWork({mongo}, [&] {
    documents = RunQueryToLines(mongo->Wire(), query, lines, 0);
    discovery = DiscoverColumns(*mongo, collection, false, withId, sample);
  });
  memJson->setPlainText(lines.join(QLatin1Char('\n')));
  lblRows->setText(RowsText(documents));
  discovery_ = discovery;
  ShowDiscovery(grdColumns, discovery_);
}

void TMongoQuerySourceController::InitUI() {
  QWidget *page = Page();
  // The page shows the query, its first rows, a row count and the discovered columns; Validate
  // passes only after ShowData has filled memData.
  edtQuery = FindControl<QPlainTextEdit>(page, QStringLiteral("edtQuery"));
  memData = FindControl<QPlainTextEdit>(page, QStringLiteral("memData"));
  lblRows = FindControl<QLabel>(page, QStringLiteral("lblRows"));
  grdColumns = FindControl<QTableWidget>(page, QStringLiteral("grdColumns"));
  PrepareDiscoveryGrid(grdColumns);
  // A query's documents hold what the query returns: the box has no say.
  FindControl<QCheckBox>(page, QStringLiteral("chkIncludeMongoID"))->hide();
  QObject::connect(FindControl<QPushButton>(page, QStringLiteral("btnShowData")), &QPushButton::clicked, page,
                   [this] { ShowData(); });
  // A changed query must be run again before the wizard goes on.
  QObject::connect(edtQuery, &QPlainTextEdit::textChanged, page, [this] { memData->clear(); });
  View.RegisterEvent(edtQuery);
}

void TMongoQuerySourceController::LoadSessionOptions() { edtQuery->setPlainText(options_.Query); }

void TMongoQuerySourceController::SaveSessionOptions() {
  options_.SetQuery(edtQuery->toPlainText());
  options_.Discovery = discovery_;
}

bool TMongoQuerySourceController::Validate() {
  // memData is cleared on every edit of the query and filled only by a successful ShowData, so a
  // non-empty box means the current query text has run.
  if (!memData->toPlainText().isEmpty())
    return true;
  ShowMessage(Page(), QStringLiteral("Please Run Query."));
  return false;
}

void TMongoQuerySourceController::ShowData() {
  const QString query = edtQuery->toPlainText();
  // A blank query is refused before any server call.
  if (query.trimmed().isEmpty()) {
    ShowMessage(Page(), QStringLiteral("Please input query."));
    edtQuery->setFocus();
    return;
  }
  QStringList lines;
  int documents = 0;
  TMongoConnection *mongo = context_.Mongo;
  try {
    const int sample = ConfigIni().ColumnSample;
    ServerWork({mongo}, [&] {
      // Here the row limit is passed to the call, since the query is whatever the user typed.
      documents = RunQueryToLines(mongo->Wire(), query, lines, PreviewRows);
      discovery_ = DiscoverColumns(*mongo, query, true, false, sample);
    });
  } catch (const std::exception &e) {
    // A failed run leaves memData as it was, which after an edit is empty, so Validate still stops
    // the wizard.
    ShowError(Page(), QString::fromUtf8(e.what()));
    return;
  }
  // "Empty" is written when the query returns nothing, so Validate still counts the query as run.
  memData->setPlainText(lines.isEmpty() ? QStringLiteral("Empty") : lines.join(QLatin1Char('\n')));
  lblRows->setText(RowsText(documents));
  ShowDiscovery(grdColumns, discovery_);
}

void TMongoCollectionsChoiceController::InitUI() {
  QWidget *page = Page();
  // Column 0 holds the tick, column 1 the collection name; both buttons tick or untick every row.
  grdCollectionList = FindControl<QTableWidget>(page, QStringLiteral("grdCollectionList"));
  grdCollectionList->horizontalHeader()->setStretchLastSection(true);
  grdCollectionList->verticalHeader()->hide();
  QObject::connect(FindControl<QPushButton>(page, QStringLiteral("btnSelectAll")), &QPushButton::clicked, page,
                   [this] { TickAll(true); });
  QObject::connect(FindControl<QPushButton>(page, QStringLiteral("btnSelectNone")), &QPushButton::clicked, page,
                   [this] { TickAll(false); });
}

void TMongoCollectionsChoiceController::TickAll(bool on) { TickColumn(grdCollectionList, on); }

void TMongoCollectionsChoiceController::LoadSessionOptions() {
  QStringList names;
  TMongoConnection *mongo = context_.Mongo;
  // The collection list is fetched again each time the page loads, so collections added on the
  // server appear.
  ServerWork({mongo}, [&] { names = ListCollectionNames(mongo->Wire()); });
  const QStringList stored = options_.Choice().Items();
  grdCollectionList->setRowCount(0);
  grdCollectionList->setRowCount(static_cast<int>(names.size()));
  for (int row = 0; row < names.size(); ++row) {
    // With nothing stored every collection starts ticked; otherwise only the stored names are, and
    // stored names the server no longer lists are dropped from the grid.
    grdCollectionList->setItem(row, 0, CheckItem(stored.isEmpty() || stored.contains(names[row])));
    grdCollectionList->setItem(row, 1, TextItem(names[row]));
  }
}

void TMongoCollectionsChoiceController::SaveSessionOptions() {
  QStringList chosen;
  for (int row = 0; row < grdCollectionList->rowCount(); ++row)
    if (IsChecked(grdCollectionList, row))
      chosen << grdCollectionList->item(row, 1)->text();
  // The cast to a reference throws std::bad_cast if the choice options are of another kind.
  auto &choice = dynamic_cast<TMongoCollectionsChoiceOptions &>(options_.Choice());
  choice.ItemsOptions.SetItems(chosen);
}

bool TMongoCollectionsChoiceController::Validate() {
  // Reads options_ rather than the grid, so it sees the ticks only once SaveSessionOptions has
  // stored them.
  if (options_.Choice().Count() > 0)
    return true;
  ShowMessage(Page(), QStringLiteral("Please select items."));
  grdCollectionList->setFocus();
  return false;
}

// --- Destination pages -----------------------------------------------------

void TDestSchemaController::InitUI() {
  // The schema combo and its label are hidden when the server lists no schemas; each change of
  // selection calls ViewChanged.
  QWidget *page = Page();
  cbbDestSchema = FindControl<QComboBox>(page, QStringLiteral("cbbDestSchema"));
  lblDestSchema = FindControl<QLabel>(page, QStringLiteral("lblDestSchema"));
  View.RegisterEvent(cbbDestSchema);
  QObject::connect(cbbDestSchema, &QComboBox::currentTextChanged, page, [this] { ViewChanged(); });
}

void TDestSchemaController::LoadSessionOptions() {
  // Schemas are fetched only on the first load; both the combo and its label stay hidden when the
  // server lists none.
  if (cbbDestSchema->count() == 0) {
    QStringList schemas;
    TDBObjectFactory *db = context_.DB;
    ServerWork({&db->GetConnection()}, [&] { schemas = db->GetDictionary().GetSchemas(); });
    cbbDestSchema->addItems(schemas);
    cbbDestSchema->setVisible(!schemas.isEmpty());
    lblDestSchema->setVisible(!schemas.isEmpty());
  }
  // The stored schema is chosen, or the dictionary's default schema when none was stored.
  SelectSchema(schema_.isEmpty() ? context_.DB->GetDictionary().GetDefaultSchema() : schema_);
}

// An unknown non-empty name falls back to the first schema; an empty name leaves the selection as
// it is.
void TDestSchemaController::SelectSchema(const QString &schema) {
  const int at = cbbDestSchema->findText(schema);
  if (at >= 0)
    cbbDestSchema->setCurrentIndex(at);
  else if (!schema.isEmpty() && cbbDestSchema->count() > 0)
    cbbDestSchema->setCurrentIndex(0);
}

QString TDestSchemaController::Schema() const { return cbbDestSchema->currentText(); }

void TDestSchemaController::SaveSessionOptions() { schema_ = Schema(); }

void TDestTableController::InitUI() {
  // Wires the table, load type, update key and "save to SQL" controls so that each change calls
  // ViewChanged, with the update key list refilled whenever the table changes.
  QWidget *page = Page();
  cbbDestTable = FindControl<QComboBox>(page, QStringLiteral("cbbDestTable"));
  cbbLoadType = FindControl<QComboBox>(page, QStringLiteral("cbbLoadType"));
  cbbUpdateKey = FindControl<QComboBox>(page, QStringLiteral("cbbUpdateKey"));
  lblUpdateKey = FindControl<QLabel>(page, QStringLiteral("lblUpdateKey"));
  chkSaveToSql = FindControl<QCheckBox>(page, QStringLiteral("chkSaveToSql"));
  edtSqlFile = FindControl<QLineEdit>(page, QStringLiteral("edtSqlFile"));
  cbbEncoding = FindControl<QComboBox>(page, QStringLiteral("cbbEncoding"));
  auto *btnSqlFile = FindControl<QToolButton>(page, QStringLiteral("btnSqlFile"));
  for (QObject *control :
       {static_cast<QObject *>(cbbDestTable), static_cast<QObject *>(cbbLoadType), static_cast<QObject *>(cbbUpdateKey),
        static_cast<QObject *>(chkSaveToSql), static_cast<QObject *>(edtSqlFile), static_cast<QObject *>(cbbEncoding)})
    View.RegisterEvent(control);
  // Runs once at start so the update key row matches the load type the page opens with.
  ShowUpdateKey();
  QObject::connect(cbbLoadType, &QComboBox::currentTextChanged, page, [this] {
    ShowUpdateKey();
    ViewChanged();
  });
  QObject::connect(cbbDestTable, &QComboBox::currentTextChanged, page, [this] {
    FillUpdateKeys();
    ViewChanged();
  });
  // The SQL file name, its button and the encoding are usable only while "save to SQL" is ticked.
  QObject::connect(chkSaveToSql, &QCheckBox::toggled, page, [this, btnSqlFile](bool on) {
    edtSqlFile->setEnabled(on);
    btnSqlFile->setEnabled(on);
    cbbEncoding->setEnabled(on);
    ViewChanged();
  });
  QObject::connect(btnSqlFile, &QToolButton::clicked, page, [this] {
    QString file = AskSaveFileName(Page(), QStringLiteral("SQL File"), QStringLiteral("SQL files (*.sql)|*.sql"),
                                   edtSqlFile->text());
    if (file.isEmpty())
      return;
    // A name picked without an extension gets ".sql": "out" becomes "out.sql", while "out.txt" is
    // kept.
    if (QFileInfo(file).suffix().isEmpty())
      file += QStringLiteral(".sql");
    edtSqlFile->setText(file);
  });
  QObject::connect(cbbUpdateKey, &QComboBox::currentTextChanged, page, [this] { ViewChanged(); });
  QObject::connect(edtSqlFile, &QLineEdit::textChanged, page, [this] { ViewChanged(); });
  QObject::connect(cbbEncoding, &QComboBox::currentTextChanged, page, [this] { ViewChanged(); });
  QObject::connect(FindControl<QToolButton>(page, QStringLiteral("btnNewTable")), &QToolButton::clicked, page,
                   [this] { NewTable(); });
  QObject::connect(FindControl<QToolButton>(page, QStringLiteral("btnRefreshTables")), &QToolButton::clicked, page,
                   [this] { Refresh(); });
  // These two buttons are optional on the page and are connected only when present.
  if (auto *data = page->findChild<QToolButton *>(QStringLiteral("btnShowTableData")))
    QObject::connect(data, &QToolButton::clicked, page, [this] { ShowTableSql(false); });
  if (auto *count = page->findChild<QToolButton *>(QStringLiteral("btnShowTableCount")))
    QObject::connect(count, &QToolButton::clicked, page, [this] { ShowTableSql(true); });
  // A schema is set here so the table list can be filled before any stored schema is loaded.
  schema_ = context_.DB->GetDictionary().GetDefaultSchema();
}

// The list is refilled from the dictionary for schema_ and left with no table selected; callers
// pick one through SelectTable.
void TDestTableController::FillTables() {
  QStringList tables;
  TDBObjectFactory *db = context_.DB;
  const QString schema = schema_;
  ServerWork({&db->GetConnection()}, [&] { tables = db->GetDictionary().GetTables(schema); });
  // The combo changes run under TEventsHeld on View, the object the page's controls were
  // registered with, for the rest of this function.
  TEventsHeld held(View);
  cbbDestTable->clear();
  cbbDestTable->addItems(tables);
  cbbDestTable->setCurrentIndex(-1);
}

void TDestTableController::SelectTable(const QString &name) {
  {
    TEventsHeld held(View);
    // A name not in the list gives index -1, which leaves no table chosen; the update keys are
    // refilled after the held block has ended.
    cbbDestTable->setCurrentIndex(cbbDestTable->findText(name));
  }
  FillUpdateKeys();
}

bool TDestTableController::SelectSourceTable() {
  const QString name = source_.SourceItemName();
  // Exact match first, then a case-insensitive one, so "orders" finds "ORDERS"; false when neither
  // matches, and the current choice stays.
  int at = cbbDestTable->findText(name);
  if (at < 0)
    at = cbbDestTable->findText(name, Qt::MatchFixedString);
  if (at < 0)
    return false;
  SelectTable(cbbDestTable->itemText(at));
  return true;
}

void TDestTableController::FillUpdateKeys() {
  TEventsHeld held(View);
  // The key to select afterwards comes from the stored options, not from the combo that is about
  // to be cleared.
  const QString kept = options_.UpdateKey;
  cbbUpdateKey->clear();
  cbbUpdateKey->setCurrentText(QString());
  const QString table = cbbDestTable->currentText();
  // With no listed table chosen the key list stays empty.
  if (cbbDestTable->currentIndex() < 0 || table.isEmpty())
    return;
  QStringList keys;
  TDBObjectFactory *db = context_.DB;
  const QString schema = schema_;
  // Unique key fields come first, then every other field in dictionary order without repeats: keys
  // [id] and fields [name, id, date] give [id, name, date].
  ServerWork({&db->GetConnection()}, [&] {
    TDBDictionary &dictionary = db->GetDictionary();
    keys = dictionary.GetUniqueKeyFields(schema, table);
    for (const QString &field : dictionary.GetFieldNames(schema, table))
      if (!keys.contains(field))
        keys << field;
  });
  cbbUpdateKey->addItems(keys);
  // The stored key is selected if the new list has it, otherwise nothing is.
  cbbUpdateKey->setCurrentIndex(cbbUpdateKey->findText(kept));
}

void TDestTableController::ShowUpdateKey() {
  // The key row is shown only for load types that KeyedLoadType accepts.
  const bool keyed = TTableDestOptions::KeyedLoadType(cbbLoadType->currentText());
  lblUpdateKey->setVisible(keyed);
  cbbUpdateKey->setVisible(keyed);
}

void TDestTableController::SetSchema(const QString &schema) {
  // Skips the refill when the schema is the same and the list is already filled; otherwise refills
  // and keeps the current table if the new schema has one of that name.
  if (schema == schema_ && cbbDestTable->count() > 0)
    return;
  schema_ = schema;
  const QString kept = cbbDestTable->currentText();
  FillTables();
  SelectTable(kept);
}

void TDestTableController::LoadSessionOptions() {
  // An empty stored schema keeps the one the controller already has.
  SetSchema(options_.Schema.isEmpty() ? schema_ : options_.Schema);
  SelectTable(options_.DestTable.trimmed());
  SelectText(cbbLoadType, options_.LoadType);
  ShowUpdateKey();
  SelectText(cbbUpdateKey, options_.UpdateKey);
  chkSaveToSql->setChecked(options_.SaveToSql);
  edtSqlFile->setEnabled(options_.SaveToSql);
  cbbEncoding->setEnabled(options_.SaveToSql);
  FindControl<QToolButton>(Page(), QStringLiteral("btnSqlFile"))->setEnabled(options_.SaveToSql);
  edtSqlFile->setText(options_.SaveToSqlFile);
  // The encoding falls back to "ANSI" when none was stored.
  SelectText(cbbEncoding, options_.SqlToSqlEncoding.isEmpty() ? QStringLiteral("ANSI") : options_.SqlToSqlEncoding);
}

void TDestTableController::SaveSessionOptions() {
  options_.DestTable = cbbDestTable->currentText();
  options_.LoadType = cbbLoadType->currentText();
  options_.UpdateKey = cbbUpdateKey->currentText();
  options_.SaveToSql = chkSaveToSql->isChecked();
  options_.SaveToSqlFile = edtSqlFile->text();
  options_.SqlToSqlEncoding = cbbEncoding->currentText();
}

bool TDestTableController::Validate() {
  // Saving first lets CheckText see what the widgets now hold.
  SaveSessionOptions();
  const QString message = options_.CheckText();
  if (message.isEmpty())
    return true;
  ShowMessage(Page(), message);
  QWidget *focus = cbbDestTable;
  // Focus is chosen by the exact message text; any other message, or a change in CheckText's
  // wording, puts focus on the table combo.
  if (message == QLatin1String("select load type"))
    focus = cbbLoadType;
  else if (message == QLatin1String("select update key"))
    focus = cbbUpdateKey;
  else if (message == QLatin1String("enter SQL file name"))
    focus = edtSqlFile;
  focus->setFocus();
  return false;
}

void TDestTableController::NewTable() {
  // A table can only be made from the source's columns, so a source without any is refused.
  if (source_.OriginNames.isEmpty()) {
    ShowMessage(Page(), QStringLiteral("The source has no columns to make a table from."));
    return;
  }
  TDBObjectFactory *db = context_.DB;
  TSourceOptions *source = &source_;
  TNameValues types;
  try {
    // Column types are worked out on the server side; any failure is shown and no dialog opens.
    ServerWork({&db->GetConnection()}, [&] { types = SourceColumnTypes(*db, *source); });
  } catch (const std::exception &e) {
    ShowError(Page(), QString::fromUtf8(e.what()));
    return;
  }
  QStringList lines;
  // Each column becomes a "name=type" line for the create-table dialog, which proposes the source
  // item's name as the table name.
  for (const auto &[name, type] : types.Items())
    lines << name + QLatin1Char('=') + type;
  TCreateTableCommand command(*db, Page());
  // A cancelled dialog returns without refreshing the list.
  if (!command.ShowForFields(schema_, source_.SourceItemName(), lines))
    return;
  // The list is refilled so the new table is there to select, then the view is told of the change.
  FillTables();
  SelectTable(command.GetTableName());
  ViewChanged();
}

void TDestTableController::Refresh() {
  // The chosen table is kept by name if the refilled list still has it.
  const QString kept = cbbDestTable->currentText();
  FillTables();
  SelectTable(kept);
  ViewChanged();
}

void TDestTableController::ShowTableSql(bool count) {
  const QString table = cbbDestTable->currentText();
  // Does nothing with no listed table chosen or no OpenSql callback to open the statement with.
  if (table.isEmpty() || cbbDestTable->currentIndex() < 0 || !context_.OpenSql)
    return;
  TDBDictionary &dictionary = context_.DB->GetDictionary();
  context_.OpenSql(count ? dictionary.GetCountSql(schema_, table) : dictionary.GetSelectSql(schema_, table));
}

TTableDestController::TTableDestController(const TWizardContext &context, TTableDestOptions &options,
                                           TSourceOptions &source)
    : context_(context), options_(options), schema_(context, options.Schema), table_(context, options, source) {
  // Both sub-pages are registered with this controller; a schema change refills the table list
  // from options_.Schema, so the schema must be stored there before OnChange fires.
  AddSub(&schema_);
  AddSub(&table_);
  schema_.OnChange = [this](TDataConvertController *) {
    table_.SetSchema(options_.Schema);
    table_.ViewChanged();
  };
}

void TTableDestController::SourceChanged() {
  // When the source changes, a table with the source item's name is selected if the list has one;
  // otherwise the choice stays.
  if (table_.SelectSourceTable())
    table_.ViewChanged();
}

void TTableDestController::ShowResult() {
  // With "save to SQL" the result is the script file shown in a viewer; otherwise the loaded
  // table's select statement is opened, when an OpenSql callback is set.
  if (options_.SaveToSql) {
    // The script the run wrote, in a viewer of its own.
    const std::optional<QString> text = ReadTextFile(Page(), options_.SaveToSqlFile);
    if (!text)
      return;
    auto *viewer = new TTextViewerForm(QStringLiteral("File"), *text, Page());
    // The viewer is freed when closed, and it is parented to the page.
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    viewer->show();
    return;
  }
  if (context_.OpenSql)
    context_.OpenSql(context_.DB->GetDictionary().GetSelectSql(options_.Schema, options_.DestTable));
}

void TDestBatchDBController::InitUI() {
  rgConvertType = FindControl<QGroupBox>(Page(), QStringLiteral("rgConvertType"));
  // The load types are the radio buttons inside the group box; each is registered with View.
  for (QRadioButton *button : rgConvertType->findChildren<QRadioButton *>())
    View.RegisterEvent(button);
}

void TDestBatchDBController::LoadSessionOptions() {
  // Buttons are matched to the stored load type by their caption text.
  for (QRadioButton *button : rgConvertType->findChildren<QRadioButton *>())
    button->setChecked(button->text() == options_.LoadType);
}

void TDestBatchDBController::SaveSessionOptions() {
  // The load type is the checked button's caption; with none checked it stays unchanged.
  for (QRadioButton *button : rgConvertType->findChildren<QRadioButton *>())
    if (button->isChecked())
      options_.LoadType = button->text();
}

TSchemaContainController::TSchemaContainController(const TWizardContext &context, TSchemaContainOptions &options)
    : schema_(context, options.Schema), batch_(options.BatchOptions) {
  // Combines the schema page with the batch load type page for a destination that holds many
  // tables.
  AddSub(&schema_);
  AddSub(&batch_);
}

// --- Field map -------------------------------------------------------------

QString TTableFieldMapController::ProposedName(const QString &sourceName) {
  // Trims the name and turns dots, colons and both slashes into underscores, so " address.city "
  // becomes "address_city".
  QString name = sourceName.trimmed();
  for (QChar c : {QLatin1Char('.'), QLatin1Char(':'), QLatin1Char('\\'), QLatin1Char('/')})
    name.replace(c, QLatin1Char('_'));
  return name;
}

void TTableFieldMapController::InitUI() {
  QWidget *page = Page();
  cbMapColumns = FindControl<QCheckBox>(page, QStringLiteral("cbMapColumns"));
  grdFields = FindControl<QTableWidget>(page, QStringLiteral("grdFields"));
  btnSelectAll = FindControl<QPushButton>(page, QStringLiteral("btnSelectAll"));
  btnSelectNone = FindControl<QPushButton>(page, QStringLiteral("btnSelectNone"));
  grdFields->verticalHeader()->hide();
  grdFields->horizontalHeader()->setStretchLastSection(true);
  QObject::connect(cbMapColumns, &QCheckBox::toggled, page, [this] { ShowGrid(); });
  QObject::connect(btnSelectAll, &QPushButton::clicked, page, [this] { TickColumn(grdFields, true); });
  QObject::connect(btnSelectNone, &QPushButton::clicked, page, [this] { TickColumn(grdFields, false); });
  // Run once so the grid and its buttons start hidden unless column mapping is ticked.
  ShowGrid();
}

void TTableFieldMapController::ShowGrid() {
  const bool on = cbMapColumns->isChecked();
  for (QWidget *control :
       {static_cast<QWidget *>(grdFields), static_cast<QWidget *>(btnSelectAll), static_cast<QWidget *>(btnSelectNone)})
    control->setVisible(on);
}

QString TTableFieldMapController::DestAt(int row) const {
  const QComboBox *combo = CellCombo(grdFields, row, colDest);
  // Empty when the row has no destination combo.
  return combo != nullptr ? combo->currentText() : QString();
}

bool TTableFieldMapController::Included(int row) const { return IsChecked(grdFields, row, colInclude); }

void TTableFieldMapController::FillRows() {
  // Builds one row per source column, all ticked, with an empty destination combo, an editable
  // date format combo and a NULL-if cell holding "NULL"; Mongo sources get each column's discovery
  // description as its tooltip.
  const QStringList names = source_.OriginNames;
  grdFields->setRowCount(0);
  grdFields->setRowCount(static_cast<int>(names.size()));
  for (int row = 0; row < names.size(); ++row) {
    grdFields->setItem(row, colInclude, CheckItem(true));
    grdFields->setItem(row, colSource, TextItem(names[row]));
    if (const auto *mongo = dynamic_cast<const TMongoSourceOptions *>(&source_))
      grdFields->item(row, colSource)->setToolTip(mongo->Discovery.Describe(names[row]));
    auto *dest = new QComboBox;
    dest->setAccessibleName(QStringLiteral("Destination Field of ") + names[row]);
    grdFields->setCellWidget(row, colDest, dest);
    auto *format = new QComboBox;
    format->setEditable(true);
    format->setAccessibleName(QStringLiteral("Date Format of ") + names[row]);
    grdFields->setCellWidget(row, colDateFormat, format);
    grdFields->setItem(row, colNullIf, TextItem(QStringLiteral("NULL"), true));
    // The row is captured by value, so each combo's change proposes a date format for its own row.
    QObject::connect(dest, &QComboBox::currentTextChanged, Page(), [this, row] { ProposeDateFormat(row); });
  }
  grdFields->setColumnWidth(colInclude, 56);
  grdFields->setColumnWidth(colSource, 140);
  grdFields->setColumnWidth(colDest, 160);
  grdFields->setColumnWidth(colDateFormat, 170);
  FillDestChoices();
}

void TTableFieldMapController::FillDestChoices() {
  const QStringList fields = dest_.DestColumns();
  // The date formats are offered only where the destination takes them.
  const TDateFormatMatcher &matcher = dest_.DateFormatMatcher();
  const QStringList formats = matcher.IsEnabled() ? matcher.FormatChoices() : QStringList();
  for (int row = 0; row < grdFields->rowCount(); ++row) {
    QComboBox *combo = CellCombo(grdFields, row, colDest);
    const QString kept = combo->currentText();
    // Signals are blocked so clearing and refilling the combo does not trigger ProposeDateFormat
    // for each row.
    const QSignalBlocker quiet(combo);
    combo->clear();
    // Entry 0 is blank and means unmapped; the earlier choice is kept by text, and a field no
    // longer offered falls back to the blank entry.
    combo->addItem(QString());
    combo->addItems(fields);
    combo->setCurrentIndex(std::max(0, combo->findText(kept)));
    QComboBox *format = CellCombo(grdFields, row, colDateFormat);
    const QString keptFormat = format->currentText();
    format->clear();
    format->addItem(QString());
    format->addItems(formats);
    format->setCurrentText(keptFormat);
    // The format combo is disabled when the destination offers no formats.
    format->setEnabled(!formats.isEmpty());
  }
}

void TTableFieldMapController::ProposeDateFormat(int row) {
  QComboBox *format = CellCombo(grdFields, row, colDateFormat);
  const QString field = DestAt(row);
  if (format == nullptr || field.isEmpty())
    return;
  // The matcher is given the destination field, the row index and the source samples; its answer
  // replaces the current format, even when it is empty.
  const QString proposed = dest_.DateFormatMatcher().MatchFormat(field, row, source_.Samples);
  format->setCurrentText(proposed);
}

void TTableFieldMapController::Propose() {
  // Fills only rows with no destination yet: the cleaned source name exactly, then
  // case-insensitively, then, when source and destination have as many columns, the field at the
  // same position. "Order.Id" becomes "Order_Id" and finds "ORDER_ID".
  const QStringList fields = dest_.DestColumns();
  const int rows = grdFields->rowCount();
  if (fields.isEmpty())
    return;
  for (int row = 0; row < rows; ++row) {
    QComboBox *combo = CellCombo(grdFields, row, colDest);
    if (!combo->currentText().isEmpty())
      continue;
    const QString cleaned = ProposedName(grdFields->item(row, colSource)->text());
    int at = combo->findText(cleaned);
    if (at < 0)
      at = combo->findText(cleaned, Qt::MatchFixedString);
    if (at < 0 && fields.size() == rows)
      at = combo->findText(fields[row]);
    // Index 0 is the blank entry, so only a real match is set; signals are not blocked here, so
    // the date format is proposed too.
    if (at > 0)
      combo->setCurrentIndex(at); // proposes the date format too
  }
}

void TTableFieldMapController::SourceChanged() {
  FillRows();
  Propose();
}

void TTableFieldMapController::DestChanged() {
  // Rows are rebuilt only when their count no longer matches the source; otherwise only the
  // choices are refilled, which keeps ticks and earlier picks.
  if (grdFields->rowCount() != source_.OriginNames.size()) {
    FillRows();
  } else {
    FillDestChoices();
  }
  Propose();
}

void TTableFieldMapController::LoadSessionOptions() {
  cbMapColumns->setChecked(source_.MapColumns);
  ShowGrid();
  FillRows();
  // A map with no column chosen yet starts with every column in.
  if (source_.MapColumns && !source_.SelectedIndexes.isEmpty()) {
    const QStringList &selected = source_.SelectedIndexes;
    // With fewer destination fields than rows, FieldNames is read as one entry per selected column
    // in selection order; otherwise as one entry per source column. For 5 columns, selection
    // ["1","3"] and fields ["a","b"], row 1 gets "a", row 3 gets "b", and rows 0, 2 and 4 are
    // unticked.
    const bool bySelection = dest_.FieldNames.size() < grdFields->rowCount();
    for (int row = 0; row < grdFields->rowCount(); ++row) {
      const int position = static_cast<int>(selected.indexOf(QString::number(row)));
      grdFields->item(row, colInclude)->setCheckState(position >= 0 ? Qt::Checked : Qt::Unchecked);
      if (position < 0)
        continue;
      const int entry = bySelection ? position : row;
      // A selection longer than the stored field list leaves the extra rows ticked but unmapped.
      if (entry >= dest_.FieldNames.size())
        continue;
      const QString field = dest_.FieldNames[entry];
      SelectText(CellCombo(grdFields, row, colDest), field);
      CellCombo(grdFields, row, colDateFormat)->setCurrentText(dest_.DateFormats.Value(field));
      if (dest_.NullIfValues.Contains(field))
        grdFields->item(row, colNullIf)->setText(dest_.NullIfValues.Value(field));
    }
  }
  // Rows still without a destination get a proposal.
  Propose();
}

void TTableFieldMapController::SaveSessionOptions() {
  source_.MapColumns = cbMapColumns->isChecked();
  // With mapping off the earlier selection and fields are left as they were.
  if (!source_.MapColumns)
    return;
  source_.SelectedIndexes.clear();
  source_.SelectedNames.clear();
  dest_.ClearFields();
  for (int row = 0; row < grdFields->rowCount(); ++row) {
    if (!Included(row))
      continue;
    // Indexes, names and destination fields are appended in the same row order, so FieldNames
    // lines up by position with SelectedIndexes, which is how LoadSessionOptions reads them back.
    source_.SelectedIndexes << QString::number(row);
    source_.SelectedNames << grdFields->item(row, colSource)->text();
    TDestField field;
    field.Name = DestAt(row);
    field.DateFormat = CellCombo(grdFields, row, colDateFormat)->currentText();
    field.NullIf = grdFields->item(row, colNullIf)->text();
    dest_.AddLoadedField(field);
  }
}

bool TTableFieldMapController::Validate() {
  // Checks in order: something ticked, each ticked row mapped, no destination used twice, and for
  // keyed load types the update key among the mapped fields.
  if (!cbMapColumns->isChecked())
    return true;
  std::vector<int> included;
  for (int row = 0; row < grdFields->rowCount(); ++row)
    if (Included(row))
      included.push_back(row);
  if (included.empty()) {
    ShowMessage(Page(), QStringLiteral("please select table fields."));
    grdFields->setFocus();
    return false;
  }
  for (int row : included) {
    if (DestAt(row).isEmpty()) {
      ShowMessage(Page(), QStringLiteral("please config field #") + QString::number(row + 1));
      FocusRow(grdFields, row, colDest);
      return false;
    }
  }
  // Each later row is compared with the earlier ones from the top, so rows 2 and 5 both mapped to
  // "id" report "field #5 should not same as field #2".
  for (size_t later = 1; later < included.size(); ++later)
    for (size_t earlier = 0; earlier < later; ++earlier)
      if (DestAt(included[later]) == DestAt(included[earlier])) {
        ShowMessage(Page(), QStringLiteral("field #") + QString::number(included[later] + 1) +
                                QStringLiteral(" should not same as field #") + QString::number(included[earlier] + 1) +
                                QStringLiteral(" please change it."));
        FocusRow(grdFields, included[later], colDest);
        return false;
      }
  if (TTableDestOptions::KeyedLoadType(dest_.LoadType) && !dest_.UpdateKey.isEmpty()) {
    const bool mapped = std::any_of(included.begin(), included.end(), [&](int row) {
      // The update key matches a mapped field regardless of letter case.
      return DestAt(row).compare(dest_.UpdateKey, Qt::CaseInsensitive) == 0;
    });
    if (!mapped) {
      ShowMessage(Page(), QStringLiteral("Please check Update Key: ") + dest_.UpdateKey);
      return false;
    }
  }
  return true;
}

// --- Item map of collections to tables -------------------------------------

TNToNItemMapController::TNToNItemMapController(const TWizardContext &context, TNToNItemMapOptions &options,
                                               TNItemSourceSetOptions &source, TSchemaContainOptions &container)
    : context_(context), options_(options), source_(source), container_(container),
      destColumn_(dynamic_cast<TTableItemMapDestColumnOptions *>(&options.DestColumn())) {}

// Column layout is include tick, source name, destination combo and a "Map Fields..." cell;
// clicking that cell opens the field map for its row.
void TNToNItemMapController::InitUI() {
  QWidget *page = Page();
  grdTables = FindControl<QTableWidget>(page, QStringLiteral("grdTables"));
  grdTables->verticalHeader()->hide();
  grdTables->horizontalHeader()->setStretchLastSection(true);
  QObject::connect(FindControl<QPushButton>(page, QStringLiteral("btnSelectAll")), &QPushButton::clicked, page,
                   [this] { TickColumn(grdTables, true); });
  QObject::connect(FindControl<QPushButton>(page, QStringLiteral("btnSelectNone")), &QPushButton::clicked, page,
                   [this] { TickColumn(grdTables, false); });
  QObject::connect(grdTables, &QTableWidget::cellClicked, page, [this](int row, int column) {
    if (column == colFields)
      EditFields(row);
  });
}

void TNToNItemMapController::DestChanged() {
  // The table list is reread for the container's schema, and the grid is saved into the options
  // before the rows are rebuilt, so ticks and picks survive.
  TDBObjectFactory *db = context_.DB;
  const QString schema = container_.Schema;
  QStringList tables;
  ServerWork({&db->GetConnection()}, [&] { tables = db->GetDictionary().GetTables(schema); });
  tables_ = tables;
  SaveSessionOptions();
  FillRows();
}

void TNToNItemMapController::SourceChanged() {
  const QStringList chosen = source_.Choice().Items();
  TItemMapItems items;
  // Builds one item per chosen source name: items already known keep all their settings, new ones
  // go to a table of the same name ignoring case, or to ToBeCreated; if several tables match, the
  // last one in the list wins.
  for (const QString &name : chosen) {
    auto kept = std::find_if(options_.Items.begin(), options_.Items.end(),
                             [&](const TItemMapItem &item) { return item.SourceName == name; });
    if (kept != options_.Items.end()) {
      items.push_back(*kept);
      continue;
    }
    TItemMapItem item;
    item.SourceName = name;
    item.DestName = QLatin1String(TNToNItemMapOptions::ToBeCreated);
    for (const QString &table : tables_)
      if (table.compare(name, Qt::CaseInsensitive) == 0)
        item.DestName = table;
    items.push_back(item);
  }
  // Items for names no longer chosen are dropped here.
  options_.Items = items;
  FillRows();
}

void TNToNItemMapController::FillRows() {
  grdTables->setRowCount(0);
  grdTables->setRowCount(static_cast<int>(options_.Items.size()));
  for (int row = 0; row < grdTables->rowCount(); ++row) {
    const TItemMapItem &item = options_.Items[static_cast<size_t>(row)];
    grdTables->setItem(row, colInclude, CheckItem(item.Checked));
    grdTables->setItem(row, colSource, TextItem(item.SourceName));
    auto *dest = new QComboBox;
    dest->setAccessibleName(QStringLiteral("Table of ") + item.SourceName);
    dest->addItem(QLatin1String(TNToNItemMapOptions::ToBeCreated));
    dest->addItems(tables_);
    // The stored table is matched ignoring case; no match shows ToBeCreated at index 0.
    dest->setCurrentIndex(std::max(0, dest->findText(item.DestName, Qt::MatchFixedString)));
    grdTables->setCellWidget(row, colDest, dest);
    grdTables->setItem(row, colFields, TextItem(QStringLiteral("Map Fields...")));
  }
}

void TNToNItemMapController::LoadSessionOptions() {
  TDBObjectFactory *db = context_.DB;
  const QString schema = container_.Schema;
  // The table list is fetched each time the page loads, then the rows are rebuilt from the
  // options.
  ServerWork({&db->GetConnection()}, [&] { tables_ = db->GetDictionary().GetTables(schema); });
  FillRows();
}

void TNToNItemMapController::SaveSessionOptions() {
  // Bounded by both counts, so a grid and an item list of different lengths do not index past
  // either.
  for (int row = 0; row < grdTables->rowCount() && row < static_cast<int>(options_.Items.size()); ++row) {
    TItemMapItem &item = options_.Items[static_cast<size_t>(row)];
    item.Checked = IsChecked(grdTables, row);
    item.DestName = CellCombo(grdTables, row, colDest)->currentText();
  }
}

bool TNToNItemMapController::Validate() {
  // Saving first makes Validate check what the grid shows.
  SaveSessionOptions();
  const auto &items = options_.Items;
  if (std::none_of(items.begin(), items.end(), [](const TItemMapItem &item) { return item.Checked; })) {
    ShowMessage(Page(), QStringLiteral("please select items"));
    grdTables->setFocus();
    return false;
  }
  for (int row = 0; row < static_cast<int>(items.size()); ++row) {
    const TItemMapItem &item = items[static_cast<size_t>(row)];
    if (!item.Checked)
      continue;
    const QString number = QString::number(row + 1);
    if (item.DestName.trimmed().isEmpty()) {
      ShowMessage(Page(), QStringLiteral("please config dest table #") + number);
      FocusRow(grdTables, row, colDest);
      return false;
    }
    // Tables to be created, and options without a table column map, skip the per-field check.
    if (item.DestName == QLatin1String(TNToNItemMapOptions::ToBeCreated) || destColumn_ == nullptr)
      continue;
    // An existing table without a map of its own maps its columns by name
    // when the session runs; a stored map must name both sides.
    const QString map = destColumn_->FieldsMaps.Value(item.SourceName);
    if (map.isEmpty())
      continue;
    // A stored map is entries separated by '|' with fields separated by ';'; an entry whose first
    // field is "-1" or "1" counts as selected and then needs its second and third fields
    // non-empty, so "1;name;" stops the wizard at that entry.
    const QStringList entries = map.split(QLatin1Char('|'));
    for (int k = 0; k < entries.size(); ++k) {
      const QStringList parts = entries[k].split(QLatin1Char(';'));
      const bool selected = parts.value(0) == QLatin1String("-1") || parts.value(0) == QLatin1String("1");
      if (selected && (parts.value(1).isEmpty() || parts.value(2).isEmpty())) {
        ShowMessage(Page(), QStringLiteral("please config table #") + number + QLatin1Char(' ') + item.SourceName +
                                QStringLiteral(" field #") + QString::number(k + 1) + QLatin1Char(' ') +
                                parts.value(1));
        FocusRow(grdTables, row, colFields);
        return false;
      }
    }
  }
  return true;
}

void TNToNItemMapController::EditFields(int row) {
  // The grid is saved first so the row's current destination is the one checked and used.
  SaveSessionOptions();
  if (row < 0 || row >= static_cast<int>(options_.Items.size()) || destColumn_ == nullptr)
    return;
  const TItemMapItem item = options_.Items[static_cast<size_t>(row)];
  if (item.DestName == QLatin1String(TNToNItemMapOptions::ToBeCreated)) {
    ShowMessage(Page(), QStringLiteral("You need choice a destination item before config fields."));
    return;
  }
  // The session's own options, pointed at this pair, edit its map; what
  // they held before comes back afterwards, the map is kept as text.
  TSourceOptions &source = source_.SourceOptions();
  // Restore puts back MapColumns and both selections on every way out, including exceptions and a
  // cancelled dialog; its members are initialised in declaration order, so source is bound before
  // the saved values are read from it.
  struct Restore {
    TSourceOptions &source;
    bool map = source.MapColumns;
    QStringList indexes = source.SelectedIndexes, names = source.SelectedNames;
    ~Restore() {
      source.MapColumns = map;
      source.SelectedIndexes = indexes;
      source.SelectedNames = names;
    }
  } restore{source};
  auto dest = std::make_unique<TTableDestOptions>();
  try {
    // Selecting the source item, configuring the destination table and preparing it all run in one
    // ServerWork with the context's locks; any failure is shown and no dialog opens.
    ServerWork(context_.Locks(), [&] {
      source_.SelectItemByName(item.SourceName);
      container_.ConfigureItem(*dest, item.DestName);
      dest->PrepareConvert();
    });
  } catch (const std::exception &e) {
    ShowError(Page(), QString::fromUtf8(e.what()));
    return;
  }
  const QString stored = destColumn_->FieldsMaps.Value(item.SourceName);
  // A stored map is loaded back into the source and destination options; without one, mapping
  // starts on with nothing selected and no fields.
  if (!stored.isEmpty()) {
    TFieldsMapStringTranslator::FromString(stored, source, *dest);
  } else {
    source.MapColumns = true;
    source.SelectedIndexes.clear();
    source.SelectedNames.clear();
    dest->ClearFields();
  }
  QDialog dialog(Page());
  Ui::TFieldsMapperDlg().setupUi(&dialog);
  dialog.setWindowTitle(QStringLiteral("Map Fields - ") + item.SourceName + QStringLiteral(" to ") + item.DestName);
  // A field map controller works on the borrowed source options and the temporary destination,
  // with the dialog as its page.
  TTableFieldMapController map(source, *dest);
  map.SetPage(&dialog);
  map.LoadTree();
  QObject::connect(FindControl<QDialogButtonBox>(&dialog, QStringLiteral("bbFields")), &QDialogButtonBox::accepted,
                   &dialog, [&] {
                     // OK closes the dialog only when the map passes ValidateTree.
                     if (map.ValidateTree())
                       dialog.accept();
                   });
  QObject::connect(FindControl<QDialogButtonBox>(&dialog, QStringLiteral("bbFields")), &QDialogButtonBox::rejected,
                   &dialog, &QDialog::reject);
  NameControlsForAccessibility(&dialog);
  if (dialog.exec() != QDialog::Accepted)
    return;
  map.SaveTree();
  // The map is stored as text under the source name; the destination options are discarded and
  // Restore then undoes the changes to the source options.
  destColumn_->FieldsMaps.SetValue(item.SourceName, TFieldsMapStringTranslator::ToString(source, *dest));
}

// --- Preview ---------------------------------------------------------------

void TGridPreviewController::InitUI() {
  // The preview grid is read-only; column 0 shows row numbers, the others the source columns.
  grdPreview = FindControl<QTableWidget>(Page(), QStringLiteral("grdPreview"));
  grdPreview->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grdPreview->verticalHeader()->hide();
}

void TGridPreviewController::LoadSessionOptions() {
  // Rows come before headers because FillRows clears the grid, headers included.
  FillRows();
  FillHeaders();
  HideColumns();
}

void TGridPreviewController::SourceChanged() { LoadSessionOptions(); }

void TGridPreviewController::FieldMapChanged() {
  // A field map change only relabels and hides columns; the sample rows stay as they are.
  FillHeaders();
  HideColumns();
}

void TGridPreviewController::Widen(int column, const QString &text) {
  // Columns at 201 or wider snap to 200; others grow to the average character width times the text
  // length plus 12, capped at 200, and never shrink: 10 characters at width 7 want 82.
  const int width = grdPreview->columnWidth(column);
  if (width >= 201) {
    grdPreview->setColumnWidth(column, 200);
    return;
  }
  const int wanted = QFontMetrics(grdPreview->font()).averageCharWidth() * static_cast<int>(text.size()) + 12;
  if (wanted > width)
    grdPreview->setColumnWidth(column, std::min(wanted, 200));
}

void TGridPreviewController::FillRows() {
  grdPreview->clear();
  grdPreview->setColumnCount(2);
  grdPreview->setRowCount(0);
  grdPreview->setColumnWidth(1, 64);
  const QStringList &origin = source_.OriginNames;
  // With no source columns, two empty columns are left.
  if (origin.isEmpty())
    return;
  grdPreview->setColumnCount(static_cast<int>(origin.size()) + 1);
  grdPreview->setHorizontalHeaderItem(0, new QTableWidgetItem(QString()));
  grdPreview->setColumnWidth(0, 28);
  const TSampleRecords &samples = source_.Samples;
  grdPreview->setRowCount(static_cast<int>(samples.size()));
  for (int r = 0; r < static_cast<int>(samples.size()); ++r) {
    grdPreview->setItem(r, 0, new QTableWidgetItem(QString::number(r + 1)));
    const auto &values = samples[static_cast<size_t>(r)];
    for (int c = 0; c < origin.size(); ++c) {
      // A sample row shorter than the column list shows empty cells for the missing values.
      const QString value = values.value(c);
      grdPreview->setItem(r, c + 1, new QTableWidgetItem(value));
      Widen(c + 1, value);
    }
  }
}

void TGridPreviewController::FillHeaders() {
  const QStringList &origin = source_.OriginNames;
  if (origin.isEmpty())
    return;
  const QStringList &fields = dest_.FieldNames;
  const QStringList &selected = source_.SelectedIndexes;
  // When there are as many fields as columns, a selected column takes the field at its selection
  // position and an unselected one the field at its own position; with fewer fields only selected
  // columns get one; with no fields the source names are shown.
  for (int c = 1; c <= origin.size(); ++c) {
    QString header;
    const int position = static_cast<int>(selected.indexOf(QString::number(c - 1)));
    if (fields.size() == origin.size())
      header = fields.value(position >= 0 ? position : c - 1);
    else if (!fields.isEmpty() && position >= 0)
      header = fields.value(position);
    if (fields.isEmpty())
      header = origin[c - 1];
    grdPreview->setHorizontalHeaderItem(c, new QTableWidgetItem(header));
    Widen(c, header);
  }
}

void TGridPreviewController::HideColumns() {
  const QStringList &selected = source_.SelectedIndexes;
  for (int c = 0; c < source_.OriginNames.size(); ++c)
    grdPreview->setColumnHidden(c + 1, !selected.isEmpty() && !selected.contains(QString::number(c)));
}

// --- Rows select and misc --------------------------------------------------

void TConvertRowsSelectController::InitUI() {
  QWidget *page = Page();
  cbbConvertRows = FindControl<QComboBox>(page, QStringLiteral("cbbConvertRows"));
  edtConvertRows = FindControl<QSpinBox>(page, QStringLiteral("edtConvertRows"));
  edtSkipRows = FindControl<QSpinBox>(page, QStringLiteral("edtSkipRows"));
  lblSkipRows = FindControl<QLabel>(page, QStringLiteral("lblSkipRows"));
  // Any entry after the first shows the count and skip boxes.
  QObject::connect(cbbConvertRows, &QComboBox::currentIndexChanged, page, [this](int index) { ShowPart(index > 0); });
  Reset();
}

void TConvertRowsSelectController::ShowPart(bool on) {
  edtConvertRows->setVisible(on);
  lblSkipRows->setVisible(on);
  edtSkipRows->setVisible(on);
}

void TConvertRowsSelectController::Reset() {
  cbbConvertRows->setCurrentIndex(0);
  ShowPart(false);
}

void TConvertRowsSelectController::LoadSessionOptions() {
  // The stored type is matched ignoring case; an unknown one leaves the combo as it is.
  const int at = cbbConvertRows->findText(options_.LoadRowsType, Qt::MatchFixedString);
  if (at >= 0)
    cbbConvertRows->setCurrentIndex(at);
  // The boxes also show when the options say only part is loaded, even with the combo on its first
  // entry.
  ShowPart(cbbConvertRows->currentIndex() > 0 || options_.LoadsPart());
  edtConvertRows->setValue(options_.LoadRows);
  edtSkipRows->setValue(options_.SkipRows);
}

void TConvertRowsSelectController::SaveSessionOptions() {
  options_.LoadRowsType = cbbConvertRows->currentText();
  // "All" saves 0 rows; the skip count is saved whatever the type.
  options_.LoadRows = options_.LoadRowsType == QLatin1String("All") ? 0 : edtConvertRows->value();
  options_.SkipRows = edtSkipRows->value();
}

QString TConvertMiscController::DefaultLogFile() {
  // One log file per day in the application data folder, named by the date as yyyyMMdd with
  // ".log".
  return ApplicationDataFolder() + QLatin1Char('/') + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) +
         QStringLiteral(".log");
}

void TConvertMiscController::InitUI() {
  QWidget *page = Page();
  edtErrorsToAllow = FindControl<QSpinBox>(page, QStringLiteral("edtErrorsToAllow"));
  edtLogFile = FindControl<QLineEdit>(page, QStringLiteral("edtLogFile"));
  QObject::connect(FindControl<QToolButton>(page, QStringLiteral("btnLogFile")), &QToolButton::clicked, page, [this] {
    const QString file = AskSaveFileName(Page(), QStringLiteral("Log File"), QStringLiteral("Log files (*.log)|*.log"),
                                         edtLogFile->text());
    if (!file.isEmpty())
      SetLogFile(file);
  });
  try {
    SetLogFile(DefaultLogFile());
  } catch (const std::exception &) {
    // No application folder: the user picks a log file.
    edtLogFile->clear();
  }
}

void TConvertMiscController::SetLogFile(const QString &name) {
  edtLogFile->setText(name);
  if (name.isEmpty())
    return;
  // Opened for appending, so a log already there keeps its lines.
  QFile file(name);
  // Opening the file for appending proves it can be written; a file made only for this test is
  // removed again, and an existing log keeps its lines.
  const bool existed = file.exists();
  if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
    file.close();
    if (!existed)
      file.remove();
    return;
  }
  // A file that cannot be opened is reported with the system's reason and the box is cleared, so
  // the user picks another.
  ShowMessage(Page(), QStringLiteral("Can not create log file \"") + name + QStringLiteral("\": ") +
                          file.errorString() + QStringLiteral(", please select another file."));
  edtLogFile->clear();
}

void TConvertMiscController::LoadSessionOptions() {
  edtErrorsToAllow->setValue(options_.ErrorsToAllow);
  // An empty stored log file keeps the daily default set in InitUI.
  if (!options_.LogFile.isEmpty())
    SetLogFile(options_.LogFile);
}

void TConvertMiscController::SaveSessionOptions() {
  options_.ErrorsToAllow = edtErrorsToAllow->value();
  options_.LogFile = edtLogFile->text();
}

} // namespace quorvane
