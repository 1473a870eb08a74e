// Renders the windows on the sample data into PNG files (make screenshots):
// a MongoDB server of its own with the sample collections, a SQLite file as
// the destination, everything offscreen.

#include "app/App.h"
#include "app/AppSettings.h"
#include "db/DBObjectFactory.h"
#include "db/MsSqlDBClassInit.h"
#include "main/Brimlet.h"
#include "platform/UniConnection.h"
#include "support/PrivateMongo.h"
#include "support/TempDir.h"
#include "ui/ModalDialog.h"
#include "ui/dialogs/Dialogs.h"
#include "ui/logon/BrimletLogonForm.h"
#include "ui/logon/DBLogonForm.h"
#include "ui/logon/MongoLogonForm.h"
#include "ui/main/DBObjectView.h"
#include "ui/main/GuiApplication.h"
#include "ui/main/MDIPager.h"
#include "ui/main/MainForm.h"
#include "ui/main/MongoObjectView.h"
#include "ui/query/MongoQueryForm.h"
#include "ui/query/SqlForm.h"
#include "ui/wizard/ConvertWizard.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include <cstdio>

using namespace quorvane;

namespace {

// TBrimlet subclass whose RunGui override returns 0 and does nothing else, so main below builds
// and drives the windows itself on the application object.
class ShotApp : public TBrimlet {
public:
  ShotApp() : TBrimlet(QStringLiteral("Quorvane")) {}
  int RunGui() override { return 0; }
};

// Spins the event loop through QTest::qWaitFor until the condition holds or 30 seconds pass, and
// returns whether it held; every caller turns false into an Exception, which ends the run with
// status 1.
bool Wait(const std::function<bool()> &condition) { return QTest::qWaitFor(condition, 30000); }

// Processes events for 200 ms, grabs the widget into a pixmap and writes it under folder, the
// image format following the file's suffix. A failed write is reported on stderr but does not stop
// the run; a written file's path goes to stdout, so stdout lists exactly the shots that exist.
void Save(QWidget *window, const QString &folder, const char *name) {
  QTest::qWait(200); // let the layout settle
  const QString path = QDir(folder).filePath(QLatin1String(name));
  if (!window->grab().save(path))
    std::fprintf(stderr, "screenshots: cannot write %s\n", qUtf8Printable(path));
  else
    std::printf("%s\n", qUtf8Printable(path));
}

// Finds a child of the given type by object name anywhere below form; a renamed or missing control
// throws with its name, so the run stops with a readable message instead of dereferencing null.
template <class T> T *Control(QWidget *form, const char *name) {
  T *control = form->findChild<T *>(QLatin1String(name));
  if (control == nullptr)
    throw Exception(QStringLiteral("no control ") + QLatin1String(name));
  return control;
}

} // namespace

