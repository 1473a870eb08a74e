/*
 * Drives the main window and its child windows through their actions, trees and pages, as a user
 * would, and checks what they show. Every fixture here builds on test::WindowTest, so each test
 * has its own settings folder, scripted dialog answers and the modal watchdog. PostgresSqlFormTest
 * runs a SQL window on the test PostgreSQL server to check Stop. The WindowsTest tests work on a
 * logged-on main window with a MongoDB source and a SQLite target. SqlServerWindowsTest logs on by
 * hand against a scripted SQL Server that answers catalogue queries from JSON rules. Queries,
 * drops and tree loads finish in the background, so most checks poll Busy() with WaitFor.
 */
#include "db/DBDictionary.h"
#include "db/DBObjectFactory.h"
#include "main/Brimlet.h"
#include "platform/Paths.h"
#include "platform/UniConnection.h"
#include "platform/UniQuery.h"
#include "support/TdsServer.h"
#include "support/TestDatabase.h"
#include "ui/GuiThreadWatch.h"
#include "ui/LoggedOnTest.h"
#include "ui/WindowTest.h"
#include "ui/logon/BrimletLogonForm.h"
#include "ui/logon/MongoLogonForm.h"
#include "ui/main/DBObjectView.h"
#include "ui/main/MDIPager.h"
#include "ui/main/MainForm.h"
#include "ui/main/MongoObjectView.h"
#include "ui/query/MongoQueryForm.h"
#include "ui/query/QueryResultModel.h"
#include "ui/query/SqlForm.h"
#include "ui/query/TextViewerForm.h"
#include "ui/widgets/BackgroundTask.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTableWidget>
#include <QTreeWidget>

#include <chrono>
#include <functional>
#include <thread>

namespace quorvane {
namespace {

// The SQL window on the test PostgreSQL server, whose statements can be
// cancelled while they run.
class PostgresSqlFormTest : public test::WindowTest {
protected:
  // The base SetUp runs first, so the application object exists before the connection and the form
  // are made; the form is built last, on a connection that is already connected.
  void SetUp() override {
    WindowTest::SetUp();
    connection_ = TDBObjectFactory::CreateConnection(QStringLiteral("PostgreSQL"));
    QString schema;
    QV_USE_TEST_DATABASE(*connection_, QStringLiteral("PostgreSQL"), QString(), schema);
    connection_->Connect();
    form_ = std::make_unique<TSqlForm>(*connection_, nullptr);
  }
  // Released in the reverse order of SetUp: the form before the connection it was built on, and
  // both before the base TearDown frees the application instance.
  void TearDown() override {
    form_.reset();
    connection_.reset();
    WindowTest::TearDown();
  }

