/*
 * Drives session handling through the logged-on main window: a convert session is offered for
 * saving on close only when it changed, a save replaces the old file and keeps its content as
 * .bak, a failed save keeps the wizard open, Save & Make Batch writes a script that /bin/sh then
 * runs against the sample data, scheduling installs a line into a test crontab, the launch dialog
 * opens recent sessions once per run, and a designed table is read back from the catalogue, again
 * against PostgreSQL. DesignOrders brings a new session to its summary page and CloseAndSaveAs
 * closes it, answering the save dialog. Answers for questions are queued on dialogs_ in the order
 * the questions come, and each WhenShown must exist before the action that shows its dialog.
 */
#include "app/AppSettings.h"
#include "app/RecentList.h"
#include "db/DBDictionary.h"
#include "db/TableInfo.h"
#include "main/BatchScript.h"
#include "platform/RegistryStore.h"
#include "platform/UniQuery.h"
#include "session/ConvertSession.h"
#include "support/FakeCrontab.h"
#include "support/Fixtures.h"
#include "ui/LoggedOnTest.h"
#include "ui/ModalDialog.h"
#include "ui/widgets/BackgroundTask.h"
#include "ui/wizard/ConvertWizard.h"

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTableWidget>
#include <QToolButton>

namespace quorvane {
namespace {

using test::ChooseInCell;

using test::WhenShown;

// Saving sessions, finding them again and scheduling them, from the
// logged-on main window into the test's SQLite file.
class SessionDialogsTest : public test::WindowsTest {
protected:
  // A wizard still open at the end gets No queued first, so the save question Close may raise is
  // answered without blocking; wizard_ is null whenever CloseAndSaveAs already ended it.
  void TearDown() override {
    if (wizard_ != nullptr) {
      dialogs_.Answer(false);
      wizard_->Close();
    }
    WindowsTest::TearDown();
  }

  // Clicks with the mouse, as a user would, on the Next button of whichever page is current.
  void Next() { QTest::mouseClick(wizard_->CurrentPage()->NextButton(), Qt::LeftButton); }
  // The folder a session saved under a bare name lands in, below a Quorvane subfolder, as the
  // first test checks.
  QString Documents() const { return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); }

  // A new collection-to-table session of orders into the table orders, on
  // its summary page.
  void DesignOrders() {
    // ASSERT failures here only return from this helper, so every caller checks HasFatalFailure
    // before going on.
    wizard_ = form_->NewWizard(QStringLiteral("MongoCollectionToTable"));
    ASSERT_NE(wizard_, nullptr);
    ChooseItem(Control<QComboBox>(wizard_->SourcePage(), "cbbSourceCollection"), QStringLiteral("orders"));
    Next();
    // The collected messages are printed on failure to show why the page did not advance.
    ASSERT_EQ(wizard_->CurrentPage(), wizard_->DestPage()) << Messages().join('|').toStdString();
    ChooseItem(Control<QComboBox>(wizard_->DestPage(), "cbbDestTable"), QStringLiteral("orders"));
    // Append loads into the existing orders table of the destination.
    ChooseItem(Control<QComboBox>(wizard_->DestPage(), "cbbLoadType"), QStringLiteral("Append"));
    // Columns the table has no field for stay out.
    auto *fields = Control<QTableWidget>(wizard_->DestPage(), "grdFields");
    for (int row = 0; row < fields->rowCount(); ++row)
      if (fields->item(row, 2)->text().isEmpty())
        fields->item(row, 0)->setCheckState(Qt::Unchecked);
    Next();
    ASSERT_EQ(wizard_->CurrentPage(), wizard_->SummaryPage()) << Messages().join('|').toStdString();
  }
  // Closes the wizard's page; the save dialog, when it shows, gets the name
  // (none: Cancel). Whether the wizard ended.
  bool CloseAndSaveAs(const QString &name, bool *asked = nullptr) {
    // The QPointer becomes null when the wizard object is destroyed, which is what the final wait
    // polls for; the raw wizard_ is cleared first so TearDown never touches a destroyed wizard.
    QPointer<TConvertWizard> wizard = wizard_;
    WhenShown save("SessionSaveDlg", [&](QDialog *dialog) {
      if (name.isNull()) {
        Click(dialog, "CancelBtn");
        return;
      }
      Control<QLineEdit>(dialog, "edtSessionFile")->setText(name);
      Click(dialog, "OKBtn");
    });
    // Closing the current page is what raises the save question, answered from dialogs_, and then
    // the save dialog answered by the handler above; a null name takes Cancel, any other is typed
    // in and confirmed with OK.
    wizard_->CurrentPage()->close();
    if (asked != nullptr)
      *asked = save.Shown();
    // A page still current means the close was refused, for instance because the save failed;
    // false is returned and wizard_ kept so a later call or TearDown can close it.
    if (wizard_->CurrentPage() != nullptr)
      return false;
    wizard_ = nullptr;
    // The wizard is destroyed some time after its page closes, so destruction is waited for rather
    // than checked once.
    return WaitFor([&] { return wizard == nullptr; });
  }

