/*
 * Lets the user design a table in two grids, one for columns and one for indexes, then builds its
 * DDL through a TTableCreator and runs it on the server. TCreateTableCommand makes the dialect's
 * creator, gives it the factory's SQL executor, attaches it to the dialog and routes server work
 * through the connection. Prepare fills the schema list. ShowForFields then fills an editable
 * dialog from "name=type" lines, while ShowForTableInfo shows an existing table read-only. On OK
 * the grids are validated and read into a TTableInfo, which is lent to the creator only while it
 * builds. The outcome and the statement then appear in a TSqlMessageForm.
 */
#include "ui/dialogs/CreateTableDlg.h"

#include "db/DBDictionary.h"
#include "db/DBObjectFactory.h"
#include "db/TableCreator.h"
#include "db/TableInfo.h"
#include "engine/ItemMap.h"
#include "ui/dialogs/Dialogs.h"
#include "ui/widgets/ChoiceDelegate.h"
#include "ui/widgets/UiPackage.h"
#include "ui/wizard/WizardFramework.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>

#include "ui_CreateTableDlg.h"
#include "ui_SqlMessageForm.h"

namespace quorvane {

namespace {

// First entry of the type-mode combo; ApplyTypeMode treats index 0 (or -1 on an empty combo) as
// "restore the detected types".
const QString AutoDetect = QStringLiteral("Auto Detect");

// A check box cell; one that only shows its state cannot be toggled.
QTableWidgetItem *CheckItem(bool checked, bool viewOnly) {
  // Enabled and selectable always; user-checkable only when editable, so a view-only box still
  // shows its state.
  auto *item = new QTableWidgetItem;
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | (viewOnly ? Qt::NoItemFlags : Qt::ItemIsUserCheckable));
  item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
  return item;
}

// Only cells holding a check state are touched, so text cells keep their flags; this updates rows
// that already exist when the view-only mode changes.
void LockChecks(QTableWidget &grid, bool viewOnly) {
  for (int row = 0; row < grid.rowCount(); ++row)
    for (int column = 0; column < grid.columnCount(); ++column)
      if (QTableWidgetItem *item = grid.item(row, column); item != nullptr && item->data(Qt::CheckStateRole).isValid())
        item->setFlags(viewOnly ? item->flags() & ~Qt::ItemIsUserCheckable : item->flags() | Qt::ItemIsUserCheckable);
}

} // namespace

// --- Sql Message -------------------------------------------------------------

TSqlMessageForm::TSqlMessageForm(QWidget *parent) : QDialog(parent) {
  // The generated Ui object is temporary; controls are reached later by object name through
  // FindControl.
  Ui::TSqlMessageForm().setupUi(this);
  connect(FindControl<QPushButton>(this, QStringLiteral("btnClose")), &QPushButton::clicked, this, &QDialog::accept);
  NameControlsForAccessibility(this);
}

void TSqlMessageForm::SetMessage(const QString &text, bool isError) {
  // Errors get the colour "red"; other messages pass an empty colour.
  SetStatus(FindControl<QLabel>(this, QStringLiteral("txtMessage")), text, isError ? QStringLiteral("red") : QString());
}

void TSqlMessageForm::SetSql(const QString &text) {
  FindControl<QPlainTextEdit>(this, QStringLiteral("edtSql"))->setPlainText(text);
}

// --- Create Table ------------------------------------------------------------

