/*
 * Builds and runs the main window. It sets up the designer form and adds a tab bar with a
 * TMDIPager over the MDI area. It attaches the two object views to the source and destination
 * trees and connects every menu action. Logon goes through the combined logon dialog. Only when
 * both sides report connected does SetLoggedOn(true) enable the actions and hand the connection
 * and factory to the views. Logoff closes wizards, pages and views before closing both logons.
 * Query and SQL windows open as pager pages. Conversion wizards are tracked by QPointers, and a
 * memory appender gathers debug output for Show Log.
 */
#include "ui/main/MainForm.h"

#include "app/App.h"
#include "app/AppFolders.h"
#include "app/AppSettings.h"
#include "app/DBTypeNames.h"
#include "app/Log.h"
#include "app/Logger.h"
#include "app/MemoryLogAppender.h"
#include "db/DBDictionary.h"
#include "db/DBLogon.h"
#include "db/DBLogonOption.h"
#include "db/DBObjectFactory.h"
#include "main/Brimlet.h"
#include "main/BrimletSessionObjectFactory.h"
#include "mongo/source/MongoConnection.h"
#include "mongo/source/MongoLogon.h"
#include "mongo/source/MongoLogonOption.h"
#include "mongo/source/MongoObjectFactory.h"
#include "platform/UniConnection.h"
#include "session/ConvertSession.h"
#include "ui/dialogs/CreateTableDlg.h"
#include "ui/dialogs/Dialogs.h"
#include "ui/dialogs/SessionDialogs.h"
#include "ui/logon/BrimletLogonForm.h"
#include "ui/logon/MongoLogonForm.h"
#include "ui/main/DBObjectView.h"
#include "ui/main/Help.h"
#include "ui/main/MDIPager.h"
#include "ui/main/MongoObjectView.h"
#include "ui/query/MongoQueryForm.h"
#include "ui/query/SqlForm.h"
#include "ui/query/TextViewerForm.h"
#include "ui/widgets/BackgroundTask.h"
#include "ui/widgets/UiPackage.h"
#include "ui/wizard/ConvertWizard.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTabBar>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "ui_MainForm.h"