  // A table designed in the dialog of the destination tree, made on the
  // server and read back from its catalogue; then its structure shown
  // read-only from the tree.
  void DesignAndReadBack() {
    // The Postgres variant drops this table in SetUp and TearDown, so each run creates it anew.
    const QString table = QStringLiteral("qv_parts");
    // Registered before the design handler because OK in the design dialog shows this message
    // while that handler is still running; on failure the SQL sent is printed.
    WhenShown result("SqlMessageForm", [&](QDialog *message) {
      EXPECT_EQ(Control<QLabel>(message, "txtMessage")->text(), QStringLiteral("Table created."))
          << Control<QPlainTextEdit>(message, "edtSql")->toPlainText().toStdString();
      message->accept();
    });
    WhenShown design("CreateTableDlg", [&](QDialog *dialog) {
      Control<QLineEdit>(dialog, "edtTableName")->setText(table);
      auto *columns = Control<QTableWidget>(dialog, "grdColumns");
      Click(dialog, "btnInsertColumn");
      Click(dialog, "btnInsertColumn");
      ASSERT_EQ(columns->rowCount(), 2);
      // Columns of grdColumns as filled here: name, type chosen through the cell's editor, default
      // value, not-null check, key check; id becomes an integer not-null key, part_name a
      // varchar(40) defaulting to none.
      const struct {
        const char *name, *type, *defaultValue;
        bool notNull, key;
      } rows[] = {{"id", "integer", "", true, true}, {"part_name", "varchar(40)", "none", false, false}};
      for (int row = 0; row < 2; ++row) {
        columns->item(row, 0)->setText(QLatin1String(rows[row].name));
        ChooseInCell(columns, row, 1, QLatin1String(rows[row].type));
        columns->item(row, 2)->setText(QLatin1String(rows[row].defaultValue));
        columns->item(row, 3)->setCheckState(rows[row].notNull ? Qt::Checked : Qt::Unchecked);
        columns->item(row, 4)->setCheckState(rows[row].key ? Qt::Checked : Qt::Unchecked);
      }
      // One index named ix_part on part_name, which the catalogue read below must report as
      // UNIQUE.
      Click(dialog, "btnInsertIndex");
      auto *indexes = Control<QTableWidget>(dialog, "grdIndexes");
      indexes->item(0, 0)->setText(QStringLiteral("ix_part"));
      indexes->item(0, 1)->setText(QStringLiteral("part_name"));
      Click(dialog, "OKBtn");
      // A dialog still visible after OK means it refused the design; the failure is recorded with
      // the messages and the dialog rejected so the test does not hang.
      if (dialog->isVisible()) {
        ADD_FAILURE() << "the dialog stayed: " << Messages().join('|').toStdString();
        dialog->reject();
      }
    });
    form_->DBObjectView().Action(QStringLiteral("Create Table"))->trigger();
    // Both dialogs open modally within trigger, so both must have been seen once it returns.
    ASSERT_TRUE(design.Shown() && result.Shown());

    TDBObjectFactory &db = *app_->DBObjectFactory();
    std::unique_ptr<TTableInfo> info;
    {
      // The connection's lock is held only for the catalogue read; the braces release it before
      // the checks.
      const std::lock_guard<std::mutex> hold(ConnectionLock(&db.GetConnection()));
      info = db.GetDictionary().GetTableInfo(form_->DBObjectView().GetSchema(), table);
    }
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->FieldNames, (QStringList{QStringLiteral("id"), QStringLiteral("part_name")}));
    EXPECT_TRUE(info->IsPrimaryKey(QStringLiteral("id")));
    EXPECT_TRUE(info->IsNotNull(QStringLiteral("id")));
    EXPECT_FALSE(info->IsPrimaryKey(QStringLiteral("part_name")));
    // Checked with contains, so a default the catalogue returns quoted, such as 'none', still
    // matches.
    EXPECT_TRUE(info->DefaultValues.Value(QStringLiteral("part_name")).contains(QStringLiteral("none")));
    QStringList indexed;
    // Each index gives a "columns:kind" entry, e.g. "part_name:UNIQUE" for ix_part.
    for (const auto &[name, columns] : info->IndexColumns.Items())
      indexed << columns + QLatin1Char(':') + info->IndexKinds.Value(name);
    EXPECT_TRUE(indexed.contains(QStringLiteral("part_name:UNIQUE"))) << indexed.join(',').toStdString();