  // The SQL window runs on this connection; its ConnectionLock must stay free while the window
  // runs a statement.
  std::unique_ptr<TUniConnection> connection_;
  std::unique_ptr<TSqlForm> form_;
};

// Each pass starts a 60-second pg_sleep, checks that the connection lock is not held during it,
// stops it, and requires the window to go idle long before the sleep could have ended by itself.
TEST_F(PostgresSqlFormTest, StopExecuteCancelsTheRunningStatementOnTheWindowsOwnConnection) {
  // A query (counted first) and a script.
  for (const char *script : {"select pg_sleep(60)", "select 1; select pg_sleep(60)"}) {
    form_->SetSqlText(QString::fromUtf8(script));
    QElapsedTimer timer;
    timer.start();
    // Run returns at once with the statement under way, so Busy must already be true; the 300 ms
    // wait gives the statement time to be running before the lock is tried.
    form_->Run();
    ASSERT_TRUE(form_->Busy());
    QTest::qWait(300);
    {
      // The main window's connection stays free for the trees and wizards.
      const std::unique_lock<std::mutex> shared(ConnectionLock(connection_.get()), std::try_to_lock);
      // try_to_lock never blocks: owns_lock is false only if something holds the lock at this
      // moment, which here would be the running statement holding it for its whole length.
      EXPECT_TRUE(shared.owns_lock()) << script;
    }
    form_->Stop();
    ASSERT_TRUE(WaitFor([&] { return !form_->Busy(); }, 20000)) << script;
    // A cancelled 60 s sleep must end within 30 s of Run; a window that waited the sleep out would
    // need at least 60 s and fail here.
    EXPECT_LT(timer.elapsed(), 30000) << script;
    EXPECT_TRUE(form_->InfoText().contains(QStringLiteral("Stopped"))) << form_->InfoText().toStdString();
  }
  // The window's connection takes the next statement.
  form_->SetSqlText(QStringLiteral("select 42 as answer"));
  // After two stops, the same window must still run a statement and fill its result model, here
  // with the single cell "42" at row 0, column 0.
  form_->Run();
  ASSERT_TRUE(WaitFor([&] { return !form_->Busy(); }));
  ASSERT_NE(form_->ResultModel(), nullptr) << form_->InfoText().toStdString();
  EXPECT_EQ(form_->ResultModel()->Text(0, 0), QStringLiteral("42"));
}

// The watch the run tests rely on tells a GUI thread that waits from one
// that is busy painting or computing.
TEST(GuiThreadWatchTest, ASleepCountsAndWorkDoesNot) {
  // Starts a fresh watch, schedules the work on the GUI thread 50 ms later and spins the event
  // loop for 600 ms, so a 300 ms task, ending near 350 ms, falls wholly inside the watch before
  // LongestWaitMs is read.
  const auto longestWith = [](const std::function<void()> &onGuiThread) {
    const test::GuiThreadWatch watch;
    QTimer::singleShot(50, onGuiThread);
    QTest::qWait(600);
    return watch.LongestWaitMs();
  };
  // A 300 ms sleep blocks the GUI thread without doing any work, so the longest wait seen must
  // come close to it; 250 leaves 50 ms of slack for timer jitter.
  EXPECT_GE(longestWith([] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }), 250);
  EXPECT_LT(longestWith([] {
              QElapsedTimer busy;
              busy.start();
              // volatile keeps the compiler from removing the loop, so the thread really computes
              // for 300 ms; the watch must report under 100 ms for that.
              volatile unsigned spin = 0;
              while (busy.elapsed() < 300)
                spin = spin + 1;
            }),
            100);
}

using test::WindowsTest;

// The caption joins the source, with nothing before the @ here, and the target SQLite file, the
// two parts separated by two spaces; the test's own port and file are filled in.
TEST_F(WindowsTest, LogonFillsBothTreesAndTheCaption) {
  EXPECT_EQ(form_->windowTitle(), QStringLiteral("Quorvane -- Source Mongo: @127.0.0.1:") + QString::number(port_) +
                                      QStringLiteral(":shop  Target SQLite: ") + sqliteFile_);
  EXPECT_EQ(SourceTree()->topLevelItem(0)->text(0), QStringLiteral("shop"));
  const QStringList collections = Children(SourceTree(), {QStringLiteral("Collections")});
  for (const char *name : {"customers", "many", "orders", "products"})
    EXPECT_TRUE(collections.contains(QLatin1String(name))) << name;
  // The SQLite target holds exactly one table and one view, so each folder is compared as a whole
  // list rather than by containment.
  EXPECT_EQ(Children(TargetTree(), {QStringLiteral("Tables")}), QStringList{QStringLiteral("orders")});
  EXPECT_EQ(Children(TargetTree(), {QStringLiteral("Views")}), QStringList{QStringLiteral("paid_orders")});
  // SQLite has no schemas: no chooser.
  EXPECT_TRUE(Control<QComboBox>(form_.get(), "cbbTargetSchema")->isHidden());
  // Logged on, the target SQL query action is enabled and Logon is not;
  // LogoffClosesEveryQueryWindow checks the reverse after logging off.
  EXPECT_TRUE(form_->findChild<QAction *>(QStringLiteral("actTargetSqlQuery"))->isEnabled());
  EXPECT_FALSE(form_->findChild<QAction *>(QStringLiteral("actLogon"))->isEnabled());

  // Database Information asks the MongoDB server for its version.
  form_->findChild<QAction *>(QStringLiteral("actDatabaseInformation"))->trigger();
  TTextViewerForm *info = nullptr;
  // The information window opens in the background, so the test polls for it as a child of the
  // main form and stores the pointer inside the condition.
  ASSERT_TRUE(WaitFor([&] { return (info = form_->findChild<TTextViewerForm *>()) != nullptr; }));
  EXPECT_EQ(info->windowTitle(), QStringLiteral("Database Information"));
  EXPECT_TRUE(info->Text().contains(QStringLiteral("Source DB Version: "))) << info->Text().toStdString();
}

// Windows are opened in order, so pager pages 0, 1 and 2 are the query window, the collection view
// and the SQL view; every caption and child check relies on that order.
TEST_F(WindowsTest, QueryWindowsShowDocumentsAndRows) {
  TMongoQueryForm *query = form_->NewMongoQuery();
  ASSERT_NE(query, nullptr);
  EXPECT_EQ(form_->Pager().Caption(0), QStringLiteral(" Query"));
  // Sets the text, runs and waits for idle; processEvents then lets pending events be handled
  // before the status and result text are read.
  const auto run = [&](const QString &text) {
    query->SetQueryText(text);
    query->Run();
    EXPECT_TRUE(WaitFor([&] { return !query->Busy(); }));
    QApplication::processEvents();
  };
  run(QStringLiteral("db.many.find()"));
  // "many" shows all its 25 documents, "orders" reports "First 4 records", and a query matching
  // nothing shows "Empty" in place of a result.
  EXPECT_TRUE(query->StatusText().startsWith(QStringLiteral("25 records in "))) << query->StatusText().toStdString();
  run(QStringLiteral("db.orders.find()"));
  EXPECT_TRUE(query->StatusText().startsWith(QStringLiteral("First 4 records in ")))
      << query->StatusText().toStdString();
  EXPECT_TRUE(query->ResultText().contains(QStringLiteral("notebook")));
  run(QStringLiteral("db.orders.find({item: \"nothing\"})"));
  EXPECT_EQ(query->ResultText(), QStringLiteral("Empty"));

  // Viewing needs a collection; with one it opens on its first 20 documents.
  SourceTree()->setCurrentItem(SourceTree()->topLevelItem(0));
  // The database node, not a collection, is current here: the view request must answer with a
  // message and add no page.
  form_->MongoObjectView().ViewAction()->setEnabled(true);
  emit form_->MongoObjectView().ViewCollection();
  EXPECT_EQ(dialogs_.Texts().last(), QStringLiteral("Please select a collection."));
  EXPECT_EQ(form_->Pager().PageCount(), 1);
  Select(SourceTree(), QStringLiteral("orders"));
  // Selecting a collection enables View itself, and the new page queries its first 20 documents,
  // as its caption shows.
  EXPECT_TRUE(form_->MongoObjectView().ViewAction()->isEnabled());
  form_->MongoObjectView().ViewAction()->trigger();
  ASSERT_EQ(form_->Pager().PageCount(), 2);
  EXPECT_EQ(form_->Pager().Caption(1), QStringLiteral(" db.orders.find().limit(20)"));
  auto *viewed = qobject_cast<TMongoQueryForm *>(form_->Pager().Child(1));
  ASSERT_TRUE(WaitFor([&] { return !viewed->Busy(); }));
  QApplication::processEvents();
  EXPECT_TRUE(viewed->StatusText().startsWith(QStringLiteral("First 4 records"))) << viewed->StatusText().toStdString();

  // The destination side: nothing selected, then a view.
  TargetTree()->clearSelection();
  // With nothing selected in the target tree, the request is refused by a message before any SQL
  // window opens.
  emit form_->DBObjectView().ViewTableData();
  EXPECT_EQ(dialogs_.Texts().last(), QStringLiteral("Please select a SQLite table or view."));
  // paid_orders is a view, so Drop Table and View Table Struct are disabled and only its data can
  // be shown.
  Select(TargetTree(), QStringLiteral("paid_orders"));
  EXPECT_FALSE(form_->DBObjectView().Action(QStringLiteral("Drop Table"))->isEnabled());
  EXPECT_FALSE(form_->DBObjectView().Action(QStringLiteral("View Table Struct"))->isEnabled());
  form_->DBObjectView().Action(QStringLiteral("View Table Data"))->trigger();
  ASSERT_EQ(form_->Pager().PageCount(), 3);
  auto *sql = qobject_cast<TSqlForm *>(form_->Pager().Child(2));
  ASSERT_NE(sql, nullptr);
  EXPECT_TRUE(form_->Pager().Caption(2).startsWith(QStringLiteral("Target SQLite: select")))
      << form_->Pager().Caption(2).toStdString();
  ASSERT_TRUE(WaitFor([&] { return !sql->Busy(); }));
  // The data page for paid_orders reports "0 record(s)" on this SQLite file.
  EXPECT_TRUE(sql->StatusText().startsWith(QStringLiteral("0 record(s)"))) << sql->StatusText().toStdString();
}

// The main window's Edit actions act on whatever widget has focus, so the window is activated and
// the test waits until the editor really holds focus before triggering Delete.
TEST_F(WindowsTest, EditDeleteRemovesOnlyTheSelectionAndCanBeUndone) {
  TMongoQueryForm *query = form_->NewMongoQuery();
  ASSERT_NE(query, nullptr);
  auto *editor = query->findChild<QPlainTextEdit *>(QStringLiteral("edtQuery"));
  ASSERT_NE(editor, nullptr);
  editor->setPlainText(QStringLiteral("db.orders.find({qty: 1})"));
  QApplication::setActiveWindow(form_.get());
  editor->setFocus();
  ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == editor; }));
  QTextCursor cursor = editor->textCursor();
  // Offset 15 is just after the 15 characters of "db.orders.find(", and 23 is 8 characters
  // further, at the closing brace's end.
  cursor.setPosition(15);
  cursor.setPosition(23, QTextCursor::KeepAnchor); // "{qty: 1}"
  editor->setTextCursor(cursor);
  form_->findChild<QAction *>(QStringLiteral("actEditDelete"))->trigger();
  EXPECT_EQ(editor->toPlainText(), QStringLiteral("db.orders.find()"));
  // Undo must restore the whole deleted selection in one step.
  form_->findChild<QAction *>(QStringLiteral("actEditUndo"))->trigger();
  EXPECT_EQ(editor->toPlainText(), QStringLiteral("db.orders.find({qty: 1})"));
}

