/*
 * Controllers for two mapping pages: one pairs a source's columns with destination table fields in
 * a grid, and the other pairs chosen source collections with destination tables. Each controller
 * finds its widgets in InitUI and rebuilds its rows on SourceChanged and DestChanged. It copies
 * grid state to and from the session options in LoadSessionOptions and SaveSessionOptions, and
 * checks the grid in Validate. The item map edits one pair's field map by pointing the session's
 * source options at that pair and running a TTableFieldMapController in a modal dialog. It stores
 * the result as text keyed by the source name, and the source options get back what they held
 * before.
 */
#include "ui/wizard/MappingPages.h"

#include "db/DBDictionary.h"
#include "db/DBObjectFactory.h"
#include "db/TableDestOptions.h"
#include "db/TableSetOptions.h"
#include "engine/ConvertOptions.h"
#include "engine/ItemMap.h"
#include "engine/TableStruct.h"
#include "mongo/source/MongoColumnDiscovery.h"
#include "mongo/source/MongoSourceOptions.h"
#include "session/ConvertSession.h"
#include "ui/dialogs/CreateTableDlg.h"
#include "ui/dialogs/Dialogs.h"
#include "ui/widgets/ChoiceDelegate.h"
#include "ui/widgets/GridCells.h"
#include "ui/widgets/UiPackage.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>

#include <memory>

#include "ui_FieldsMapperDlg.h"

