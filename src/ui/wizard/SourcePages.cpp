/*
 * Controllers for the source pages of a conversion from a MongoDB database: one collection, one
 * query, or a set of collections ticked in a grid. The collection and query pages read, inside
 * ServerWork, a preview of up to SampleSize documents and a column discovery over a configured
 * sample. They show both, and keep the discovery so SaveSessionOptions can pass it to the options.
 * The set page lists collection names from the server on each load and saves the ticked ones.
 * Validate refuses an empty collection name, a query not yet run, or an empty choice.
 */
#include "ui/wizard/SourcePages.h"

#include "app/ConfigIni.h"
#include "db/DBDictionary.h"
#include "db/TableDestOptions.h"
#include "engine/ConvertOptions.h"
#include "engine/ItemMap.h"
#include "mongo/source/MongoColumnDiscovery.h"
#include "mongo/source/MongoConnection.h"
#include "mongo/source/MongoDictionary.h"
#include "mongo/source/MongoShellCalls.h"
#include "mongo/source/MongoSourceOptions.h"
#include "session/ConvertSession.h"
#include "ui/dialogs/CreateTableDlg.h"
#include "ui/dialogs/Dialogs.h"
#include "ui/widgets/GridCells.h"
#include "ui/widgets/UiPackage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

namespace quorvane {

namespace {

constexpr int PreviewRows = TSourceOptions::SampleSize;

QString RowsText(int documents) {
  // A full preview reads "First N Records" since more may exist; fewer documents show their exact
  // count.
  return documents == PreviewRows ? QStringLiteral("First %1 Records").arg(PreviewRows)
                                  : QString::number(documents) + QStringLiteral(" Records");
}

// The columns a larger sample found, with how often each is there and what
// it holds.
void ShowDiscovery(QTableWidget *grid, const TColumnDiscovery &discovery) {
  // The count goes to 0 first so no old items carry over into the new rows.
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
  // The tooltip gives the sample size and whether it was drawn at random.
  grid->setToolTip(QStringLiteral("Columns of %1 documents%2")
                       .arg(discovery.Documents)
                       .arg(discovery.Sampled ? QStringLiteral(" taken at random") : QString()));
}

void PrepareDiscoveryGrid(QTableWidget *grid) {
  grid->verticalHeader()->hide();
  grid->horizontalHeader()->setStretchLastSection(true);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

} // namespace

void TMongoCollectionSourceController::InitUI() {
  QWidget *page = Page();
  cbbSourceCollection = FindControl<QComboBox>(page, QStringLiteral("cbbSourceCollection"));
  chkIncludeMongoID = FindControl<QCheckBox>(page, QStringLiteral("chkIncludeMongoID"));
  lblRows = FindControl<QLabel>(page, QStringLiteral("lblRows"));
  memJson = FindControl<QPlainTextEdit>(page, QStringLiteral("memJson"));
  grdColumns = FindControl<QTableWidget>(page, QStringLiteral("grdColumns"));
  PrepareDiscoveryGrid(grdColumns);
  View.RegisterEvent(cbbSourceCollection);
  // Fires on a user choice, not on setCurrentText, so LoadSessionOptions calls Preview itself;
  // server errors are shown rather than left to escape the slot.
  QObject::connect(cbbSourceCollection, &QComboBox::textActivated, page, [this] {
    try {
      Preview();
    } catch (const std::exception &e) {
      ShowError(Page(), QString::fromUtf8(e.what()));
    }
  });
}

void TMongoCollectionSourceController::LoadSessionOptions() {
  // Collection names are fetched only on the first load; later loads reuse the list.
  if (cbbSourceCollection->count() == 0) {
    QStringList names;
    TMongoConnection *mongo = context_.Mongo;
    ServerWork({mongo}, [&] { names = ListCollectionNames(mongo->Wire()); });
    cbbSourceCollection->addItems(names);
  }
  const QString stored = options_.SourceCollection.trimmed();
  chkIncludeMongoID->setChecked(options_.IncludeMongoID);
  // No stored name leaves the combo empty and skips the preview.
  if (stored.isEmpty()) {
    cbbSourceCollection->setCurrentIndex(-1);
    return;
  }
  cbbSourceCollection->setCurrentText(stored);
  // A stored name missing from the list stays as typed text with a message; only a listed name is
  // previewed.
  if (cbbSourceCollection->findText(stored) < 0)
    ShowMessage(Page(), QStringLiteral("Source Collection: \"") + stored + QStringLiteral("\" not exists."));
  else
    Preview();
}

void TMongoCollectionSourceController::SaveSessionOptions() {
  options_.SetSourceCollection(cbbSourceCollection->currentText().trimmed());
  options_.IncludeMongoID = chkIncludeMongoID->isChecked();
  // The discovery of the last preview goes with the options; it stays default-constructed if no
  // preview ran.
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
  // A shell-style find limited to PreviewRows, e.g. db.orders.find().limit(N).
  const QString query = QStringLiteral("db.") + collection + QStringLiteral(".find().limit(%1)").arg(PreviewRows);
  // Widget and config values are read before the server work, so the lambda uses only these copies
  // and the connection.
  const bool withId = chkIncludeMongoID->isChecked();
  const int sample = ConfigIni().ColumnSample;
  TColumnDiscovery discovery;
  ServerWork({mongo}, [&] {
    documents = RunQueryToLines(mongo->Wire(), query, lines, 0);
    discovery = DiscoverColumns(*mongo, collection, false, withId, sample);
  });
  // Results reach the page only after both calls return; an exception leaves the old preview and
  // discovery in place.
  memJson->setPlainText(lines.join(QLatin1Char('\n')));
  lblRows->setText(RowsText(documents));
  discovery_ = discovery;
  ShowDiscovery(grdColumns, discovery_);
}

void TMongoQuerySourceController::InitUI() {
  QWidget *page = Page();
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
  // A non-empty data box means the current text was run, since any edit clears it; an empty result
  // counts too because it shows "Empty".
  if (!memData->toPlainText().isEmpty())
    return true;
  ShowMessage(Page(), QStringLiteral("Please Run Query."));
  return false;
}

void TMongoQuerySourceController::ShowData() {
  const QString query = edtQuery->toPlainText();
  // A blank query gets a message and focus, with no server call.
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
      documents = RunQueryToLines(mongo->Wire(), query, lines, PreviewRows);
      // discovery_ changes only once DiscoverColumns returns, so a failing query leaves the last
      // discovery.
      discovery_ = DiscoverColumns(*mongo, query, true, false, sample);
    });
  } catch (const std::exception &e) {
    // On failure the data box is left as it was, so Validate still refuses a query that never ran.
    ShowError(Page(), QString::fromUtf8(e.what()));
    return;
  }
  // An empty result writes "Empty" so Validate accepts it.
  memData->setPlainText(lines.isEmpty() ? QStringLiteral("Empty") : lines.join(QLatin1Char('\n')));
  lblRows->setText(RowsText(documents));
  ShowDiscovery(grdColumns, discovery_);
}