// Copy follows focus: first the text of the tree's selected node, then the selected cells of a
// grid.
TEST_F(WindowsTest, EditCopyCopiesWhatIsSelectedInATreeOrAGrid) {
  QApplication::setActiveWindow(form_.get());
  Select(SourceTree(), QStringLiteral("customers"));
  SourceTree()->setFocus();
  ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == SourceTree(); }));
  form_->findChild<QAction *>(QStringLiteral("actEditCopy"))->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("customers"));

  // Two cells of two rows of a grid: a line each, the columns apart by a tab.
  QTableWidget grid(3, 3, form_.get());
  // Fills a 3 by 3 grid with texts "r<row>c<column>", such as "r1c0" for row 1, column 0, so the
  // clipboard text shows exactly which cells were copied.
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column)
      grid.setItem(row, column, new QTableWidgetItem(QStringLiteral("r%1c%2").arg(row).arg(column)));
  grid.show();
  // QTableWidgetSelectionRange(1, 0, 2, 1) covers rows 1 to 2 and columns 0 to 1, four cells,
  // copied as two lines of two tab-separated values.
  grid.setRangeSelected(QTableWidgetSelectionRange(1, 0, 2, 1), true);
  grid.setFocus();
  ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == &grid; }));
  form_->findChild<QAction *>(QStringLiteral("actEditCopy"))->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("r1c0\tr1c1\nr2c0\tr2c1"));
  // Select All selects every cell; Paste leaves a grid as it is.
  form_->findChild<QAction *>(QStringLiteral("actEditSelectAll"))->trigger();
  // 9 is every cell of the 3 by 3 grid.
  EXPECT_EQ(grid.selectedItems().size(), 9);
  form_->findChild<QAction *>(QStringLiteral("actEditPaste"))->trigger();
  EXPECT_EQ(grid.item(0, 0)->text(), QStringLiteral("r0c0"));
}