TCreateTableDlg::TCreateTableDlg(QWidget *parent) : QDialog(parent) {
  Ui::TCreateTableDlg().setupUi(this);
  cbbSchema = FindControl<QComboBox>(this, QStringLiteral("cbbSchema"));
  cbbFieldTypeMode = FindControl<QComboBox>(this, QStringLiteral("cbbFieldTypeMode"));
  edtTableName = FindControl<QLineEdit>(this, QStringLiteral("edtTableName"));
  pcTable = FindControl<QTabWidget>(this, QStringLiteral("pcTable"));
  grdColumns = FindControl<QTableWidget>(this, QStringLiteral("grdColumns"));
  grdIndexes = FindControl<QTableWidget>(this, QStringLiteral("grdIndexes"));
  // The DataType column is edited through a choice delegate whose list SetCreator fills from the
  // creator's TypeList.
  typeChoices_ = new TChoiceDelegate(grdColumns, DataType, true);
  typeChoices_->SetRowNameColumn(FieldName);
  // Index column 2 offers only the two kinds; ReadTableInfo writes anything other than "UNIQUE" as
  // "NON_UNIQUE".
  kindChoices_ = new TChoiceDelegate(grdIndexes, 2, false);
  kindChoices_->SetChoices({QStringLiteral("UNIQUE"), QStringLiteral("NON_UNIQUE")});
  synSql = FindControl<QPlainTextEdit>(this, QStringLiteral("synSql"));
  btnChangeView = FindControl<QToolButton>(this, QStringLiteral("btnChangeView"));
  // The dialog opens on the form view; the face button below toggles by testing this panel's
  // visibility.
  FindControl<QWidget>(this, QStringLiteral("pnlSql"))->hide();
  for (QTableWidget *grid : {grdColumns, grdIndexes}) {
    grid->verticalHeader()->hide();
    grid->horizontalHeader()->setStretchLastSection(true);
  }
  grdColumns->setColumnWidth(FieldName, 160);
  grdColumns->setColumnWidth(DataType, 140);
  grdColumns->setColumnWidth(DefaultValue, 140);
  for (int column : {NotNull, PrimaryKey, AutoInc})
    grdColumns->setColumnWidth(column, 90);

  auto *menu = new QMenu(btnChangeView);
  menu->setObjectName(QStringLiteral("pmChangeView"));
  QAction *viewSql = menu->addAction(QStringLiteral("View SQL"));
  viewSql->setObjectName(QStringLiteral("pmiViewSQL"));
  QAction *viewForm = menu->addAction(QStringLiteral("View Form"));
  viewForm->setObjectName(QStringLiteral("pmiViewForm"));
  btnChangeView->setMenu(menu);
  connect(viewSql, &QAction::triggered, this, [this] { ShowView(true); });
  connect(viewForm, &QAction::triggered, this, [this] { ShowView(false); });
  // The face switches to the other view.
  connect(btnChangeView, &QToolButton::clicked, this,
          [this] { ShowView(!FindControl<QWidget>(this, QStringLiteral("pnlSql"))->isVisible()); });

  // activated fires only on a user choice, so the programmatic reset in ShowColumns does not
  // rewrite the types.
  connect(cbbFieldTypeMode, &QComboBox::activated, this, [this] { ApplyTypeMode(); });
  // AddColumnRow and ShowTableInfo block this grid's signals, so the rule runs only on user edits
  // and loaded keys on nullable columns are kept; checking a key does not tick NotNull.
  connect(grdColumns, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
    // A column that may be null can be neither key nor identity.
    if (item->column() == NotNull && item->checkState() == Qt::Unchecked)
      for (int column : {PrimaryKey, AutoInc})
        if (QTableWidgetItem *other = grdColumns->item(item->row(), column))
          other->setCheckState(Qt::Unchecked);
  });
  connect(FindControl<QToolButton>(this, QStringLiteral("btnInsertColumn")), &QToolButton::clicked, this,
          [this] { InsertRow(grdColumns); });
  connect(FindControl<QToolButton>(this, QStringLiteral("btnDeleteColumn")), &QToolButton::clicked, this,
          [this] { DeleteRow(grdColumns, QStringLiteral("Please select the COLUMN you want to delete.")); });
  connect(FindControl<QToolButton>(this, QStringLiteral("btnInsertIndex")), &QToolButton::clicked, this,
          [this] { InsertRow(grdIndexes); });
  connect(FindControl<QToolButton>(this, QStringLiteral("btnDeleteIndex")), &QToolButton::clicked, this,
          [this] { DeleteRow(grdIndexes, QStringLiteral("Please select the INDEX you want to delete.")); });
  connect(FindControl<QPushButton>(this, QStringLiteral("OKBtn")), &QPushButton::clicked, this, [this] { Ok(); });
  connect(FindControl<QPushButton>(this, QStringLiteral("CancelBtn")), &QPushButton::clicked, this, [this] {
    result_ = false;
    reject();
  });
  NameControlsForAccessibility(this);
}

TCreateTableDlg::~TCreateTableDlg() = default;