    // The tree shows it; its structure opens read-only.
    ASSERT_TRUE(WaitFor([&] { return !form_->DBObjectView().Busy(); }));
    // The target tree refreshes once the view is no longer busy; the new table must appear exactly
    // once in it.
    auto *tree = form_->findChild<QTreeWidget *>(QStringLiteral("tvTargetDB"));
    const auto found = tree->findItems(table, Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(found.size(), 1);
    tree->setCurrentItem(found.first());
    WhenShown structure("CreateTableDlg", [&](QDialog *dialog) {
      // A hidden insert button is the sign that the dialog shows the structure read-only.
      EXPECT_FALSE(Control<QToolButton>(dialog, "btnInsertColumn")->isVisible());
      EXPECT_EQ(Control<QTableWidget>(dialog, "grdColumns")->rowCount(), 2);
      EXPECT_EQ(Control<QLineEdit>(dialog, "edtTableName")->text(), table);
      Click(dialog, "OKBtn");
    });
    form_->DBObjectView().Action(QStringLiteral("View Table Struct"))->trigger();
    ASSERT_TRUE(WaitFor([&] { return structure.Shown(); }));
  }

  // The wizard under test, or null; set by DesignOrders and by tests that open sessions, cleared
  // by CloseAndSaveAs when the wizard ends.
  TConvertWizard *wizard_ = nullptr;
};

TEST_F(SessionDialogsTest, AChangedSessionIsOfferedForSavingAndAnUnchangedOneIsNot) {
  // A new session whose destination has no table yet closes without a word.
  wizard_ = form_->NewWizard(QStringLiteral("MongoCollectionToTable"));
  // No question and no other message may be added while the undesigned session closes.
  const qsizetype before = Messages().size();
  ASSERT_TRUE(CloseAndSaveAs(QString()));
  EXPECT_EQ(Messages().size(), before);

  // A designed one asks with its description; the name typed has blanks
  // and no folder.
  DesignOrders();
  ASSERT_FALSE(HasFatalFailure());
  // Yes to the save question; the save dialog then gets the name.
  dialogs_.Answer(true);
  bool asked = false;
  ASSERT_TRUE(CloseAndSaveAs(QStringLiteral(" my orders "), &asked));
  EXPECT_TRUE(asked);
  EXPECT_TRUE(Messages().last().startsWith(QStringLiteral("Save changed session now?\r\nFrom : ")))
      << Messages().last().toStdString();
  // " my orders " is trimmed, its inner blank becomes an underscore, .uld is added and, having no
  // folder, the file goes under Documents/Quorvane.
  const QString file = Documents() + QStringLiteral("/Quorvane/my_orders.uld");
  ASSERT_TRUE(QFile::exists(file)) << file.toStdString();
  EXPECT_FALSE(QFile::exists(file + QStringLiteral(".bak"))) << "the new file held nothing to keep";
  // The saved file heads the recent list of collection-to-table sessions.
  EXPECT_EQ(TRecentList(QStringLiteral("CollectionToTableSessions")).Files().value(0), file);

  // Loaded and closed unchanged: no question.
  wizard_ = form_->OpenSession(file);
  ASSERT_NE(wizard_, nullptr) << Messages().join('|').toStdString();
  const qsizetype loaded = Messages().size();
  ASSERT_TRUE(CloseAndSaveAs(QString()));
  EXPECT_EQ(Messages().size(), loaded) << Messages().join('|').toStdString();

  // Changed: the question names the file; Yes and then Cancel still closes.
  wizard_ = form_->OpenSession(file);
  ASSERT_NE(wizard_, nullptr);
  // Changing any setting of a loaded session marks it changed, so closing asks again, naming the
  // file.
  Control<QSpinBox>(wizard_->SummaryPage(), "edtErrorsToAllow")->setValue(7);
  dialogs_.Answer(true);
  // Yes to the question and Cancel in the save dialog still close the wizard, and nothing is
  // written, so no .bak appears.
  ASSERT_TRUE(CloseAndSaveAs(QString(), &asked));
  EXPECT_TRUE(asked);
  EXPECT_EQ(Messages().last(), QStringLiteral("Save changed session now?\r\n") + file);
  EXPECT_FALSE(QFile::exists(file + QStringLiteral(".bak")));

  // Saved over: the old content stays as ".bak".
  const QFileInfo first(file);
  QFile old(file);
  ASSERT_TRUE(old.open(QIODevice::ReadOnly));
  const QByteArray oldText = old.readAll();
  old.close();
  wizard_ = form_->OpenSession(file);
  ASSERT_NE(wizard_, nullptr);
  Control<QSpinBox>(wizard_->SummaryPage(), "edtErrorsToAllow")->setValue(9);
  dialogs_.Answer(true);
  // Saving under the same name keeps the old content as .bak and writes the new setting into the
  // file.
  ASSERT_TRUE(CloseAndSaveAs(file));
  QFile backup(file + QStringLiteral(".bak"));
  ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
  EXPECT_EQ(backup.readAll(), oldText);
  QFile saved(file);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_TRUE(saved.readAll().contains("ErrorsToAllow=9"));
}

TEST_F(SessionDialogsTest, ASaveThatFailsKeepsTheWizardOpen) {
  DesignOrders();
  ASSERT_FALSE(HasFatalFailure());
  // A name that exists but cannot be replaced by a file: a folder.
  const QString file = dir_.FilePath(QStringLiteral("orders.uld"));
  // A folder at the file's path makes the save fail, so the wizard must stay open.
  QDir().mkpath(file);
  dialogs_.Answer(true);
  EXPECT_FALSE(CloseAndSaveAs(file));
  EXPECT_NE(wizard_->CurrentPage(), nullptr) << "the wizard stays open";
  EXPECT_TRUE(Messages().last().startsWith(QStringLiteral("The session could not be saved: ")))
      << Messages().last().toStdString();
  // Closing without saving stays the user's choice.
  dialogs_.Answer(false);
  // After a failed save, No to the question still closes the wizard.
  EXPECT_TRUE(CloseAndSaveAs(QString()));
}

TEST_F(SessionDialogsTest, SaveAndMakeBatchFileWritesAScriptThatRunsTheSession) {
  // Points the generated script at the built executable, so the script can actually be run below.
  form_->ScriptExecutable = QStringLiteral(QUORVANE_EXE);
  DesignOrders();
  ASSERT_FALSE(HasFatalFailure());
  const QString file = dir_.FilePath(QStringLiteral("nightly orders.uld"));
  // Log and script names derive from the session name without its .uld: "nightly orders.log" and
  // "nightly orders.sh".
  const QString base = dir_.FilePath(QStringLiteral("nightly orders"));
  WhenShown script("BatchFileCreateDlg", [&](QDialog *dialog) {
    EXPECT_EQ(Control<QLineEdit>(dialog, "edtSessionFile")->text(), file);
    EXPECT_EQ(Control<QLineEdit>(dialog, "edtLogFile")->text(), base + QStringLiteral(".log"));
    EXPECT_EQ(Control<QLineEdit>(dialog, "edtBatchFile")->text(), base + QStringLiteral(".sh"));
    EXPECT_EQ(Control<QLabel>(dialog, "lblSourceType")->text(), QStringLiteral("Mongo (Source DB)"));
    EXPECT_EQ(Control<QLabel>(dialog, "lblDestType")->text(), QStringLiteral("SQLite (Target DB)"));
    // The option label shows the Mongo password masked.
    EXPECT_TRUE(Control<QLabel>(dialog, "lblSourceOption")->text().contains(QStringLiteral("mongo_password='******'")));
    EXPECT_EQ(Control<QLineEdit>(dialog, "edtCrontab")->text(),
              QStringLiteral("0 2 * * * '") + base + QStringLiteral(".sh'"));
    // Two answers queued in order for the two questions that follow OK: the created-file notice,
    // then No to opening the script in the editor.
    dialogs_.Answer(true);  // File ... Created.
    dialogs_.Answer(false); // not into the editor
    Click(dialog, "OKBtn");
  });
  WhenShown save("SessionSaveDlg", [&](QDialog *dialog) {
    // Read as shown: one "&", not the mnemonic's escape.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(Control<QPushButton>(dialog, "btnSaveAndMakeBatch"))
                  ->text(QAccessible::Name),
              QStringLiteral("Save & Make Batch File"));
    Control<QLineEdit>(dialog, "edtSessionFile")->setText(file);
    Click(dialog, "btnSaveAndMakeBatch");
  });
  // The run page's save button opens the save dialog without closing the wizard.
  Click(wizard_->ConvertPage(), "btnSaveSession");
  ASSERT_TRUE(save.Shown() && script.Shown());
  EXPECT_TRUE(Messages().contains(QStringLiteral("File ") + base + QStringLiteral(".sh Created.")))
      << Messages().join('|').toStdString();
  // A session made in the windows makes its tables with the exact types.
  EXPECT_TRUE(dir_.ReadFile(QStringLiteral("nightly orders.uld")).contains("Types=exact"));