namespace quorvane {

namespace {

// The session kinds (in the order of ConvertKinds): the open action, the
// file's default extension and the filter of the open dialog.
struct SessionKind {
  const char *action;
  const char *extension;
  const char *filter;
};
// Entry i must match ConvertKinds[i], because OpenSessionOfKind(convertType) looks up the
// extension and filter by that index; each filter is a description and a pattern joined by "|".
const SessionKind SessionKinds[] = {
    {"actOpenCollectionToTableSession", "uld", "Convert Collection To Table Session File (*.uld)|*.uld"},
    {"actOpenQueryToTableSession", "ulq", "Convert Qeury To Table Session File (*.ulq)|*.ulq"},
    {"actOpenSimilarCollectionsSession", "uls", "Convert Similar Collection To 1 Table Session File (*.uls)|*.uls"},
    {"actOpenCollectionsToTablesSession", "ula", "Convert Collectoins To Tables Session File (*.ula)|*.ula"},
};
// Also indexed like ConvertKinds: CreateActions pairs WizardActions[i] with ConvertKinds[i], so
// reordering one list changes which wizard an action starts.
const char *const WizardActions[] = {"actCollectionToTable", "actQueryToTable", "actSimilarCollections",
                                     "actCollectionsToTables"};
// Enabled only while both sides are logged on.
const char *const LoggedOnActions[] = {"actLogoff",
                                       "actOpenCollectionToTableSession",
                                       "actOpenQueryToTableSession",
                                       "actOpenSimilarCollectionsSession",
                                       "actOpenCollectionsToTablesSession",
                                       "actSourceSqlQuery",
                                       "actTargetSqlQuery",
                                       "actOpenTargetSqlFile"};

// Lays the open, unminimised child windows side by side (Qt::Horizontal) or
// one above the other (Qt::Vertical), each the whole height or width.
void TileSubWindows(QMdiArea &mdi, Qt::Orientation orientation) {
  // StackingOrder lists windows from back to front, so the frontmost window gets the last slot.
  QList<QMdiSubWindow *> windows;
  for (QMdiSubWindow *window : mdi.subWindowList(QMdiArea::StackingOrder))
    if (window->isVisible() && !window->isMinimized())
      windows << window;
  if (windows.isEmpty())
    return;
  const QRect area = mdi.viewport()->rect();
  const int count = static_cast<int>(windows.size());
  // Where the i-th of count equal parts of a length starts.
  const auto at = [count](int length, int i) { return length * i / count; };
  // With a width of 1000 and 3 windows, the slots start at 0, 333 and 666 and end at 332, 665 and
  // 999, so integer division leaves no gap or overlap.
  for (int i = 0; i < count; ++i) {
    const QRect place =
        orientation == Qt::Horizontal
            ? QRect(QPoint(at(area.width(), i), 0), QPoint(at(area.width(), i + 1) - 1, area.bottom()))
            : QRect(QPoint(0, at(area.height(), i)), QPoint(area.right(), at(area.height(), i + 1) - 1));
    // The maximized or minimized state is dropped first, so the window takes its slot.
    windows[i]->showNormal();
    windows[i]->setGeometry(place);
  }
}

const QString HomePage = QStringLiteral("https://quorvane.dev/");
const QString SupportEmail = QStringLiteral("mailto:support@quorvane.dev");

} // namespace

TMainForm::TMainForm(TBrimlet &app, QWidget *parent) : QMainWindow(parent), app_(app) {
  Ui::TMainForm().setupUi(this);
  setWindowTitle(QStringLiteral("Quorvane"));
  setWindowIcon(ProgramIcon());
  // Collects debug-level log output for Show Log; it stays registered with the global log until
  // the destructor removes it.
  debugLog_ = std::make_unique<TMemoryLogAppender>(1024 * 1024);
  debugLog_->SetDebugLevel();
  TLog::Global().AddAppender(debugLog_.get());

  auto *mdi = FindControl<QMdiArea>(this, QStringLiteral("mdiChildren"));
  tcChildren = new QTabBar(this);
  tcChildren->setObjectName(QStringLiteral("tcChildren"));
  tcChildren->setAccessibleName(QStringLiteral("Query windows"));
  tcChildren->setExpanding(false);
  tcChildren->setDocumentMode(true);
  // Inserted at position 0 of the panel's vertical layout, so the tabs sit above what the form
  // placed there.
  qobject_cast<QVBoxLayout *>(FindControl<QWidget>(this, QStringLiteral("pnlChildren"))->layout())
      ->insertWidget(0, tcChildren);
  pager_ = new TMDIPager(mdi, tcChildren, this);
  // Initial pixel sizes of the splitter's two panes.
  FindControl<QSplitter>(this, QStringLiteral("splMain"))->setSizes({280, 820});

  pmMongoTree = new QMenu(this);
  pmMongoTree->setObjectName(QStringLiteral("pmMongoTree"));
  pmDBTree = new QMenu(this);
  pmDBTree->setObjectName(QStringLiteral("pmDBTree"));
  auto *tvSourceDB = FindControl<QTreeWidget>(this, QStringLiteral("tvSourceDB"));
  auto *tvTargetDB = FindControl<QTreeWidget>(this, QStringLiteral("tvTargetDB"));
  // Each view inserts its own actions into its popup; CreateActions later appends a separator and
  // the wizard actions.
  mongoView_ = new TMongoObjectView(tvSourceDB, pmMongoTree, this);
  dbView_ = new TDBObjectView(tvTargetDB, FindControl<QLabel>(this, QStringLiteral("lblTargetSchema")),
                              FindControl<QComboBox>(this, QStringLiteral("cbbTargetSchema")), pmDBTree, this);
  connect(tvSourceDB, &QTreeWidget::customContextMenuRequested, this,
          [this, tvSourceDB](const QPoint &at) { pmMongoTree->popup(tvSourceDB->viewport()->mapToGlobal(at)); });
  connect(tvTargetDB, &QTreeWidget::customContextMenuRequested, this,
          [this, tvTargetDB](const QPoint &at) { pmDBTree->popup(tvTargetDB->viewport()->mapToGlobal(at)); });
  connect(mongoView_, &TMongoObjectView::ViewCollection, this, &TMainForm::ViewSelectedCollection);
  connect(dbView_, &TDBObjectView::ViewTableData, this, &TMainForm::ViewSelectedTable);
  // The dialog is built and shown within this handler, so the TTableInfo reference from the view
  // is still valid while it is used.
  connect(dbView_, &TDBObjectView::ShowStructure, this, [this](const TTableInfo &info) {
    try {
      TCreateTableCommand(*app_.DBObjectFactory(), this).ShowForTableInfo(info);
    } catch (const std::exception &e) {
      ShowError(this, QString::fromUtf8(e.what()));
    }
  });
  connect(dbView_, &TDBObjectView::CreateTable, this, [this] {
    try {
      TCreateTableCommand(*app_.DBObjectFactory(), this).ShowForFields(dbView_->GetSchema(), QString(), {});
    } catch (const std::exception &e) {
      ShowError(this, QString::fromUtf8(e.what()));
    }
    // The tree reloads whether the dialog created a table, was cancelled or failed.
    dbView_->RefreshTree();
  });

  // The callback lets the dialog switch the destination provider: an active logon is ended first,
  // the application switches its destination to the normalized type, and the new factory's logon
  // is returned for the dialog to use.
  logonForm_ = new TBrimletLogonForm(
      app_.MongoObjectFactory()->GetLogon(), app_.DBObjectFactory()->GetLogon(),
      [this](const QString &providerName) -> TDBLogon & {
        if (loggedOn_)
          Logoff();
        app_.UseDestination(NormalizeDBType(providerName));
        return app_.DBObjectFactory()->GetLogon();
      },
      this);
  // finished fires however the dialog closes; AfterLogonDialog checks both connections itself.
  connect(logonForm_, &QDialog::finished, this, &TMainForm::AfterLogonDialog);
  CreateActions();
  // Starts logged off, with every logon-only action and button disabled.
  SetLoggedOn(false);
  setWindowTitle(QStringLiteral("Quorvane"));
  NameControlsForAccessibility(this);
}

TMainForm::~TMainForm() {
  // The children go with the window; the pager must not follow them then.
  delete pager_;
  // The appender is unregistered before the unique_ptr frees it with the form.
  TLog::Global().RemoveAppender(debugLog_.get());
}

QAction *TMainForm::Act(const char *name) const {
  // The const_cast lets this const method pass the window as the search root.
  return FindControl<QAction>(const_cast<TMainForm *>(this), QLatin1String(name));
}

// The destination's database type as named in its logon option; it is used in captions, titles and
// messages.
QString TMainForm::ProviderName() const { return app_.DBObjectFactory()->GetLogon().GetDBLogonOption().GetDBType(); }

QString TMainForm::TargetCaption(const QString &text) const {
  return QStringLiteral("Target ") + ProviderName() + QStringLiteral(": ") + text;
}

void TMainForm::CreateActions() {
  connect(Act("actLogon"), &QAction::triggered, this, &TMainForm::Logon);
  connect(Act("actLogoff"), &QAction::triggered, this, &TMainForm::Logoff);
  connect(Act("actExit"), &QAction::triggered, this, &TMainForm::close);
  // Each open-session action captures its kind's extension and filter by value.
  for (const SessionKind &kind : SessionKinds) {
    const QString extension = QLatin1String(kind.extension);
    const QString filter = QLatin1String(kind.filter);
    connect(Act(kind.action), &QAction::triggered, this,
            [this, extension, filter] { OpenSessionOfKind(extension, filter); });
  }
  connect(Act("actSourceSqlQuery"), &QAction::triggered, this, &TMainForm::NewMongoQuery);
  connect(Act("actTargetSqlQuery"), &QAction::triggered, this, &TMainForm::NewSqlQuery);
  connect(Act("actOpenTargetSqlFile"), &QAction::triggered, this, [this] {
    const QString file =
        AskOpenFileName(this, QStringLiteral("Open Target Sql File"), QStringLiteral("Sql File (*.sql)|*.sql"));
    if (!file.isEmpty())
      OpenSqlFile(file);
  });
  // The loop runs over WizardActions' length and reads ConvertKinds at the same index, so
  // ConvertKinds must be at least as long.
  for (size_t i = 0; i < std::size(WizardActions); ++i) {
    const QString kind = QLatin1String(ConvertKinds[i]);
    connect(Act(WizardActions[i]), &QAction::triggered, this, [this, kind] { NewWizard(kind); });
  }
  connect(Act("actCreateBatchFile"), &QAction::triggered, this, [this] { CreateBatchFile(QString()); });
  connect(Act("actSelectTask"), &QAction::triggered, this, &TMainForm::ShowStartTask);
  connect(Act("actDatabaseInformation"), &QAction::triggered, this, &TMainForm::ShowDatabaseInformation);
  connect(Act("actScheduledTasks"), &QAction::triggered, this, [this] {
    ShowMessage(this, QStringLiteral("Scheduled runs are lines of your crontab (crontab -l lists them, crontab -e "
                                     "edits them). The command line a session needs is shown by quorvane --help."));
  });
  connect(Act("actShowLog"), &QAction::triggered, this,
          [this] { (new TTextViewerForm(QStringLiteral("Log"), debugLog_->GetText(), this))->open(); });
  connect(Act("actOpenExceptionFile"), &QAction::triggered, this,
          [] { OpenWithDesktop(ExceptionLogFileName(QStringLiteral("Quorvane"))); });
  connect(Act("actContent"), &QAction::triggered, this, [] { OpenHelp(QStringLiteral("index.html")); });
  connect(Act("actHomepage"), &QAction::triggered, this, [] { OpenWithDesktop(HomePage); });
  connect(Act("actSupportEmail"), &QAction::triggered, this, [] { OpenWithDesktop(SupportEmail); });
  connect(Act("actCheckUpdate"), &QAction::triggered, this, [this] {
    ShowMessage(this, QStringLiteral("Quorvane ") + QApplication::applicationVersion() +
                          QStringLiteral(".\nNew versions come through your system's packages."));
  });
  Act("actAbout")->setText(QStringLiteral("About Quorvane"));
  connect(Act("actAbout"), &QAction::triggered, this, [this] {
    QMessageBox::about(this, QStringLiteral("About Quorvane"),
                       QStringLiteral("Quorvane ") + QApplication::applicationVersion() +
                           QStringLiteral("\nMongoDB data into SQL Server, PostgreSQL and SQLite."));
  });

  auto *mdi = FindControl<QMdiArea>(this, QStringLiteral("mdiChildren"));
  connect(Act("actWindowArrange"), &QAction::triggered, mdi, &QMdiArea::tileSubWindows);
  connect(Act("actWindowCascade"), &QAction::triggered, mdi, &QMdiArea::cascadeSubWindows);
  connect(Act("actWindowClose"), &QAction::triggered, mdi, &QMdiArea::closeActiveSubWindow);
  connect(Act("actWindowMinimizeAll"), &QAction::triggered, mdi, [mdi] {
    for (QMdiSubWindow *window : mdi->subWindowList())
      window->showMinimized();
  });
  // Tile Horizontal stacks the windows top to bottom, each the full width, which is Qt::Vertical
  // in TileSubWindows; Tile Vertical sets them side by side.
  connect(Act("actWindowTileHorizontal"), &QAction::triggered, mdi, [mdi] { TileSubWindows(*mdi, Qt::Vertical); });
  connect(Act("actWindowTileVertical"), &QAction::triggered, mdi, [mdi] { TileSubWindows(*mdi, Qt::Horizontal); });

  const std::pair<const char *, const char *> edits[] = {{"actEditCut", "cut"},     {"actEditCopy", "copy"},
                                                         {"actEditPaste", "paste"}, {"actEditSelectAll", "selectAll"},
                                                         {"actEditUndo", "undo"},   {"actEditDelete", "delete"}};
  for (const auto &[action, slot] : edits) {
    // The slot name points into a string literal, so the lambda can keep the pointer for the life
    // of the program.
    const char *method = slot;
    Act(action)->setShortcutContext(Qt::WidgetShortcut); // the focused editor keeps its own keys
    connect(Act(action), &QAction::triggered, this, [this, method] { EditCommand(method); });
  }

  // The toolbar's drop-down buttons; a click on a button's face opens its menu.
  QToolBar *toolbar = FindControl<QToolBar>(this, QStringLiteral("tbMain"));
  // Captures toolbar and this by reference; it is only called within this function.
  auto addDropDown = [&](const QString &name, const QString &caption, const QList<QAction *> &actions) {
    auto *menu = new QMenu(this);
    menu->addActions(actions);
    auto *button = new QToolButton(toolbar);
    button->setObjectName(name);
    button->setText(caption);
    button->setAccessibleName(caption);
    button->setMenu(menu);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    toolbar->addWidget(button);
    return button;
  };
  QList<QAction *> wizards, sessions;
  for (const char *name : WizardActions)
    wizards << Act(name);
  for (const SessionKind &kind : SessionKinds)
    sessions << Act(kind.action);
  addDropDown(QStringLiteral("btnImport"), QStringLiteral("Import"), wizards);
  addDropDown(QStringLiteral("btnSqlQuery"), QStringLiteral("Sql Query"), {Act("actTargetSqlQuery")});
  addDropDown(QStringLiteral("btnOpenSession"), QStringLiteral("Open Session File"), sessions);
  toolbar->addAction(Act("actSelectTask"));
  // The same QAction objects serve the Import button and both tree popups, so SetLoggedOn enabling
  // them once affects every place.
  for (QMenu *popup : {pmMongoTree, pmDBTree}) {
    popup->addSeparator();
    popup->addActions(wizards);
  }
}

void TMainForm::ShowDatabaseInformation() {
  // The server is asked for its version, off the GUI thread and in turn with
  // whatever else uses the connection.
  if (infoTask_.Busy()) {
    // A second request is refused while one runs rather than queued.
    ShowBusy(this);
    return;
  }
  // Shared between worker and callback; when the request fails, the viewer shows the error text
  // instead.
  auto info = std::make_shared<QString>();
  TBrimlet *app = &app_;
  // Only the connection's address is taken, as the key the worker locks by.
  const void *mongo = &app_.MongoObjectFactory()->GetConnection();
  infoTask_.Start(
      this,
      [app, mongo, info] {
        const std::lock_guard<std::mutex> hold(ConnectionLock(mongo));
        *info = app->GetSystemInfo();
      },
      [this, info](const QString &error) {
        (new TTextViewerForm(QStringLiteral("Database Information"), error.isEmpty() ? *info : error, this))->open();
      });
}

void TMainForm::EditCommand(const char *slot) {
  QWidget *focus = QApplication::focusWidget();
  if (focus == nullptr)
    return;
  // Delete removes the selection, as the Delete key does, and stays undoable;
  // it never empties the whole editor.
  if (qstrcmp(slot, "delete") == 0) {
    if (auto *plain = qobject_cast<QPlainTextEdit *>(focus))
      plain->textCursor().removeSelectedText();
    else if (auto *rich = qobject_cast<QTextEdit *>(focus))
      rich->textCursor().removeSelectedText();
    else if (auto *line = qobject_cast<QLineEdit *>(focus))
      line->del();
    return;
  }
  // Grids and trees copy what is selected in them (Cut copies: their cells
  // are not cut out); Paste goes only into editors.
  if (auto *view = qobject_cast<QAbstractItemView *>(focus)) {
    if (qstrcmp(slot, "copy") == 0 || qstrcmp(slot, "cut") == 0) {
      QApplication::clipboard()->setText(SelectionText(*view));
      return;
    }
    if (qstrcmp(slot, "paste") == 0)
      return;
  }
  // Every other command is called by name on the focused widget; invokeMethod returns false and
  // does nothing when the widget has no such slot.
  QMetaObject::invokeMethod(focus, slot);
}

void TMainForm::showEvent(QShowEvent *event) {
  QMainWindow::showEvent(event);
  // Only the first show schedules the logon dialog; the zero-delay timer lets the window appear
  // before the dialog opens.
  if (shown_)
    return;
  shown_ = true;
  if (!loggedOn_)
    QTimer::singleShot(0, this, &TMainForm::Logon);
}

void TMainForm::Logon() {
  // Ignored while the dialog is already open; each opening first re-initializes both forms'
  // controls.
  if (logonForm_->isVisible())
    return;
  logonForm_->MongoForm().InitControls();
  logonForm_->DBForm().InitControls();
  logonForm_->open();
}

void TMainForm::AfterLogonDialog() {
  // With only one side connected the window stays logged off, and the connected side is left open.
  const bool both = logonForm_->MongoForm().IsConnected() && logonForm_->DBForm().IsConnected();
  if (both)
    SetLoggedOn(true);
}

void TMainForm::SetLoggedOn(bool on) {
  loggedOn_ = on;
  for (const char *name : LoggedOnActions)
    Act(name)->setEnabled(on);
  for (const char *name : WizardActions)
    Act(name)->setEnabled(on);
  for (const char *name : {"actCreateBatchFile", "actSelectTask"})
    Act(name)->setEnabled(on);
  Act("actLogon")->setEnabled(!on);
  for (const char *name : {"btnImport", "btnSqlQuery", "btnOpenSession"})
    FindControl<QToolButton>(this, QLatin1String(name))->setEnabled(on);
  FindControl<QMenu>(this, QStringLiteral("mnuOpenSession"))->setEnabled(on);
  auto *pages = FindControl<QTabWidget>(this, QStringLiteral("pcObjects"));
  if (on) {
    // The views get the live connection and factory only on logon; on logoff Clear detaches them.
    TMongoConnection &mongo = app_.MongoObjectFactory()->GetConnection();
    mongoView_->SetConnection(&mongo);
    pages->setTabText(0, QStringLiteral("Mongo (Source)"));
    dbView_->SetFactory(app_.DBObjectFactory());
    // The launch dialog once per run, after the first logon.
    if (TAppSettings::ShowLaunch && !launchShown_) {
      launchShown_ = true;
      // Deferred with a zero timer, so the dialog opens after this call has finished updating the
      // window.
      QTimer::singleShot(0, this, &TMainForm::ShowStartTask);
    }
    pages->setTabText(1, ProviderName() + QStringLiteral(" (Target)"));
    setWindowTitle(QStringLiteral("Quorvane -- Source Mongo: ") + TMongoLogonOption::GetConnectionName(mongo) +
                   QStringLiteral("  Target ") + ProviderName() + QStringLiteral(": ") +
                   app_.DBObjectFactory()->GetLogon().GetConnectionName());
  } else {
    mongoView_->Clear();
    dbView_->Clear();
    pages->setTabText(0, QStringLiteral("Source MongoDB"));
    pages->setTabText(1, QStringLiteral("Target DB"));
  }
  emit LoggedOnChanged(on);
}

void TMainForm::Logoff() {
  // A run still going is stopped first (its window asks); one the user
  // keeps running keeps the logon.
  if (!CloseWizards())
    return;
  pager_->CloseAll();
  mongoView_->Clear();
  dbView_->Clear();
  // The information request may still use the Mongo connection, so it ends before the logons
  // close.
  infoTask_.Wait();
  app_.MongoObjectFactory()->GetLogon().CloseLogon();
  app_.DBObjectFactory()->GetLogon().CloseLogon();
  // If either connection is still open after closing, the window stays logged on with its actions,
  // though its pages and views are already cleared.
  if (app_.MongoObjectFactory()->GetConnection().HasWire() || app_.DBObjectFactory()->GetConnection().Connected())
    return;
  SetLoggedOn(false);
  logonForm_->MongoForm().InitControls();
  logonForm_->DBForm().InitControls();
  setWindowTitle(QStringLiteral("Quorvane -- Not Logged On"));
}

TMongoQueryForm *TMainForm::OpenMongoQuery(const QString &caption) {
  if (!loggedOn_)
    return nullptr;
  TMongoConnection &connection = app_.MongoObjectFactory()->GetConnection();
  // The connection is captured by reference, and OpenChild calls create before this returns;
  // qobject_cast gives null when the page could not be opened.
  return qobject_cast<TMongoQueryForm *>(
      pager_->OpenChild([&connection] { return new TMongoQueryForm(connection); }, caption));
}

TMongoQueryForm *TMainForm::NewMongoQuery() { return OpenMongoQuery(QStringLiteral(" Query")); }

TMongoQueryForm *TMainForm::ViewCollectionData(const QString &query) {
  // The caption is the query after a space, and the new page runs the query at once.
  TMongoQueryForm *form = OpenMongoQuery(QStringLiteral(" ") + query);
  if (form != nullptr) {
    form->SetQueryText(query);
    form->Run();
  }
  return form;
}

TSqlForm *TMainForm::OpenSqlForm(const QString &caption) {
  if (!loggedOn_)
    return nullptr;
  TUniConnection &connection = app_.DBObjectFactory()->GetConnection();
  // Each SQL page gets a callback that opens further SQL files as new pages of this window.
  return qobject_cast<TSqlForm *>(pager_->OpenChild(
      [this, &connection] { return new TSqlForm(connection, [this](const QString &file) { OpenSqlFile(file); }); },
      TargetCaption(caption)));
}

TSqlForm *TMainForm::NewSqlQuery() { return OpenSqlForm(QStringLiteral("Query")); }

TSqlForm *TMainForm::OpenSqlFile(const QString &fileName) {
  TSqlForm *form = OpenSqlForm(QFileInfo(fileName).fileName());
  // A file that does not load closes its new page again.
  if (form != nullptr && !form->LoadFile(fileName))
    form->close();
  return form;
}

TSqlForm *TMainForm::ViewTableData(const QString &sql) {
  TSqlForm *form = OpenSqlForm(sql);
  if (form != nullptr) {
    form->SetSqlText(sql);
    form->Run();
  }
  return form;
}

void TMainForm::ViewSelectedCollection() {
  const QString collection = mongoView_->SelectedCollection();
  if (collection.isEmpty()) {
    ShowMessage(this, QStringLiteral("Please select a collection."));
    return;
  }
  // Opens the first 20 documents of the collection: a collection named orders gives
  // db.orders.find().limit(20).
  ViewCollectionData(QStringLiteral("db.") + collection + QStringLiteral(".find().limit(20)"));
}

void TMainForm::ViewSelectedTable() {
  const QString object = dbView_->GetSelectedObject();
  if (object.isEmpty()) {
    ShowMessage(this, QStringLiteral("Please select a ") + ProviderName() + QStringLiteral(" table or view."));
    return;
  }
  // The dictionary writes the SELECT for the object in the current schema, and the new SQL page
  // runs it.
  ViewTableData(app_.DBObjectFactory()->GetDictionary().GetSelectSql(dbView_->GetSchema(), object));
}

void TMainForm::OpenSessionOfKind(const QString &defaultExtension, const QString &filter) {
  // The dialog starts where sessions are saved, when that folder exists.
  const QString sessions = DefaultSessionFolder();
  QString file =
      AskOpenFileName(this, QStringLiteral("Open Session"), filter, QFileInfo(sessions).isDir() ? sessions : QString());
  if (file.isEmpty())
    return;
  // A name typed without an extension gets the kind's, so "daily" for the first kind becomes
  // "daily.uld".
  if (QFileInfo(file).suffix().isEmpty())
    file += QLatin1Char('.') + defaultExtension;
  OpenSession(file);
}

void TMainForm::OpenSessionOfKind(const QString &convertType) {
  // Finds the type's index in ConvertKinds and opens with the SessionKinds entry at that index; an
  // unknown type does nothing.
  for (size_t i = 0; i < std::size(ConvertKinds); ++i)
    if (convertType == QLatin1String(ConvertKinds[i]))
      OpenSessionOfKind(QLatin1String(SessionKinds[i].extension), QLatin1String(SessionKinds[i].filter));
}

TStartTaskDlg *TMainForm::ShowStartTask() {
  if (!loggedOn_)
    return nullptr;
  // An existing launch dialog is raised and returned instead of opening a second one.
  if (startTask_) {
    startTask_->raise();
    startTask_->activateWindow();
    return startTask_;
  }
  auto *dialog = new TStartTaskDlg(*app_.SessionObjectFactory(), this);
  startTask_ = dialog;
  connect(dialog, &TStartTaskDlg::NewWizard, this, &TMainForm::NewWizard);
  connect(dialog, &TStartTaskDlg::OpenSessionOfKind, this,
          [this](const QString &convertType) { OpenSessionOfKind(convertType); });
  connect(dialog, &TStartTaskDlg::OpenSessionFile, this, &TMainForm::OpenSession);
  dialog->show();
  return dialog;
}

bool TMainForm::CreateBatchFile(const QString &sessionFile) {
  // Fills the creator from both sides' logon options; the menu action passes an empty session
  // name.
  TBatchFileCreator creator;
  creator.SourceLogonOption = &app_.MongoObjectFactory()->GetLogon().GetMongoLogonOption();
  creator.DestLogonOption = &app_.DBObjectFactory()->GetLogon().GetDBLogonOption();
  creator.Executable = ScriptExecutable;
  return creator.ExecuteFor(this, sessionFile);
}

TWizardContext TMainForm::WizardContext() {
  // Collects what a wizard needs from this window: the Mongo connection, the destination factory,
  // and callbacks to reconnect the destination, open SQL in a page and make a batch file; the
  // callbacks hold this and the logon, so a wizard must not outlive the window.
  TWizardContext context;
  context.Mongo = &app_.MongoObjectFactory()->GetConnection();
  context.DB = app_.DBObjectFactory();
  TDBLogon *logon = &app_.DBObjectFactory()->GetLogon();
  context.EnsureConnected = [logon] { return logon->EnsureConnected(); };
  context.OpenSql = [this](const QString &sql) { ViewTableData(sql); };
  context.MakeBatchFile = [this](const QString &sessionFile) { CreateBatchFile(sessionFile); };
  return context;
}

TConvertWizard *TMainForm::StartWizard(const QString &convertType) {
  if (!loggedOn_)
    return nullptr;
  TConvertWizard *wizard = nullptr;
  try {
    wizard = TConvertWizard::New(*app_.SessionObjectFactory(), convertType, WizardContext(), this);
  } catch (const std::exception &e) {
    ShowError(this, QString::fromUtf8(e.what()));
    return nullptr;
  }
  // A finished wizard deletes itself later; its QPointer in wizards_ then turns null, and the
  // nulls are pruned each time a wizard starts.
  connect(wizard, &TConvertWizard::Finished, wizard, &QObject::deleteLater);
  wizards_.removeAll(nullptr);
  wizards_ << wizard;
  return wizard;
}

TConvertWizard *TMainForm::NewWizard(const QString &convertType) {
  TConvertWizard *wizard = StartWizard(convertType);
  if (wizard != nullptr)
    wizard->Run();
  return wizard;
}

TConvertWizard *TMainForm::OpenSession(const QString &fileName) {
  // Reads the convert type from the file; an empty result means it is not a session file of this
  // program.
  auto type = TConvertTypeOptions::CreateFromSessionFile(fileName);
  if (!type) {
    ShowError(this, QStringLiteral("\"") + fileName + QStringLiteral("\" is no session file of this program."));
    return nullptr;
  }
  TConvertWizard *wizard = StartWizard(type->ConvertType);
  // A wizard that cannot load the session is discarded; one that could not be started has already
  // returned null.
  if (wizard != nullptr && !wizard->OpenSession(fileName)) {
    wizard->deleteLater();
    return nullptr;
  }
  return wizard;
}

bool TMainForm::CloseWizards() {
  // Asks each live wizard to close in turn; the first that refuses stops the loop, and the ones
  // after it stay open.
  for (const QPointer<TConvertWizard> &wizard : wizards_)
    if (wizard != nullptr && !wizard->Close())
      return false;
  return true;
}

void TMainForm::closeEvent(QCloseEvent *event) {
  // A wizard that refuses to close cancels the window's close; otherwise the pages close before
  // the window does.
  if (!CloseWizards()) {
    event->ignore();
    return;
  }
  pager_->CloseAll();
  event->accept();
}

} // namespace quorvane