// Rows added after this call take viewOnly_ through CheckItem; LockChecks covers rows already
// present. Cancel is hidden because Ok only accepts in view-only mode.
void TCreateTableDlg::SetViewOnly(bool viewOnly) {
  viewOnly_ = viewOnly;
  for (const char *name : {"btnInsertColumn", "btnDeleteColumn", "btnInsertIndex", "btnDeleteIndex"})
    FindControl<QToolButton>(this, QLatin1String(name))->setVisible(!viewOnly);
  const auto triggers = viewOnly ? QAbstractItemView::NoEditTriggers : QAbstractItemView::AllEditTriggers;
  grdColumns->setEditTriggers(triggers);
  grdIndexes->setEditTriggers(triggers);
  edtTableName->setReadOnly(viewOnly);
  LockChecks(*grdColumns, viewOnly);
  LockChecks(*grdIndexes, viewOnly);
  cbbSchema->setEnabled(!viewOnly);
  cbbFieldTypeMode->setEnabled(!viewOnly);
  FindControl<QPushButton>(this, QStringLiteral("CancelBtn"))->setVisible(!viewOnly);
  setWindowTitle(viewOnly ? QStringLiteral("Table Structure") : QStringLiteral("Create Table"));
}

// Hides the columns and the index tab that the dialect cannot express. AutoDetect is re-added
// first so index 0 keeps meaning detection. Most later methods dereference creator_ unchecked, so
// this must come first.
void TCreateTableDlg::SetCreator(TTableCreator *creator) {
  creator_ = creator;
  grdColumns->setColumnHidden(AutoInc, !creator->SupportsAutoIncrement());
  grdColumns->setColumnHidden(DefaultValue, !creator->SupportsDefault());
  grdColumns->setColumnHidden(NotNull, !creator->SupportsNotNull());
  pcTable->setTabVisible(pcTable->indexOf(FindControl<QWidget>(this, QStringLiteral("tsIndexes"))),
                         creator->SupportsIndexes());
  typeChoices_->SetChoices(creator->TypeList());
  cbbFieldTypeMode->clear();
  cbbFieldTypeMode->addItem(AutoDetect);
  cbbFieldTypeMode->addItems(creator->TypeModes());
}

// An empty list hides the schema label and combo, and ReadTableInfo then reads an empty schema.
void TCreateTableDlg::SetSchemas(const QStringList &schemas, const QString &selected) {
  const bool visible = !schemas.isEmpty();
  FindControl<QLabel>(this, QStringLiteral("lblSchema"))->setVisible(visible);
  cbbSchema->setVisible(visible);
  cbbSchema->clear();
  cbbSchema->addItems(schemas);
  SelectSchema(selected);
}

// findText gives -1 for an unknown schema, leaving nothing selected.
void TCreateTableDlg::SelectSchema(const QString &schema) { cbbSchema->setCurrentIndex(cbbSchema->findText(schema)); }

void TCreateTableDlg::SetTableName(const QString &name) {
  edtTableName->setText(creator_ != nullptr ? creator_->CleanTableName(name) : name);
}

QString TCreateTableDlg::GetTableName() const { return edtTableName->text().trimmed(); }

// Detected types are reset too, so Auto Detect reflects only the columns shown now.
void TCreateTableDlg::ClearGrids() {
  grdColumns->setRowCount(0);
  grdIndexes->setRowCount(0);
  detectedTypes_ = TNameValues();
}

// Signals are blocked so the NotNull handler ignores construction. Every cell gets an item, so
// later item(row, column) calls in ShowTableInfo and ApplyTypeMode find one.
int TCreateTableDlg::AddColumnRow(int row, const QString &name, const QString &type) {
  const QSignalBlocker quiet(grdColumns);
  grdColumns->insertRow(row);
  grdColumns->setItem(row, FieldName, new QTableWidgetItem(name));
  grdColumns->setItem(row, DataType, new QTableWidgetItem(type));
  grdColumns->setItem(row, DefaultValue, new QTableWidgetItem);
  for (int column : {NotNull, PrimaryKey, AutoInc})
    grdColumns->setItem(row, column, CheckItem(false, viewOnly_));
  return row;
}