TEST_F(WindowsTest, OpenSessionStartsInTheSessionsFolder) {
  const QString sessions = DocumentsFolder() + QStringLiteral("/Quorvane");
  ASSERT_TRUE(QDir().mkpath(sessions));
  // Cancelling stops the open, but the request is still recorded with its starting folder, which
  // must be the Quorvane folder under Documents made above.
  dialogs_.Answer(false); // the file dialog is cancelled
  form_->findChild<QAction *>(QStringLiteral("actOpenCollectionToTableSession"))->trigger();
  ASSERT_FALSE(dialogs_.Requests.isEmpty());
  EXPECT_EQ(dialogs_.Requests.last().kind, TDialogRequest::Kind::OpenFile);
  EXPECT_EQ(dialogs_.Requests.last().value, sessions);
}

TEST_F(WindowsTest, DroppingACollectionOrATableAsksFirst) {
  Select(SourceTree(), QStringLiteral("customers"));
  // Answering No keeps the collection, so it must still be listed after the question.
  dialogs_.Answer(false);
  form_->MongoObjectView().DropAction()->trigger();
  EXPECT_EQ(dialogs_.Texts().last(), QStringLiteral("Drop collection customers?"));
  EXPECT_TRUE(Children(SourceTree(), {QStringLiteral("Collections")}).contains(QStringLiteral("customers")));

  dialogs_.Answer(true);
  form_->MongoObjectView().DropAction()->trigger();
  // A second request while the first is under way is told, not dropped.
  ASSERT_TRUE(form_->MongoObjectView().Busy());
  form_->MongoObjectView().DropAction()->trigger();
  EXPECT_EQ(dialogs_.Texts().last(),
            QStringLiteral("Still busy with the previous request; try again when it is done."));
  // Waits for both the end of the drop and the refreshed tree, since the tree lists customers
  // until it reloads; orders is checked afterwards to show that only the chosen collection went.
  ASSERT_TRUE(WaitFor([&] {
    return !form_->MongoObjectView().Busy() &&
           !Children(SourceTree(), {QStringLiteral("Collections")}).contains(QStringLiteral("customers"));
  }));
  EXPECT_TRUE(Children(SourceTree(), {QStringLiteral("Collections")}).contains(QStringLiteral("orders")));

  // "Tables" itself is no table.
  Select(TargetTree(), QStringLiteral("Tables"));
  // DropTable is called directly with the folder node selected, so the check that the item is a
  // table answers before any question is asked.
  form_->DBObjectView().DropTable();
  EXPECT_EQ(dialogs_.Texts().last(), QStringLiteral("Please select a table."));
  Select(TargetTree(), QStringLiteral("orders"));
  dialogs_.Answer(true);
  form_->DBObjectView().Action(QStringLiteral("Drop Table"))->trigger();
  EXPECT_EQ(dialogs_.Texts().last(), QStringLiteral("Drop table orders?"));
  // With orders, the only table, dropped, the Tables folder must end up empty once the view is
  // idle.
  ASSERT_TRUE(WaitFor(
      [&] { return !form_->DBObjectView().Busy() && Children(TargetTree(), {QStringLiteral("Tables")}).isEmpty(); }));
}