// Exit status: 2 when no folder is given, 1 when any step after setup throws, 0 when every shot
// was attempted.
int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: qv_screenshots <folder>\n");
    return 2;
  }
  // Must be set before TGuiApplication is constructed, since Qt picks its platform plugin when the
  // application object is created; offscreen lets the shots run without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  test::TempDir dir;
  // Config and home point into the temporary folder, so whatever the run saves there, such as
  // recent lists or the launch-dialog setting, stays out of the real user's folders.
  qputenv("XDG_CONFIG_HOME", dir.FilePath(QStringLiteral("config")).toUtf8());
  qputenv("HOME", dir.Path().toUtf8());
  TGuiApplication application(argc, argv);
  QApplication::setApplicationDisplayName(QStringLiteral("Quorvane"));
  const QString folder = QString::fromLocal8Bit(argv[1]);
  // mkpath makes every missing parent folder and succeeds when the folder already exists.
  QDir().mkpath(folder);
  RegisterDBClasses();
  // Created once and given AfterConstruction before the main form is built on it;
  // TApp::FreeInstance at the end runs on both the success and the failure path.
  auto *app = new ShotApp;
  app->AfterConstruction();
  int status = 0;
  // A question or message would wait for a click no one gives: it is
  // printed and answered instead.
  SetDialogHook([](const TDialogRequest &request) {
    std::fprintf(stderr, "screenshots: the windows said: %s\n", qUtf8Printable(request.text));
    // Every question is answered yes and every input keeps the value it proposed, so nothing
    // blocks waiting for a click.
    return TDialogAnswer{true, request.value};
  });
  try {
    test::PrivateMongo mongo;
    // Start returns the port the private server listens on, or 0 when it failed; the sample data
    // folder seeds the collections the wizard reads.
    const int port = mongo.Start({QStringLiteral("--data"), QStringLiteral(QV_SAMPLE_DATA_DIR)});
    if (port == 0)
      throw Exception(QStringLiteral("the MongoDB test server did not start"));
    // The SQLite file is made before logon with an orders table, so the wizard's destination has a
    // table to map the collection onto; the braces keep db to this setup step.
    const QString sqlite = dir.FilePath(QStringLiteral("sample.db"));
    {
      auto db = TDBObjectFactory::CreateConnection(QStringLiteral("SQLite"));
      db->Database = sqlite;
      db->Connect();
      db->ExecSQL(QStringLiteral("create table orders (item varchar(40), qty integer, price numeric(10, 2), "
                                 "placed datetime, paid varchar(5))"));
    }

    TMainForm form(*app);
    form.resize(1200, 760);
    form.show();
    // The logon dialog appears after show returns, so its visibility is polled rather than checked
    // at once.
    if (!Wait([&] { return form.LogonForm().isVisible(); }))
      throw Exception(QStringLiteral("no logon dialog"));
    TBrimletLogonForm &logon = form.LogonForm();
    QWidget *source = &logon.MongoForm();
    // Filled in before the first shot, so logon-mongodb.png shows the completed form; the port
    // comes from the private server.
    Control<QLineEdit>(source, "edServer")->setText(QStringLiteral("127.0.0.1"));
    Control<QSpinBox>(source, "edtPort")->setValue(port);
    Control<QComboBox>(source, "cbbDatabase")->setCurrentText(QStringLiteral("shop"));
    Save(&logon, folder, "logon-mongodb.png");
    Control<QPushButton>(source, "btnConnect")->click();
    if (!Wait([&] { return logon.MongoForm().IsConnected(); }))
      throw Exception(QStringLiteral("no MongoDB logon"));
    QWidget *target = &logon.DBForm();
    auto *types = Control<QComboBox>(target, "cbbDBType");
    types->setCurrentText(QStringLiteral("SQLite"));
    // setCurrentText does not emit textActivated, which Qt sends only for a user's choice, so it
    // is emitted by hand to let the form react to the new database type as it would to a click.
    emit types->textActivated(QStringLiteral("SQLite"));
    Control<QComboBox>(target, "cbbDatabase")->setCurrentText(sqlite);
    Control<QPushButton>(target, "btnConnect")->click();
    if (!Wait([&] { return logon.DBForm().IsConnected(); }))
      throw Exception(QStringLiteral("no SQLite logon"));
    Save(&logon, folder, "logon-target.png");
    // Forces the launch dialog to appear after this logon, whatever the temporary settings say.
    TAppSettings::ShowLaunch = true;
    Control<QPushButton>(&logon, "btnOk")->click();
    // Waiting also for the Mongo tree to finish loading keeps later shots of the main window from
    // catching it half filled.
    if (!Wait([&] { return form.LoggedOn() && !form.MongoObjectView().Busy(); }))
      throw Exception(QStringLiteral("not logged on"));
    QDialog *launch = nullptr;
    // The assignment inside the condition keeps the dialog found, so launch is non-null once Wait
    // returns true.
    if (!Wait([&] { return (launch = form.findChild<QDialog *>(QStringLiteral("StartTaskDlg"))) != nullptr; }))
      throw Exception(QStringLiteral("no launch dialog"));
    Save(launch, folder, "start-task.png");
    launch->close();

    // The collection-to-table wizard, page by page, to the end of its run.
    TConvertWizard *wizard = form.NewWizard(QStringLiteral("MongoCollectionToTable"));
    if (wizard == nullptr)
      throw Exception(QStringLiteral("no wizard"));
    // Same reason as for the database type: the collection is chosen and its activation emitted by
    // hand so the page loads that collection's fields.
    auto *collections = Control<QComboBox>(wizard->SourcePage(), "cbbSourceCollection");
    collections->setCurrentText(QStringLiteral("orders"));
    emit collections->textActivated(QStringLiteral("orders"));
    Save(wizard->SourcePage(), folder, "wizard-1-source.png");
    wizard->SourcePage()->NextButton()->click();
    // Next acts synchronously, so the current page can be checked right after the click.
    if (wizard->CurrentPage() != wizard->DestPage())
      throw Exception(QStringLiteral("the wizard did not reach its target page"));
    // In each row the first cell holds the check box and the third the matched table column; a row
    // whose third cell is empty is unchecked before the shot.
    auto *fields = Control<QTableWidget>(wizard->DestPage(), "grdFields");
    // Columns the table has no field for stay out.
    for (int row = 0; row < fields->rowCount(); ++row)
      if (fields->item(row, 2)->text().isEmpty())
        fields->item(row, 0)->setCheckState(Qt::Unchecked);
    Save(wizard->DestPage(), folder, "wizard-2-target.png");
    wizard->DestPage()->NextButton()->click();
    if (wizard->CurrentPage() != wizard->SummaryPage())
      throw Exception(QStringLiteral("the wizard did not reach its summary"));
    Save(wizard->SummaryPage(), folder, "wizard-3-summary.png");
    wizard->SummaryPage()->NextButton()->click();
    // Next on the summary page starts the conversion; Busy is polled until the run ends.
    if (!Wait([&] { return !wizard->Busy(); }))
      throw Exception(QStringLiteral("the session did not run"));
    // Lets the last progress updates paint before the run page is grabbed.
    QApplication::processEvents();
    Save(wizard->ConvertPage(), folder, "wizard-4-run.png");
    // Closing offers to save; the save dialog then makes the script.
    test::WhenShown script("BatchFileCreateDlg", [&](QDialog *dialog) {
      Save(dialog, folder, "batch-file.png");
      dialog->reject();
    });
    test::WhenShown save("SessionSaveDlg", [&](QDialog *dialog) {
      Control<QLineEdit>(dialog, "edtSessionFile")->setText(QStringLiteral("nightly orders"));
      Save(dialog, folder, "session-save.png");
      Control<QPushButton>(dialog, "btnSaveAndMakeBatch")->click();
    });
    wizard->Close();
    // Checked only after Close returns, because both dialogs open and close within it.
    if (!save.Shown() || !script.Shown())
      throw Exception(QStringLiteral("no save or script dialog"));

    // A new table designed in its dialog.
    test::WhenShown design("CreateTableDlg", [&](QDialog *dialog) {
      Control<QLineEdit>(dialog, "edtTableName")->setText(QStringLiteral("parts"));
      auto *columns = Control<QTableWidget>(dialog, "grdColumns");
      // Each click adds a row and makes it current, so the name goes into the row just added: id
      // first, then part_name.
      for (const char *name : {"id", "part_name"}) {
        Control<QAbstractButton>(dialog, "btnInsertColumn")->click();
        columns->item(columns->currentRow(), 0)->setText(QLatin1String(name));
      }
      // Row 0 gets type integer and checks in the fourth and fifth cells, the not-null and key
      // columns as the session tests fill them; the dialog is then rejected, so nothing is
      // created.
      columns->item(0, 1)->setText(QStringLiteral("integer"));
      columns->item(0, 3)->setCheckState(Qt::Checked);
      columns->item(0, 4)->setCheckState(Qt::Checked);
      Save(dialog, folder, "create-table.png");
      dialog->reject();
    });
    form.DBObjectView().Action(QStringLiteral("Create Table"))->trigger();
    if (!design.Shown())
      throw Exception(QStringLiteral("no create-table dialog"));

    // ViewCollectionData may return null; the short circuit keeps Wait from polling a null query.
    TMongoQueryForm *query = form.ViewCollectionData(QStringLiteral("db.orders.find().limit(20)"));
    if (query == nullptr || !Wait([&] { return !query->Busy(); }))
      throw Exception(QStringLiteral("the MongoDB query did not run"));
    auto *tree = Control<QTreeWidget>(&form, "tvSourceDB");
    // Selecting orders in the source tree only highlights it for the shot; when it is not found
    // the shot is still taken.
    const auto found = tree->findItems(QStringLiteral("orders"), Qt::MatchExactly | Qt::MatchRecursive);
    if (!found.isEmpty())
      tree->setCurrentItem(found.first());
    Save(&form, folder, "main-window-mongodb-query.png");

    // Same null check as the Mongo query, now for the SQL window on the SQLite file.
    TSqlForm *sql = form.ViewTableData(QStringLiteral("select * from orders"));
    if (sql == nullptr || !Wait([&] { return !sql->Busy(); }))
      throw Exception(QStringLiteral("the SQL query did not run"));
    Control<QTabWidget>(&form, "pcObjects")->setCurrentIndex(1);
    Save(&form, folder, "main-window-sql-query.png");
  } catch (const std::exception &e) {
    // Any failure after setup prints its message and sets status 1; shots already written stay in
    // the folder.
    std::fprintf(stderr, "screenshots: %s\n", e.what());
    status = 1;
  }
  TApp::FreeInstance();
  return status;
}