// No blocker is needed here because nothing is connected to grdIndexes' itemChanged.
int TCreateTableDlg::AddIndexRow(int row, const QString &name, const QString &columns, const QString &kind) {
  grdIndexes->insertRow(row);
  grdIndexes->setItem(row, 0, new QTableWidgetItem(name));
  grdIndexes->setItem(row, 1, new QTableWidgetItem(columns));
  grdIndexes->setItem(row, 2, new QTableWidgetItem(kindChoices_->Choose(kind)));
  return row;
}

void TCreateTableDlg::ShowColumns(const QStringList &names, const QStringList &types) {
  // Names are cleaned by the creator and limited to its maximum field length; columns[i] is then
  // paired with types[i] by position.
  const QStringList columns = UniqueColumnNames(
      names, [this](const QString &name) { return creator_->CleanFieldName(name); }, creator_->MaxFieldNameLength());
  for (qsizetype i = 0; i < columns.size(); ++i) {
    // An empty detected type falls back to the creator's default, e.g. "price=" or "price" both
    // get DefaultColumnType().
    const QString type = types[i].isEmpty() ? creator_->DefaultColumnType() : types[i];
    const int row = AddColumnRow(grdColumns->rowCount(), columns[i], type);
    // Recorded under the cleaned name so ApplyTypeMode can restore it when the user returns to
    // Auto Detect.
    detectedTypes_.SetValue(columns[i], type);
    // Notes are keyed by the cleaned column name and shown as a tooltip on the type cell.
    if (const QString note = typeNotes_.Value(columns[i]); !note.isEmpty())
      grdColumns->item(row, DataType)->setToolTip(note);
  }
  cbbFieldTypeMode->setCurrentIndex(0);
}

// Each line splits at its first '=': "age=INTEGER" gives name "age" and type "INTEGER", "note"
// gives an empty type, and "a=b=c" gives name "a" with type "b=c".
void TCreateTableDlg::ShowFieldList() {
  ClearGrids();
  if (fieldList_.isEmpty())
    return;
  QStringList names, types;
  for (const QString &line : fieldList_) {
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    names << (equals < 0 ? line : line.left(equals));
    types << (equals < 0 ? QString() : line.mid(equals + 1));
  }
  ShowColumns(names, types);
  pcTable->setCurrentIndex(1);
  pcTable->setCurrentIndex(0);
}

// ShowColumns adds one row per field in order, so row r describes info.FieldNames[r]; the raw
// name, not the cleaned one shown, is used to look up defaults and flags.
void TCreateTableDlg::ShowTableInfo(const TTableInfo &info) {
  SelectSchema(info.Schema);
  SetTableName(info.TableName);
  ClearGrids();
  QStringList types;
  for (const QString &field : info.FieldNames)
    types << info.FieldTypes.Value(field);
  ShowColumns(info.FieldNames, types);
  // Blocked so the NotNull handler does not clear key or identity ticks while loaded flags are
  // applied one by one.
  const QSignalBlocker quiet(grdColumns);
  for (int row = 0; row < grdColumns->rowCount(); ++row) {
    const QString &field = info.FieldNames[row];
    grdColumns->item(row, DefaultValue)->setText(info.DefaultValues.Value(field));
    grdColumns->item(row, NotNull)->setCheckState(info.IsNotNull(field) ? Qt::Checked : Qt::Unchecked);
    grdColumns->item(row, PrimaryKey)->setCheckState(info.IsPrimaryKey(field) ? Qt::Checked : Qt::Unchecked);
    grdColumns->item(row, AutoInc)->setCheckState(info.IsIdentity(field) ? Qt::Checked : Qt::Unchecked);
  }
  for (const QString &index : info.IndexColumns.Names())
    AddIndexRow(grdIndexes->rowCount(), index, creator_->AdjustName(info.IndexColumns.Value(index)),
                info.IndexKinds.Value(index));
  pcTable->setCurrentIndex(1);
  pcTable->setCurrentIndex(0);
}

// Auto Detect looks each row's type up under its current field name, so a renamed row no longer
// finds the type detected for its old name; any other mode writes its own text into every row.
void TCreateTableDlg::ApplyTypeMode() {
  const bool detect = cbbFieldTypeMode->currentIndex() <= 0;
  for (int row = 0; row < grdColumns->rowCount(); ++row)
    grdColumns->item(row, DataType)
        ->setText(detect ? detectedTypes_.Value(Text(grdColumns, row, FieldName)) : cbbFieldTypeMode->currentText());
}