// Two SQL windows and one MongoDB query window: logoff must close all three, hide the tab bar,
// reset the caption and both trees, disable the target query action and disconnect the
// application's connection.
TEST_F(WindowsTest, LogoffClosesEveryQueryWindow) {
  ASSERT_NE(form_->NewSqlQuery(), nullptr);
  ASSERT_NE(form_->NewMongoQuery(), nullptr);
  ASSERT_NE(form_->NewSqlQuery(), nullptr);
  // The first page is a SQL window, captioned with the target it queries.
  EXPECT_EQ(form_->Pager().Caption(0), QStringLiteral("Target SQLite: Query"));
  form_->findChild<QAction *>(QStringLiteral("actLogoff"))->trigger();
  ASSERT_TRUE(WaitFor([&] { return form_->Pager().PageCount() == 0; }));
  EXPECT_TRUE(Control<QTabBar>(form_.get(), "tcChildren")->isHidden());
  EXPECT_EQ(form_->windowTitle(), QStringLiteral("Quorvane -- Not Logged On"));
  EXPECT_FALSE(form_->LoggedOn());
  EXPECT_EQ(SourceTree()->topLevelItemCount(), 0);
  EXPECT_EQ(TargetTree()->topLevelItemCount(), 0);
  EXPECT_FALSE(form_->findChild<QAction *>(QStringLiteral("actTargetSqlQuery"))->isEnabled());
  EXPECT_FALSE(app_->DBObjectFactory()->GetConnection().Connected());
}

} // namespace
} // namespace quorvane