  QProcess shell;
  shell.start(QStringLiteral("/bin/sh"), {base + QStringLiteral(".sh")});
  // The script runs the session outside this process; it gets up to 60 seconds.
  ASSERT_TRUE(shell.waitForFinished(60000));
  // The sample's orders: three go in, one goes to the bad file (a partial
  // run ends with status 1).
  EXPECT_EQ(shell.exitCode(), 1) << shell.readAllStandardError().toStdString()
                                 << dir_.ReadFile(QStringLiteral("nightly orders.log")).toStdString();
  // The orders table starts empty here, so exactly the three good records are in it.
  EXPECT_EQ(Count(QStringLiteral("orders")), 3);
  QFile log(base + QStringLiteral(".log"));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  // The log written by the script's run reports the same three records.
  EXPECT_TRUE(log.readAll().contains("Total Convert Records: 3"));
}

TEST_F(SessionDialogsTest, CreateAndScheduleTaskInstallsTheCrontabLineAfterAsking) {
  // The test's own crontab program and table.
  const QString program = test::WriteFakeCrontab(dir_.Path());
  ASSERT_FALSE(program.isEmpty());
  // QUORVANE_CRONTAB points the program at the test's crontab program, whose table lives in
  // crontab.table under the test folder; ScopedEnv undoes the setting when the test ends.
  test::ScopedEnv crontab{"QUORVANE_CRONTAB", program.toUtf8()};
  const QString session = dir_.FilePath(QStringLiteral("orders.uld"));
  QFile::copy(QStringLiteral(QV_SAMPLE_SESSIONS_DIR "/orders.uld"), session);
  const QString script = dir_.FilePath(QStringLiteral("orders.sh"));

  // Empty names from the Tools menu; the checks name what is missing.
  WhenShown dialog("BatchFileCreateDlg", [&](QDialog *window) {
    // Opened from the Tools menu, the dialog starts with empty names; OK then only shows what is
    // missing and leaves the dialog open for the fields to be filled.
    EXPECT_TRUE(Control<QLineEdit>(window, "edtSessionFile")->text().isEmpty());
    Click(window, "OKBtn");
    EXPECT_EQ(Messages().last(), QStringLiteral("Please enter sessoin file name."));
    Control<QLineEdit>(window, "edtSessionFile")->setText(session);
    Control<QLineEdit>(window, "edtLogFile")->setText(dir_.FilePath(QStringLiteral("orders.log")));
    Control<QLineEdit>(window, "edtBatchFile")->setText(script);
    dialogs_.Answer(true); // File ... Created.
    // Answers queued in order: the created-file notice, then yes to adding the crontab line.
    dialogs_.Answer(true); // add the line
    Click(window, "btnSchedule");
  });
  form_->findChild<QAction *>(QStringLiteral("actCreateBatchFile"))->trigger();
  ASSERT_TRUE(dialog.Shown());
  // The scheduled line: minute 0, hour 2, every day, the script path in single quotes.
  const QString line = QStringLiteral("0 2 * * * '") + script + QStringLiteral("'");
  EXPECT_TRUE(
      Messages().contains(QStringLiteral("Add this line to your crontab (runs every night at 02:00)?\r\n") + line))
      << Messages().join('|').toStdString();
  // The last message names crontab -e for editing the schedule later.
  EXPECT_TRUE(Messages().last().contains(QStringLiteral("crontab -e"))) << Messages().last().toStdString();
  QFile table(dir_.FilePath(QStringLiteral("crontab.table")));
  ASSERT_TRUE(table.open(QIODevice::ReadOnly));
  // The table holds exactly the one line plus its newline; removing it must leave no lines.
  EXPECT_EQ(table.readAll(), line.toUtf8() + "\n");
  table.close();
  EXPECT_TRUE(TCrontab().Remove(line));
  EXPECT_TRUE(TCrontab().Lines().isEmpty());
}