bool TCreateTableDlg::Checked(const QTableWidget *grid, int row, int column) {
  const QTableWidgetItem *item = grid->item(row, column);
  return item != nullptr && item->checkState() == Qt::Checked;
}

// Trimmed, and empty for a missing cell; both validation and ReadTableInfo rely on this.
QString TCreateTableDlg::Text(const QTableWidget *grid, int row, int column) {
  const QTableWidgetItem *item = grid->item(row, column);
  return item != nullptr ? item->text().trimmed() : QString();
}

// Appends to info's lists rather than replacing them, so each caller passes a fresh TTableInfo.
// Flags are written as the strings "-1" for on and "0" for off.
void TCreateTableDlg::ReadTableInfo(TTableInfo &info) const {
  const auto flag = [](bool on) { return on ? QStringLiteral("-1") : QStringLiteral("0"); };
  info.Schema = cbbSchema->currentText(); // empty where there are no schemas
  info.TableName = GetTableName();
  for (int row = 0; row < grdColumns->rowCount(); ++row) {
    const QString name = Text(grdColumns, row, FieldName);
    info.FieldNames << name;
    info.FieldTypes.SetValue(name, Text(grdColumns, row, DataType));
    info.NotNullFlags.SetValue(name, flag(Checked(grdColumns, row, NotNull)));
    info.PrimaryKeyFlags.SetValue(name, flag(Checked(grdColumns, row, PrimaryKey)));
    info.IdentityFlags.SetValue(name, flag(Checked(grdColumns, row, AutoInc)));
    info.DefaultValues.SetValue(name, Text(grdColumns, row, DefaultValue));
  }
  for (int row = 0; row < grdIndexes->rowCount(); ++row) {
    const QString name = Text(grdIndexes, row, 0);
    info.IndexColumns.SetValue(name, Text(grdIndexes, row, 1));
    info.IndexKinds.SetValue(name, Text(grdIndexes, row, 2) == QLatin1String("UNIQUE") ? QStringLiteral("UNIQUE")
                                                                                       : QStringLiteral("NON_UNIQUE"));
  }
}

// Row -1 is used when the grid has no rows, so focus moves to the grid but nothing is scrolled.
void TCreateTableDlg::Fail(QWidget *page, QTableWidget *grid, int row, int column, const QString &message) {
  if (page != nullptr)
    pcTable->setCurrentWidget(page);
  if (grid != nullptr) {
    grid->setFocus();
    grid->setCurrentCell(row, column);
    if (row >= 0)
      grid->scrollToItem(grid->item(row, 0));
  }
  ShowMessage(this, message);
}