namespace quorvane {

// Trims the name and turns '.', ':', '\' and '/' into '_', so " a.b/c " becomes "a_b_c"; Propose
// looks this up among the destination choices.
QString TTableFieldMapController::ProposedName(const QString &sourceName) {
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
  // The names share the width; the check boxes, date formats and NULLIF
  // texts take what they show, whole and on one line.
  FitColumns(grdFields, {colSource, colDest});
  // Both name columns edit through choice delegates, with the source name shown as the row's
  // label.
  grdFields->setEditTriggers(QAbstractItemView::AllEditTriggers);
  destChoices_ = new TChoiceDelegate(grdFields, colDest, false);
  destChoices_->SetRowNameColumn(colSource);
  formatChoices_ = new TChoiceDelegate(grdFields, colDateFormat, true);
  formatChoices_->SetRowNameColumn(colSource);
  // A destination field chosen proposes its date format.
  QObject::connect(grdFields, &QTableWidget::itemChanged, page, [this](QTableWidgetItem *item) {
    if (item->column() == colDest)
      ProposeDateFormat(item->row());
  });
  QObject::connect(cbMapColumns, &QCheckBox::toggled, page, [this] { ShowGrid(); });
  QObject::connect(btnSelectAll, &QPushButton::clicked, page, [this] { TickColumn(grdFields, true); });
  QObject::connect(btnSelectNone, &QPushButton::clicked, page, [this] { TickColumn(grdFields, false); });
  // Sets the first visibility of the grid and its buttons from the check box.
  ShowGrid();
}

void TTableFieldMapController::ShowGrid() {
  const bool on = cbMapColumns->isChecked();
  for (QWidget *control :
       {static_cast<QWidget *>(grdFields), static_cast<QWidget *>(btnSelectAll), static_cast<QWidget *>(btnSelectNone)})
    control->setVisible(on);
}

QString TTableFieldMapController::DestAt(int row) const {
  const QTableWidgetItem *item = grdFields->item(row, colDest);
  return item != nullptr ? item->text() : QString();
}

bool TTableFieldMapController::Included(int row) const { return IsChecked(grdFields, row, colInclude); }

// Rebuilds every row from the source's column names, each one included, with empty destination and
// date format and a NULLIF of "NULL".
void TTableFieldMapController::FillRows() {
  const QStringList names = source_.OriginNames;
  // Without the blocker, each setItem would fire itemChanged and start date-format proposals on
  // half-built rows.
  const QSignalBlocker quiet(grdFields);
  // Clearing to zero first drops the old items, so no earlier mapping survives the resize.
  grdFields->setRowCount(0);
  grdFields->setRowCount(static_cast<int>(names.size()));
  for (int row = 0; row < names.size(); ++row) {
    grdFields->setItem(row, colInclude, CheckItem(true));
    grdFields->setItem(row, colSource, TextItem(names[row]));
    // Only Mongo sources get a tooltip describing the discovered column.
    if (const auto *mongo = dynamic_cast<const TMongoSourceOptions *>(&source_))
      grdFields->item(row, colSource)->setToolTip(mongo->Discovery.Describe(names[row]));
    grdFields->setItem(row, colDest, TextItem(QString(), true));
    grdFields->setItem(row, colDateFormat, TextItem(QString(), true));
    grdFields->setItem(row, colNullIf, TextItem(QStringLiteral("NULL"), true));
  }
  // Runs last, after every row has its items, because it reads and edits each row's destination
  // and format cells.
  FillDestChoices();
}

void TTableFieldMapController::FillDestChoices() {
  const QStringList fields = dest_.DestColumns();
  // The date formats are offered only where the destination takes them.
  const TDateFormatMatcher &matcher = dest_.DateFormatMatcher();
  const QStringList formats = matcher.IsEnabled() ? matcher.FormatChoices() : QStringList();
  // The leading empty choice lets a row map to no field.
  destChoices_->SetChoices(QStringList{QString()} + fields);
  formatChoices_->SetChoices(QStringList{QString()} + formats);
  const QSignalBlocker quiet(grdFields);
  for (int row = 0; row < grdFields->rowCount(); ++row) {
    QTableWidgetItem *dest = grdFields->item(row, colDest);
    // A destination no longer among the table's fields is cleared rather than kept dangling.
    if (!fields.contains(dest->text()))
      dest->setText(QString());
    QTableWidgetItem *format = grdFields->item(row, colDateFormat);
    // Format cells become read-only when the destination offers no formats, and editable again
    // when it does.
    format->setFlags(formats.isEmpty() ? format->flags() & ~Qt::ItemIsEditable : format->flags() | Qt::ItemIsEditable);
  }
}

void TTableFieldMapController::ProposeDateFormat(int row) {
  QTableWidgetItem *format = grdFields->item(row, colDateFormat);
  const QString field = DestAt(row);
  // Nothing is proposed for an unmapped row or a row without a format cell.
  if (format == nullptr || field.isEmpty())
    return;
  format->setText(dest_.DateFormatMatcher().MatchFormat(field, row, source_.Samples));
}

void TTableFieldMapController::SampleChanged() {
  // Only rows that already show a format are re-proposed, so a format the user left blank stays
  // blank.
  for (int row = 0; row < grdFields->rowCount(); ++row)
    if (!grdFields->item(row, colDateFormat)->text().isEmpty())
      ProposeDateFormat(row);
}

// Fills only rows still without a destination, first by a name match and then by position. With 3
// source columns and 3 fields, an unmatched row 1 gets fields[1]. With 3 columns and 4 fields it
// stays empty.
void TTableFieldMapController::Propose() {
  const QStringList fields = dest_.DestColumns();
  const int rows = grdFields->rowCount();
  if (fields.isEmpty())
    return;
  for (int row = 0; row < rows; ++row) {
    if (!DestAt(row).isEmpty())
      continue;
    QString proposed = destChoices_->Choose(ProposedName(grdFields->item(row, colSource)->text()));
    if (proposed.isEmpty() && fields.size() == rows)
      proposed = fields[row];
    if (!proposed.isEmpty())
      grdFields->item(row, colDest)->setText(proposed); // proposes the date format too
  }
}

void TTableFieldMapController::SourceChanged() {
  FillRows();
  Propose();
}

void TTableFieldMapController::DestChanged() {
  // A changed column count forces fresh rows; otherwise the rows and their ticks are kept and only
  // the choices are refreshed, which blanks destinations the new table lacks.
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
  // Starts from fresh rows, so without a stored selection every column is included.
  FillRows();
  // A map with no column chosen yet starts with every column in.
  if (source_.MapColumns && !source_.SelectedIndexes.isEmpty()) {
    const QStringList &selected = source_.SelectedIndexes;
    // When there are fewer field names than rows, the fields are read by position in the
    // selection, as SaveSessionOptions writes them. With 5 rows, selection "0","3" and 2 fields,
    // row 3 is at position 1 and takes FieldNames[1].
    const bool bySelection = dest_.FieldNames.size() < grdFields->rowCount();
    for (int row = 0; row < grdFields->rowCount(); ++row) {
      const int position = static_cast<int>(selected.indexOf(QString::number(row)));
      grdFields->item(row, colInclude)->setCheckState(position >= 0 ? Qt::Checked : Qt::Unchecked);
      if (position < 0)
        continue;
      const int entry = bySelection ? position : row;
      if (entry >= dest_.FieldNames.size())
        continue;
      const QString field = dest_.FieldNames[entry];
      // A stored field the destination no longer has is shown empty.
      grdFields->item(row, colDest)->setText(destChoices_->Choices().contains(field) ? field : QString());
      grdFields->item(row, colDateFormat)->setText(dest_.DateFormats.Value(field));
      if (dest_.NullIfValues.Contains(field))
        grdFields->item(row, colNullIf)->setText(dest_.NullIfValues.Value(field));
    }
  }
  // Runs after the restore, so it only fills rows the session left unmapped.
  Propose();
}

void TTableFieldMapController::SaveSessionOptions() {
  source_.MapColumns = cbMapColumns->isChecked();
  // With the map switched off, the earlier selection and fields stay in the options untouched.
  if (!source_.MapColumns)
    return;
  source_.SelectedIndexes.clear();
  source_.SelectedNames.clear();
  dest_.ClearFields();
  // Writes one destination field per included row in row order, so the i-th field pairs with
  // SelectedIndexes[i].
  for (int row = 0; row < grdFields->rowCount(); ++row) {
    if (!Included(row))
      continue;
    source_.SelectedIndexes << QString::number(row);
    source_.SelectedNames << grdFields->item(row, colSource)->text();
    TDestField field;
    field.Name = DestAt(row);
    field.DateFormat = grdFields->item(row, colDateFormat)->text();
    field.NullIf = grdFields->item(row, colNullIf)->text();
    dest_.AddLoadedField(field);
  }
}

// The checks run in this order: something included, every included row mapped, no destination used
// twice, then the update key of a keyed load. The first failure shows a message and stops, and
// messages count rows from 1.
bool TTableFieldMapController::Validate() {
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
  // Each later row is compared with all rows before it, so a duplicate is reported at its second
  // use.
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
    // The update key must be one of the mapped destinations, compared without regard to case.
    const bool mapped = std::any_of(included.begin(), included.end(), [&](int row) {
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

// The item grid takes the same layout and tick buttons as the field grid; a click in the fields
// column opens that row's field map.
void TNToNItemMapController::InitUI() {
  QWidget *page = Page();
  grdTables = FindControl<QTableWidget>(page, QStringLiteral("grdTables"));
  grdTables->verticalHeader()->hide();
  FitColumns(grdTables, {colSource, colDest});
  grdTables->setEditTriggers(QAbstractItemView::AllEditTriggers);
  tableChoices_ = new TChoiceDelegate(grdTables, colDest, false);
  tableChoices_->SetRowNameColumn(colSource);
  QObject::connect(FindControl<QPushButton>(page, QStringLiteral("btnSelectAll")), &QPushButton::clicked, page,
                   [this] { TickColumn(grdTables, true); });
  QObject::connect(FindControl<QPushButton>(page, QStringLiteral("btnSelectNone")), &QPushButton::clicked, page,
                   [this] { TickColumn(grdTables, false); });
  QObject::connect(grdTables, &QTableWidget::cellClicked, page, [this](int row, int column) {
    if (column == colFields)
      EditFields(row);
  });
}

// Reads the schema's tables through the connection and rebuilds the rows against them.
void TNToNItemMapController::DestChanged() {
  TDBObjectFactory *db = context_.DB;
  const QString schema = container_.Schema;
  QStringList tables;
  ServerWork({&db->GetConnection()}, [&] { tables = db->GetDictionary().GetTables(schema); });
  tables_ = tables;
  // Copies the grid's ticks and destinations into the items before FillRows rebuilds the grid from
  // them.
  SaveSessionOptions();
  FillRows();
}

// Rebuilds the items in the order of the chosen names, so names no longer chosen are dropped.
void TNToNItemMapController::SourceChanged() {
  const QStringList chosen = source_.Choice().Items();
  TItemMapItems items;
  for (const QString &name : chosen) {
    auto kept = std::find_if(options_.Items.begin(), options_.Items.end(),
                             [&](const TItemMapItem &item) { return item.SourceName == name; });
    // An item already present keeps its tick and destination.
    if (kept != options_.Items.end()) {
      items.push_back(*kept);
      continue;
    }
    TItemMapItem item;
    item.SourceName = name;
    item.DestName = QLatin1String(TNToNItemMapOptions::ToBeCreated);
    // A new item defaults to the to-be-created entry unless a table has the same name without
    // regard to case; when several match, the last one wins.
    for (const QString &table : tables_)
      if (table.compare(name, Qt::CaseInsensitive) == 0)
        item.DestName = table;
    items.push_back(item);
  }
  options_.Items = items;
  FillRows();
}

void TNToNItemMapController::FillRows() {
  // The to-be-created entry always leads the list of existing tables.
  tableChoices_->SetChoices(QStringList{QLatin1String(TNToNItemMapOptions::ToBeCreated)} + tables_);
  grdTables->setRowCount(0);
  grdTables->setRowCount(static_cast<int>(options_.Items.size()));
  for (int row = 0; row < grdTables->rowCount(); ++row) {
    const TItemMapItem &item = options_.Items[static_cast<size_t>(row)];
    grdTables->setItem(row, colInclude, CheckItem(item.Checked));
    grdTables->setItem(row, colSource, TextItem(item.SourceName));
    grdTables->setItem(row, colDest, TextItem(tableChoices_->Choose(item.DestName), true));
    grdTables->setItem(row, colFields, TextItem(QStringLiteral("Map Fields...")));
  }
}

// Reloads only the table list; the items come from the session as they are.
void TNToNItemMapController::LoadSessionOptions() {
  TDBObjectFactory *db = context_.DB;
  const QString schema = container_.Schema;
  ServerWork({&db->GetConnection()}, [&] { tables_ = db->GetDictionary().GetTables(schema); });
  FillRows();
}

void TNToNItemMapController::SaveSessionOptions() {
  // Stops at the shorter of the grid and the item list.
  for (int row = 0; row < grdTables->rowCount() && row < static_cast<int>(options_.Items.size()); ++row) {
    TItemMapItem &item = options_.Items[static_cast<size_t>(row)];
    item.Checked = IsChecked(grdTables, row);
    item.DestName = grdTables->item(row, colDest)->text();
  }
}

bool TNToNItemMapController::Validate() {
  // Validates what the grid shows, not what was last saved.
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
    // New tables and destinations of another kind have no stored field map to check.
    if (item.DestName == QLatin1String(TNToNItemMapOptions::ToBeCreated) || destColumn_ == nullptr)
      continue;
    // An existing table without a map of its own maps its columns by name
    // when the session runs; a stored map must name both sides.
    const QString map = destColumn_->FieldsMaps.Value(item.SourceName);
    if (map.isEmpty())
      continue;
    // The stored map is entries split by '|', each split by ';'. An entry whose first part is "-1"
    // or "1" must have non-empty second and third parts. In "1;a;b|0;c;" only the first entry is
    // checked, and it passes.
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
  // Saves the grid first so the row's current destination is used.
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
  // Its destructor puts the source options back on every return, including an error or a cancelled
  // dialog.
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
    // Points the session's source at this collection and configures a separate table destination
    // for the chosen table. A failure is shown and nothing is stored.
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
  // A stored map fills both sides; otherwise the editor starts with mapping on and no column or
  // field chosen.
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
  TTableFieldMapController map(source, *dest);
  map.SetPage(&dialog);
  map.LoadTree();
  // The dialog is accepted only when the map's own check passes, so an invalid map keeps it open.
  QObject::connect(FindControl<QDialogButtonBox>(&dialog, QStringLiteral("bbFields")), &QDialogButtonBox::accepted,
                   &dialog, [&] {
                     if (map.ValidateTree())
                       dialog.accept();
                   });
  QObject::connect(FindControl<QDialogButtonBox>(&dialog, QStringLiteral("bbFields")), &QDialogButtonBox::rejected,
                   &dialog, &QDialog::reject);
  NameControlsForAccessibility(&dialog);
  // A cancelled dialog leaves the stored map as it was.
  if (dialog.exec() != QDialog::Accepted)
    return;
  map.SaveTree();
  // The edited source and destination are turned back into text under the collection's name before
  // Restore puts back the source options.
  destColumn_->FieldsMaps.SetValue(item.SourceName, TFieldsMapStringTranslator::ToString(source, *dest));
}

} // namespace quorvane