TEST_F(SessionDialogsTest, TheLaunchDialogOpensRecentSessionsAndCanStayAway) {
  const QString session = dir_.FilePath(QStringLiteral("orders.uld"));
  QFile::copy(QStringLiteral(QV_SAMPLE_SESSIONS_DIR "/orders.uld"), session);
  TRecentList recent(QStringLiteral("CollectionToTableSessions"));
  // Added oldest first, so the session added last must head the launch dialog's menu.
  recent.Add(dir_.FilePath(QStringLiteral("older.uld")));
  recent.Add(session);

  // Shown once after the first logon of a run.
  TAppSettings::ShowLaunch = true;
  // Logging off and on again makes this the logon that shows the launch dialog.
  form_->Logoff();
  LogOn();
  QPointer<QDialog> launch;
  ASSERT_TRUE(WaitFor([&] {
    launch = form_->findChild<QDialog *>(QStringLiteral("StartTaskDlg"));
    return launch != nullptr && launch->isVisible();
  }));
  EXPECT_EQ(launch->windowTitle(), QStringLiteral("Start a task - Quorvane"));
  auto *notShow = Control<QCheckBox>(launch, "cbNotShowOnStart");
  EXPECT_FALSE(notShow->isChecked());
  // The choice is stored at once under NotShowLaunch as "-1", and TAppSettings::Load reads it back
  // as ShowLaunch false.
  notShow->click();
  EXPECT_EQ(TRegistryStore().ReadString(QStringLiteral("Software\\Velmora\\Quorvane"), QStringLiteral("NotShowLaunch")),
            QStringLiteral("-1"));
  TAppSettings::Load(); // the next start
  EXPECT_FALSE(TAppSettings::ShowLaunch);

  QMenu *menu = Control<QToolButton>(launch, "btnOpenCollectionToTable")->menu();
  ASSERT_NE(menu, nullptr);
  QStringList entries;
  for (QAction *action : menu->actions())
    entries << action->text();
  EXPECT_EQ(entries, (QStringList{session, dir_.FilePath(QStringLiteral("older.uld"))}));
  // The test added nothing to the query-to-table list, and that menu's first entry is expected
  // disabled.
  EXPECT_FALSE(Control<QToolButton>(launch, "btnOpenQueryToTable")->menu()->actions().first()->isEnabled());
  // Choosing a recent session closes the launch dialog and opens the session's summary page, which
  // is polled for among the top-level windows.
  menu->actions().first()->trigger();
  QApplication::processEvents();
  EXPECT_TRUE(launch == nullptr || !launch->isVisible());
  ASSERT_TRUE(WaitFor([&] {
    for (QWidget *window : QApplication::topLevelWidgets())
      if (auto *page = qobject_cast<TSummaryDlg *>(window); page != nullptr && page->isVisible())
        return true;
    return false;
  }));
  // Not again in the same run.
  form_->Logoff();
  // ShowLaunch is forced true again, so only the once-per-run rule can keep the dialog away after
  // this logon.
  TAppSettings::ShowLaunch = true;
  LogOn();
  QApplication::processEvents();
  int shown = 0;
  for (auto *dialog : form_->findChildren<QDialog *>(QStringLiteral("StartTaskDlg")))
    shown += dialog->isVisible() ? 1 : 0;
  EXPECT_EQ(shown, 0);
}