// Checks run in a fixed order and stop at the first failure: table name, then the dialect's name
// rule, then at least one column, then per column row its name, dialect rule, type, key-able type
// and duplicates, then the same for indexes. column picks the cell that gets focus.
bool TCreateTableDlg::ValidateInput() {
  const QString table = GetTableName();
  if (table.isEmpty()) {
    edtTableName->setFocus();
    ShowMessage(this, QStringLiteral("Please input Table Name"));
    return false;
  }
  if (const QString message = creator_->CheckTableName(table); !message.isEmpty()) {
    edtTableName->setFocus();
    ShowMessage(this, message);
    return false;
  }
  QWidget *columnsPage = FindControl<QWidget>(this, QStringLiteral("tsColumns"));
  if (grdColumns->rowCount() == 0) {
    Fail(columnsPage, grdColumns, -1, 0, QStringLiteral("No Field, Please add"));
    return false;
  }
  const QString rowText = QStringLiteral("Row: ");
  for (int row = 0; row < grdColumns->rowCount(); ++row) {
    const QString n = QString::number(row + 1);
    const QString name = Text(grdColumns, row, FieldName);
    const QString type = Text(grdColumns, row, DataType);
    QString message;
    int column = FieldName;
    if (name.isEmpty())
      message = QStringLiteral("Please input Field Name, ") + rowText + n;
    else if (const QString bad = creator_->CheckFieldName(name); !bad.isEmpty())
      message = bad + QLatin1Char(' ') + rowText + n;
    else if (type.isEmpty()) {
      message = QStringLiteral("Please select Data Type, ") + rowText + n;
      column = DataType;
    } else if (creator_->NoKeyTypes().contains(type) && Checked(grdColumns, row, PrimaryKey)) {
      message = QStringLiteral("can not set primary key to data type ") + type;
      column = PrimaryKey;
    } else {
      // Compares against earlier rows only, with an exact case-sensitive match of trimmed names;
      // if rows 2 and 5 are both "id", row 5 reports "at row 2 and row 5".
      for (int earlier = 0; earlier < row && message.isEmpty(); ++earlier)
        if (Text(grdColumns, earlier, FieldName) == name)
          message = QStringLiteral("Duplicate column name \"") + name + QStringLiteral("\" at row ") +
                    QString::number(earlier + 1) + QStringLiteral(" and row ") + n;
    }
    if (!message.isEmpty()) {
      Fail(columnsPage, grdColumns, row, column, message);
      return false;
    }
  }
  QWidget *indexesPage = FindControl<QWidget>(this, QStringLiteral("tsIndexes"));
  for (int row = 0; row < grdIndexes->rowCount(); ++row) {
    const QString n = QString::number(row + 1);
    const QString name = Text(grdIndexes, row, 0);
    QString message;
    int column = 0;
    if (name.isEmpty())
      message = QStringLiteral("Please input Index Name, ") + rowText + n;
    else if (const QString bad = creator_->CheckIndexName(name); !bad.isEmpty())
      message = bad + QLatin1Char(' ') + rowText + n;
    else if (Text(grdIndexes, row, 1).isEmpty()) {
      message = QStringLiteral("Please input Columns, ") + rowText + n;
      column = 1;
    } else {
      for (int earlier = 0; earlier < row && message.isEmpty(); ++earlier)
        if (Text(grdIndexes, earlier, 0) == name)
          message = QStringLiteral("Duplicate index name \"") + name + QStringLiteral("\" at row ") +
                    QString::number(earlier + 1) + QStringLiteral(" and row ") + n;
    }
    if (!message.isEmpty()) {
      Fail(indexesPage, grdIndexes, row, column, message);
      return false;
    }
  }
  return true;
}

// info is local, so the creator holds the pointer only during Build; GetSql afterwards returns the
// built text.
void TCreateTableDlg::ShowSql() {
  TTableInfo info;
  ReadTableInfo(info);
  creator_->SetTableInfo(&info);
  creator_->Build();
  creator_->SetTableInfo(nullptr);
  synSql->setPlainText(creator_->GetSql());
}

void TCreateTableDlg::ShowView(bool sql) {
  if (sql)
    ShowSql();
  // The button text names the view now shown, and clicking its face switches to the other one.
  btnChangeView->setText(sql ? QStringLiteral("View SQL") : QStringLiteral("View Form"));
  FindControl<QWidget>(this, QStringLiteral("pnlDesign"))->setVisible(!sql);
  FindControl<QWidget>(this, QStringLiteral("pnlSql"))->setVisible(sql);
}

// ServerWork, set by the command, runs the build and execute through AwaitServerWork on the
// connection; without it the work runs inline. A std::exception message is shown in red, while a
// plain false result gives an uncoloured failure message.
bool TCreateTableDlg::CreateTable() {
  TTableInfo info;
  ReadTableInfo(info);
  creator_->SetTableInfo(&info);
  bool created = false;
  QString error;
  try {
    const auto work = [this, &created] { created = creator_->BuildAndExecute(); };
    if (ServerWork)
      ServerWork(work);
    else
      work();
  } catch (const std::exception &e) {
    error = QString::fromUtf8(e.what());
  }
  // Reached after a caught exception too, so the creator never keeps a pointer to this local info.
  creator_->SetTableInfo(nullptr);
  TSqlMessageForm message(this);
  // The server's refusal in red with the statement it refused.
  message.SetMessage(created ? QStringLiteral("Table created.")
                             : QStringLiteral("Table create failed.") +
                                   (error.isEmpty() ? QString() : QStringLiteral("\r\n") + error),
                     !error.isEmpty());
  // The statement is shown whether or not creation succeeded.
  message.SetSql(creator_->GetSql());
  message.exec();
  return created;
}