void TMongoCollectionsChoiceController::InitUI() {
  QWidget *page = Page();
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
  // Names are fetched from the server on every load.
  ServerWork({mongo}, [&] { names = ListCollectionNames(mongo->Wire()); });
  const QStringList stored = options_.Choice().Items();
  grdCollectionList->setRowCount(0);
  grdCollectionList->setRowCount(static_cast<int>(names.size()));
  for (int row = 0; row < names.size(); ++row) {
    // With no stored choice every collection starts ticked; otherwise only stored names, and
    // stored names no longer listed are dropped at the next save.
    grdCollectionList->setItem(row, 0, CheckItem(stored.isEmpty() || stored.contains(names[row])));
    grdCollectionList->setItem(row, 1, TextItem(names[row]));
  }
}

void TMongoCollectionsChoiceController::SaveSessionOptions() {
  QStringList chosen;
  for (int row = 0; row < grdCollectionList->rowCount(); ++row)
    if (IsChecked(grdCollectionList, row))
      chosen << grdCollectionList->item(row, 1)->text();
  // A reference dynamic_cast throws std::bad_cast if the choice is of another kind.
  auto &choice = dynamic_cast<TMongoCollectionsChoiceOptions &>(options_.Choice());
  choice.ItemsOptions.SetItems(chosen);
}

bool TMongoCollectionsChoiceController::Validate() {
  // Reads the options, not the grid, so ticks count only after SaveSessionOptions or
  // TakeChosenItems has run.
  if (options_.Choice().Count() > 0)
    return true;
  ShowMessage(Page(), QStringLiteral("Please select items."));
  grdCollectionList->setFocus();
  return false;
}

} // namespace quorvane