TEST_F(SessionDialogsTest, ATableDesignedInItsDialogIsMadeAndItsStructureShown) { DesignAndReadBack(); }

// The same into the test PostgreSQL server.
class PostgresSessionDialogsTest : public SessionDialogsTest {
protected:
  void SetUp() override {
    // A port of 0 means no test server; QV_REQUIRE_SERVER decides before the base SetUp logs on,
    // and the drop removes a table left by an earlier run so the create does not fail.
    postgresPort_ = test::PostgresFixturePort();
    QV_REQUIRE_SERVER(postgresPort_ != 0, "the test PostgreSQL server is not running; ctest starts it");
    SessionDialogsTest::SetUp();
    app_->DBObjectFactory()->GetConnection().ExecSQL(QStringLiteral("drop table if exists public.qv_parts"));
  }
  void TearDown() override {
    // The table is dropped only while the connection is still up, before the base TearDown.
    if (app_ != nullptr && app_->DBObjectFactory()->GetConnection().Connected())
      app_->DBObjectFactory()->GetConnection().ExecSQL(QStringLiteral("drop table if exists public.qv_parts"));
    SessionDialogsTest::TearDown();
  }
};

TEST_F(PostgresSessionDialogsTest, ATableDesignedInItsDialogIsMadeAndItsStructureShown) { DesignAndReadBack(); }

} // namespace
} // namespace quorvane
