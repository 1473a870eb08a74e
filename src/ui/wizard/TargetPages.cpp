/*
 * Controllers for the destination pages of a conversion wizard move the chosen schema, table, load
 * type, update key and SQL-file settings between a page's controls and option objects held by
 * reference. TTableDestController owns a schema controller and a table controller as subs. When
 * the schema changes, the table controller refills its list from the server dictionary and
 * reselects the former table by name. Dictionary reads go through ServerWork, so the window waits
 * while another thread asks the server. Values written into registered controls are wrapped in
 * TEventsHeld, so only a user's change reaches ViewChanged, which saves and notifies.
 */
#include "ui/wizard/TargetPages.h"

#include "db/DBDictionary.h"
#include "db/DBObjectFactory.h"
#include "db/TableDestOptions.h"
#include "db/TableSetOptions.h"
#include "engine/ConvertOptions.h"
#include "engine/ItemMap.h"
#include "engine/TableStruct.h"
#include "mongo/source/MongoSourceOptions.h"
#include "session/ConvertSession.h"
#include "ui/dialogs/CreateTableDlg.h"
#include "ui/dialogs/Dialogs.h"
#include "ui/query/TextViewerForm.h"
#include "ui/widgets/GridCells.h"
#include "ui/widgets/UiPackage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QToolButton>