// Inserts below the current row, or at the top when nothing is current: with 3 rows and row 1
// current the new row goes to 2, and with no current row it goes to 0. New columns get the default
// type and new indexes get UNIQUE.
void TCreateTableDlg::InsertRow(QTableWidget *grid) {
  int row = grid->currentRow();
  if (row >= grid->rowCount())
    row = grid->rowCount() - 1;
  const int at = grid->rowCount() == 0 ? 0 : row < 0 ? 0 : row + 1;
  if (grid == grdColumns)
    AddColumnRow(at, QString(), creator_ != nullptr ? creator_->DefaultColumnType() : QString());
  else
    AddIndexRow(at, QString(), QString(), QStringLiteral("UNIQUE"));
  grid->setCurrentCell(at, 0);
}

// An empty grid returns silently; a grid with rows but none current shows the given prompt.
void TCreateTableDlg::DeleteRow(QTableWidget *grid, const QString &message) {
  if (grid->rowCount() == 0)
    return;
  int row = grid->currentRow();
  if (row >= grid->rowCount())
    row = grid->rowCount() - 1;
  if (row < 0) {
    ShowMessage(this, message);
    return;
  }
  grid->removeRow(row);
}

void TCreateTableDlg::Ok() {
  if (viewOnly_) {
    accept();
    return;
  }
  // Cleared first, so a failed validation or creation leaves the dialog open with a false result;
  // only a successful create sets true.
  result_ = false;
  if (!ValidateInput() || !CreateTable())
    return;
  result_ = true;
  accept();
}

// --- The command -------------------------------------------------------------

TCreateTableCommand::TCreateTableCommand(TDBObjectFactory &db, QWidget *parent)
    : db_(db), parent_(parent), creator_(TDBObjectFactory::CreateTableCreator(db.GetDBType())),
      dialog_(std::make_unique<TCreateTableDlg>(parent)) {
  // ServerWork captures raw pointers to the dialog and connection; both stay valid while this
  // command owns dialog_ and holds db_.
  creator_->SetExecutor(&db_.GetSqlExecutor());
  dialog_->SetCreator(creator_.get());
  TUniConnection *connection = &db_.GetConnection();
  TCreateTableDlg *dialog = dialog_.get();
  dialog_->ServerWork = [dialog, connection](const std::function<void()> &work) {
    AwaitServerWork(dialog, {connection}, work);
  };
}

TCreateTableCommand::~TCreateTableCommand() = default;

// Schemas are fetched only when the dictionary has them, otherwise the empty list hides the schema
// controls. With no schema given, the current schema is preferred over the default one.
void TCreateTableCommand::Prepare(const QString &schema) {
  TDBDictionary &dictionary = db_.GetDictionary();
  QStringList schemas;
  if (dictionary.HasSchemas())
    AwaitServerWork(parent_, {&db_.GetConnection()}, [&] { schemas = dictionary.GetSchemas(); });
  QString selected = schema;
  if (selected.isEmpty())
    selected = !dictionary.CurrentSchema.isEmpty() ? dictionary.CurrentSchema : dictionary.GetDefaultSchema();
  dialog_->SetSchemas(schemas, selected);
}

// Editable mode; fieldTypes holds "name=type" lines and the return value is true only after a
// successful create.
bool TCreateTableCommand::ShowForFields(const QString &schema, const QString &tableName, const QStringList &fieldTypes,
                                        const TNameValues &typeNotes) {
  Prepare(schema);
  dialog_->SetViewOnly(false);
  dialog_->SetTableName(tableName);
  dialog_->SetFieldList(fieldTypes);
  dialog_->SetTypeNotes(typeNotes);
  dialog_->ShowFieldList();
  dialog_->exec();
  return dialog_->Result();
}

void TCreateTableCommand::ShowForTableInfo(const TTableInfo &info) {
  Prepare(info.Schema);
  // Set before ShowTableInfo so the rows it builds already get non-checkable boxes.
  dialog_->SetViewOnly(true);
  dialog_->ShowTableInfo(info);
  dialog_->exec();
}

QString TCreateTableCommand::GetTableName() const { return dialog_->GetTableName(); }

} // namespace quorvane