namespace quorvane {
namespace {

// The windows against the scripted SQL Server: its logon, its databases and
// its schemas in the tree.
class SqlServerWindowsTest : public test::WindowTest {};

// Scripts the SQL Server catalogue as JSON rules, logs on through the logon form as a user would,
// including one refused password, and then checks that choosing a schema reloads the target tree
// for it.
TEST_F(SqlServerWindowsTest, TheTreeFollowsTheChosenSchema) {
  // One column, or one row: a braced single array would be taken for a copy.
  const auto one = [](const QJsonArray &only) { return QJsonArray{QJsonValue(only)}; };
  // one(x) wraps x in an array of one element: here [["TABLE_NAME", "nvarchar(128)"]], a single
  // column, while one({"orders"}) is a single row holding "orders".
  const QJsonArray name = one(QJsonArray{"TABLE_NAME", "nvarchar(128)"});
  const QString tables = QStringLiteral("INFORMATION_SCHEMA\\.TABLES");
  // The views rule answers only when parameter 1 equals "VIEW", and the sales rule only when
  // parameter 0 equals "sales"; both come before the unconditioned rule that returns "orders" for
  // the same table pattern.
  QJsonObject views = test::Rows(tables, name, one({"v_orders"}));
  views.insert(QStringLiteral("when"), QJsonObject{{"param", 1}, {"equals", "VIEW"}});
  QJsonObject sales = test::Rows(tables, name, one({"regions"}));
  sales.insert(QStringLiteral("when"), QJsonObject{{"param", 0}, {"equals", "sales"}});
  test::TdsServer server;
  QV_START_TDS(server,
               QJsonArray{views, sales, test::Rows(tables, name, one({"orders"})),
                          test::Rows(QStringLiteral("INFORMATION_SCHEMA\\.SCHEMATA"),
                                     one({"SCHEMA_NAME", "nvarchar(128)"}), {QJsonArray{"dbo"}, QJsonArray{"sales"}}),
                          test::Rows(QStringLiteral("sys\\.databases"), one({"DATABASENAME", "nvarchar(128)"}),
                                     {QJsonArray{"master"}, QJsonArray{"qv"}})});
  // The source side is connected first, against the server that StartMongo starts.
  const int port = StartMongo();
  ASSERT_NE(port, 0);
  TMainForm form(*app_);
  form.show();
  // The test waits for the logon form to be visible before touching any of its controls.
  ASSERT_TRUE(WaitFor([&] { return form.LogonForm().isVisible(); }));
  TBrimletLogonForm &logon = form.LogonForm();
  QWidget *mongo = &logon.MongoForm();
  mongo->findChild<QLineEdit *>(QStringLiteral("edServer"))->setText(QStringLiteral("127.0.0.1"));
  mongo->findChild<QSpinBox *>(QStringLiteral("edtPort"))->setValue(port);
  mongo->findChild<QComboBox *>(QStringLiteral("cbbDatabase"))->setCurrentText(QStringLiteral("shop"));
  QTest::mouseClick(mongo->findChild<QPushButton *>(QStringLiteral("btnConnect")), Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return logon.MongoForm().IsConnected(); }));