namespace quorvane {

void TDestSchemaController::InitUI() {
  QWidget *page = Page();
  cbbDestSchema = FindControl<QComboBox>(page, QStringLiteral("cbbDestSchema"));
  lblDestSchema = FindControl<QLabel>(page, QStringLiteral("lblDestSchema"));
  // Registering the combo lets TEventsHeld block its signals while the list is filled in code.
  View.RegisterEvent(cbbDestSchema);
  QObject::connect(cbbDestSchema, &QComboBox::currentTextChanged, page, [this] { ViewChanged(); });
}

void TDestSchemaController::LoadSessionOptions() {
  // The schema list is read from the server only on the first load; later loads just reselect.
  // When the dictionary returns no schemas, both the combo and its label are hidden.
  if (cbbDestSchema->count() == 0) {
    QStringList schemas;
    TDBObjectFactory *db = context_.DB;
    // The lambda captures by reference: schemas is written on the worker thread and read here only
    // after ServerWork has waited for it.
    ServerWork({&db->GetConnection()}, [&] { schemas = db->GetDictionary().GetSchemas(); });
    cbbDestSchema->addItems(schemas);
    cbbDestSchema->setVisible(!schemas.isEmpty());
    lblDestSchema->setVisible(!schemas.isEmpty());
  }
  // With no stored schema, the dictionary's default schema is selected.
  SelectSchema(schema_.isEmpty() ? context_.DB->GetDictionary().GetDefaultSchema() : schema_);
}

void TDestSchemaController::SelectSchema(const QString &schema) {
  // An exact match is selected. A non-empty name that is not listed falls back to the first entry,
  // e.g. "c" in [a, b] selects "a". Otherwise the current selection stays.
  const int at = cbbDestSchema->findText(schema);
  if (at >= 0)
    cbbDestSchema->setCurrentIndex(at);
  else if (!schema.isEmpty() && cbbDestSchema->count() > 0)
    cbbDestSchema->setCurrentIndex(0);
}

QString TDestSchemaController::Schema() const { return cbbDestSchema->currentText(); }

// schema_ refers to the caller's string, so the choice is written straight into the option it was
// constructed with.
void TDestSchemaController::SaveSessionOptions() { schema_ = Schema(); }

void TDestTableController::InitUI() {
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
  // This sets the update-key visibility for the initial load type, before any signal has fired.
  ShowUpdateKey();
  QObject::connect(cbbLoadType, &QComboBox::currentTextChanged, page, [this] {
    ShowUpdateKey();
    ViewChanged();
  });
  // Choosing a table rereads its key candidates from the server.
  QObject::connect(cbbDestTable, &QComboBox::currentTextChanged, page, [this] {
    FillUpdateKeys();
    ViewChanged();
  });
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
    // The suffix is added only when there is none, so "out" becomes "out.sql" while "out.txt" is
    // kept. setText then fires textChanged and thus ViewChanged.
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
  // These two buttons are looked up with findChild because a page may lack them; the other
  // controls go through FindControl.
  if (auto *data = page->findChild<QToolButton *>(QStringLiteral("btnShowTableData")))
    QObject::connect(data, &QToolButton::clicked, page, [this] { ShowTableSql(false); });
  if (auto *count = page->findChild<QToolButton *>(QStringLiteral("btnShowTableCount")))
    QObject::connect(count, &QToolButton::clicked, page, [this] { ShowTableSql(true); });
  // This default holds until LoadSessionOptions or SetSchema replaces it.
  schema_ = context_.DB->GetDictionary().GetDefaultSchema();
}

void TDestTableController::FillTables() {
  QStringList tables;
  TDBObjectFactory *db = context_.DB;
  // The schema is copied to a local so the worker lambda reads a value the GUI thread will not
  // change meanwhile.
  const QString schema = schema_;
  ServerWork({&db->GetConnection()}, [&] { tables = db->GetDictionary().GetTables(schema); });
  TEventsHeld held(View);
  cbbDestTable->clear();
  cbbDestTable->addItems(tables);
  // No table is left selected, so callers reselect by name afterwards.
  cbbDestTable->setCurrentIndex(-1);
}

void TDestTableController::SelectTable(const QString &name) {
  {
    // Signals are held only while the index is set, so currentTextChanged is blocked and
    // FillUpdateKeys is called explicitly below. A name that is not found sets index -1.
    TEventsHeld held(View);
    cbbDestTable->setCurrentIndex(cbbDestTable->findText(name));
  }
  FillUpdateKeys();
}

bool TDestTableController::SelectSourceTable() {
  const QString name = source_.SourceItemName();
  int at = cbbDestTable->findText(name);
  // The exact name is tried first, then a case-insensitive match, so a source item "Orders" finds
  // the table "ORDERS".
  if (at < 0)
    at = cbbDestTable->findText(name, Qt::MatchFixedString);
  if (at < 0)
    return false;
  SelectTable(cbbDestTable->itemText(at));
  return true;
}

void TDestTableController::FillUpdateKeys() {
  TEventsHeld held(View);
  // The previous key is taken from the options, not the combo, because clearing the combo would
  // lose it.
  const QString kept = options_.UpdateKey;
  cbbUpdateKey->clear();
  cbbUpdateKey->setCurrentText(QString());
  const QString table = cbbDestTable->currentText();
  // With no table selected, the key list stays empty.
  if (cbbDestTable->currentIndex() < 0 || table.isEmpty())
    return;
  QStringList keys;
  TDBObjectFactory *db = context_.DB;
  const QString schema = schema_;
  ServerWork({&db->GetConnection()}, [&] {
    TDBDictionary &dictionary = db->GetDictionary();
    // Unique-key fields come first, then the remaining fields without duplicates; e.g. unique [id]
    // and fields [id, name] give [id, name].
    keys = dictionary.GetUniqueKeyFields(schema, table);
    for (const QString &field : dictionary.GetFieldNames(schema, table))
      if (!keys.contains(field))
        keys << field;
  });
  cbbUpdateKey->addItems(keys);
  // An old key the new table lacks gives index -1, i.e. no key.
  cbbUpdateKey->setCurrentIndex(cbbUpdateKey->findText(kept));
}

void TDestTableController::ShowUpdateKey() {
  // The update-key controls are visible only for load types that TTableDestOptions::KeyedLoadType
  // accepts.
  const bool keyed = TTableDestOptions::KeyedLoadType(cbbLoadType->currentText());
  lblUpdateKey->setVisible(keyed);
  cbbUpdateKey->setVisible(keyed);
}

void TDestTableController::SetSchema(const QString &schema) {
  // The list is not reread when the schema is the same and tables are already listed.
  if (schema == schema_ && cbbDestTable->count() > 0)
    return;
  schema_ = schema;
  const QString kept = cbbDestTable->currentText();
  FillTables();
  // The previous table name is reselected in the new schema if it exists there.
  SelectTable(kept);
}

void TDestTableController::LoadSessionOptions() {
  // The schema is set first so the table list belongs to it, and the table is selected before its
  // keys. An empty stored schema keeps the current one.
  SetSchema(options_.Schema.isEmpty() ? schema_ : options_.Schema);
  SelectTable(options_.DestTable.trimmed());
  SelectText(cbbLoadType, options_.LoadType);
  ShowUpdateKey();
  SelectText(cbbUpdateKey, options_.UpdateKey);
  chkSaveToSql->setChecked(options_.SaveToSql);
  // LoadTree holds the events, so the toggled handler does not run; the dependent controls are
  // therefore enabled here directly.
  edtSqlFile->setEnabled(options_.SaveToSql);
  cbbEncoding->setEnabled(options_.SaveToSql);
  FindControl<QToolButton>(Page(), QStringLiteral("btnSqlFile"))->setEnabled(options_.SaveToSql);
  edtSqlFile->setText(options_.SaveToSqlFile);
  // An empty encoding shows as "ANSI".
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
  // Saving first lets CheckText judge the current control values.
  SaveSessionOptions();
  const QString message = options_.CheckText();
  if (message.isEmpty())
    return true;
  ShowMessage(Page(), message);
  // The message text chooses the control to focus; any message not matched below focuses the table
  // combo.
  QWidget *focus = cbbDestTable;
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
  if (source_.OriginNames.isEmpty()) {
    ShowMessage(Page(), QStringLiteral("The source has no columns to make a table from."));
    return;
  }
  TDBObjectFactory *db = context_.DB;
  TSourceOptions *source = &source_;
  TNameValues types;
  try {
    // The types come from a sample of the source: both servers are asked.
    ServerWork(context_.Locks(), [&] { types = SourceColumnTypes(*db, *source); });
  } catch (const std::exception &e) {
    ShowError(Page(), QString::fromUtf8(e.what()));
    return;
  }
  QStringList lines;
  TNameValues notes;
  const QStringList fields = source_.TableStruct().FieldNames; // in the order of the types
  // The i-th type is paired with the i-th field name; fields.value(i) yields an empty name when
  // the field list is shorter.
  for (qsizetype i = 0; i < static_cast<qsizetype>(types.Items().size()); ++i) {
    const auto &[name, type] = types.Items()[static_cast<size_t>(i)];
    lines << name + QLatin1Char('=') + type;
    // How many sampled values had each kind, for a person to choose by.
    if (const TValueProfile profile = source_.ProfileOf(fields.value(i)); profile.Present() + profile.Nulls > 0)
      notes.SetValue(name, QStringLiteral("Sampled values: ") + profile.Describe());
  }
  TCreateTableCommand command(*db, Page());
  // When ShowForFields returns false, the table list is left as it was.
  if (!command.ShowForFields(schema_, source_.SourceItemName(), lines, notes))
    return;
  // The list is reread so the new table can be selected by the name the dialog returns.
  FillTables();
  SelectTable(command.GetTableName());
  ViewChanged();
}

void TDestTableController::Refresh() {
  const QString kept = cbbDestTable->currentText();
  FillTables();
  SelectTable(kept);
  ViewChanged();
}

void TDestTableController::ShowTableSql(bool count) {
  const QString table = cbbDestTable->currentText();
  // Without a selected table or an OpenSql handler, nothing opens. count picks the count
  // statement, otherwise the select statement.
  if (table.isEmpty() || cbbDestTable->currentIndex() < 0 || !context_.OpenSql)
    return;
  TDBDictionary &dictionary = context_.DB->GetDictionary();
  context_.OpenSql(count ? dictionary.GetCountSql(schema_, table) : dictionary.GetSelectSql(schema_, table));
}

TTableDestController::TTableDestController(const TWizardContext &context, TTableDestOptions &options,
                                           TSourceOptions &source)
    : context_(context), options_(options), schema_(context, options.Schema), table_(context, options, source) {
  // The schema sub is added before the table sub, so LoadTree loads the schema before the table
  // list is built from it.
  AddSub(&schema_);
  AddSub(&table_);
  // This replaces the handler AddSub installed. options_.Schema is the very string the schema
  // controller saves into, and table_.ViewChanged reaches this controller's Changed through the
  // table's OnChange.
  schema_.OnChange = [this](TDataConvertController *) {
    table_.SetSchema(options_.Schema);
    table_.ViewChanged();
  };
}

void TTableDestController::SourceChanged() {
  // The page is notified only when a table matching the source item was found.
  if (table_.SelectSourceTable())
    table_.ViewChanged();
}

void TTableDestController::ShowResult() {
  if (options_.SaveToSql) {
    // The script the run wrote, in a viewer of its own.
    const std::optional<QString> text = ReadTextFile(Page(), options_.SaveToSqlFile);
    // When the file cannot be read, nothing is shown.
    if (!text)
      return;
    auto *viewer = new TTextViewerForm(QStringLiteral("File"), *text, Page());
    // The viewer has no owner keeping it alive beyond its parent, so it deletes itself on close.
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    viewer->show();
    return;
  }
  // Without an OpenSql handler, nothing is shown.
  if (context_.OpenSql)
    context_.OpenSql(context_.DB->GetDictionary().GetSelectSql(options_.Schema, options_.DestTable));
}

void TExactTypesController::InitUI() {
  cbExactTypes = FindControl<QCheckBox>(Page(), QStringLiteral("cbExactTypes"));
  // The check box is not registered with View, so its toggles bypass ViewChanged's event check.
  // OnChange is called directly rather than through Changed.
  QObject::connect(cbExactTypes, &QCheckBox::toggled, Page(), [this] {
    SaveSessionOptions();
    // The sample is read again in the forms of the values now chosen.
    if (OnChange)
      OnChange(this);
  });
}

void TExactTypesController::LoadSessionOptions() {
  // The blocker is needed because TEventsHeld does not cover this unregistered box; setChecked
  // would otherwise save and notify during a load.
  const QSignalBlocker quiet(cbExactTypes);
  cbExactTypes->setChecked(misc_.ExactTypes());
  source_.SetValueRules(misc_.ExactTypes(), misc_.DriftRule());
}

void TExactTypesController::SaveSessionOptions() {
  // A session that names the text forms keeps its word when left so.
  if (cbExactTypes->isChecked())
    misc_.Types = QStringLiteral("exact");
  else if (misc_.Types == QLatin1String("exact"))
    misc_.Types.clear();
  // The source's value rules follow the choice at once.
  source_.SetValueRules(misc_.ExactTypes(), misc_.DriftRule());
}

void TDestBatchDBController::InitUI() {
  rgConvertType = FindControl<QGroupBox>(Page(), QStringLiteral("rgConvertType"));
  // Every radio button of the group is registered, so loading holds all their toggles.
  for (QRadioButton *button : rgConvertType->findChildren<QRadioButton *>())
    View.RegisterEvent(button);
}

void TDestBatchDBController::LoadSessionOptions() {
  for (QRadioButton *button : rgConvertType->findChildren<QRadioButton *>())
    button->setChecked(button->text() == options_.LoadType);
}

void TDestBatchDBController::SaveSessionOptions() {
  // If none is checked, LoadType keeps its previous value.
  for (QRadioButton *button : rgConvertType->findChildren<QRadioButton *>())
    if (button->isChecked())
      options_.LoadType = button->text();
}

TSchemaContainController::TSchemaContainController(const TWizardContext &context, TSchemaContainOptions &options)
    : schema_(context, options.Schema), batch_(options.BatchOptions) {
  // Schema is added before batch, so both load and validate in that order.
  AddSub(&schema_);
  AddSub(&batch_);
}

} // namespace quorvane