  QWidget *db = &logon.DBForm();
  EXPECT_EQ(logon.DBForm().ProviderName(), QStringLiteral("SQL Server"));
  db->findChild<QLineEdit *>(QStringLiteral("edServer"))->setText(QStringLiteral("127.0.0.1"));
  db->findChild<QSpinBox *>(QStringLiteral("edtPort"))->setValue(server.Port());
  auto *authentication = db->findChild<QComboBox *>(QStringLiteral("cbbAuthentication"));
  auto *user = db->findChild<QLineEdit *>(QStringLiteral("edUsername"));
  EXPECT_FALSE(user->isEnabled()); // Windows authentication takes none
  // Chosen with the keyboard, so the combo box emits the signals a user's choice would; those must
  // enable the user name field.
  ChooseItem(authentication, QStringLiteral("SQL Server Authentication"));
  EXPECT_TRUE(user->isEnabled());
  user->setText(QLatin1String(test::TdsServer::User));
  auto *password = db->findChild<QLineEdit *>(QStringLiteral("edPassword"));
  // A wrong password first: the connect must fail, show "Cannot Connect." and raise a message that
  // contains the server's "Login failed".
  password->setText(QStringLiteral("not it"));
  auto *databases = db->findChild<QComboBox *>(QStringLiteral("cbbDatabase"));
  // Before any list has been fetched, the database box shows master.
  EXPECT_EQ(databases->currentText(), QStringLiteral("master"));
  auto *status = db->findChild<QLabel *>(QStringLiteral("lblConnect"));
  QTest::mouseClick(db->findChild<QPushButton *>(QStringLiteral("btnConnect")), Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return status->text() == QLatin1String("Cannot Connect."); }));
  EXPECT_TRUE(dialogs_.Texts().last().contains(QStringLiteral("Login failed")))
      << dialogs_.Texts().last().toStdString();

  password->setText(QLatin1String(test::TdsServer::Password));
  // With the right password, the database list is fetched from the sys.databases rule, which
  // returns two names, master and qv.
  logon.DBForm().DropDownDatabases();
  ASSERT_TRUE(WaitFor([&] { return !logon.DBForm().Busy(); }));
  EXPECT_EQ(databases->count(), 2);
  databases->setCurrentText(QLatin1String(test::TdsServer::Database));
  QTest::mouseClick(db->findChild<QPushButton *>(QStringLiteral("btnConnect")), Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return logon.DBForm().IsConnected(); }));
  // Both sides report connected before OK is clicked.
  QTest::mouseClick(logon.findChild<QPushButton *>(QStringLiteral("btnOk")), Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return form.LoggedOn(); }));
  // The tree loads in the background; it is done when the view is idle and orders, from the
  // unconditioned rule, is found.
  ASSERT_TRUE(WaitFor([&] {
    return !form.DBObjectView().Busy() && !form.findChild<QTreeWidget *>(QStringLiteral("tvTargetDB"))
                                               ->findItems(QStringLiteral("orders"), Qt::MatchRecursive)
                                               .isEmpty();
  }));
  // The target part of the caption names the provider, then user@host:port and the database, here
  // qv.
  EXPECT_TRUE(form.windowTitle().endsWith(QStringLiteral("  Target SQL Server: sa@127.0.0.1:") +
                                          QString::number(server.Port()) + QStringLiteral(":qv")))
      << form.windowTitle().toStdString();

  auto *tree = form.findChild<QTreeWidget *>(QStringLiteral("tvTargetDB"));
  auto *schemas = form.findChild<QComboBox *>(QStringLiteral("cbbTargetSchema"));
  // SQL Server has schemas, so the chooser is shown, starting on dbo.
  EXPECT_FALSE(schemas->isHidden());
  EXPECT_EQ(schemas->currentText(), QStringLiteral("dbo"));
  // Choosing sales makes the tables query match the sales rule: regions replaces orders, while
  // v_orders, whose rule has no schema condition, still appears.
  ChooseItem(schemas, QStringLiteral("sales"));
  ASSERT_TRUE(WaitFor([&] {
    return !form.DBObjectView().Busy() && !tree->findItems(QStringLiteral("regions"), Qt::MatchRecursive).isEmpty();
  }));
  EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("sales"));
  EXPECT_TRUE(tree->findItems(QStringLiteral("orders"), Qt::MatchRecursive).isEmpty());
  EXPECT_FALSE(tree->findItems(QStringLiteral("v_orders"), Qt::MatchRecursive).isEmpty());
  // The choice is also kept as the dictionary's current schema.
  EXPECT_EQ(app_->DBObjectFactory()->GetDictionary().CurrentSchema, QStringLiteral("sales"));
}

} // namespace
} // namespace quorvane
