/*
 * Drives each conversion wizard of the main window page by page, from source through target, map
 * and summary to the run, and checks refusals, proposed mappings, saved sessions and the rows that
 * reach the target. WizardTest builds on the logged-on WindowsTest. It adds a data folder holding
 * the shop sample plus "readings" and "sparse", and helpers that click Next and Back, run to the
 * end, save a session and walk the Tab order. Open, OpenSession and StartTheBigRun set wizard_,
 * and TearDown closes whatever is still open without saving. PostgresWizardTest, StopWizardTest
 * and PostgresRunTest change the target or add a generated 60,000-document collection "big" for
 * runs long enough to stop.
 */
#include "engine/ConvertOptions.h"
#include "main/BrimletSessionObjectFactory.h"
#include "mongo/source/MongoSourceOptions.h"
#include "platform/UniQuery.h"
#include "session/ConvertSession.h"
#include "support/Fixtures.h"
#include "ui/GuiThreadWatch.h"
#include "ui/LoggedOnTest.h"
#include "ui/ModalDialog.h"
#include "ui/dialogs/SessionDialogs.h"
#include "ui/main/DBObjectView.h"
#include "ui/main/MDIPager.h"
#include "ui/main/MainForm.h"
#include "ui/main/MongoObjectView.h"
#include "ui/query/MongoQueryForm.h"
#include "ui/query/QueryResultModel.h"
#include "ui/query/SqlForm.h"
#include "ui/wizard/ConvertWizard.h"
#include "ui/wizard/MappingPages.h"
#include "ui/wizard/RunPages.h"
#include "ui/wizard/SourcePages.h"
#include "ui/wizard/TargetPages.h"

#include <QAccessible>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace quorvane {
namespace {

using test::CellReads;
using test::CellText;
using test::ChooseInCell;
using test::ExpectCellsReadAsShown;

// The wizards opened from the logged-on main window, into the test's SQLite
// file.
class WizardTest : public test::WindowsTest {
protected:
  // The sample data and a collection "readings" whose field names need
  // cleaning.
  WizardTest() {
    // The constructor runs before SetUp, so the copied sample, the written readings and
    // mongoExtra_ are all in place before the fixture's SetUp; derived fixtures append to
    // mongoExtra_ in their own constructors, which run after this one.
    const QString shop = dir_.FilePath(QStringLiteral("data/shop"));
    QDir().mkpath(shop);
    for (const QFileInfo &file : QDir(QStringLiteral(QV_SAMPLE_DATA_DIR "/shop")).entryInfoList(QDir::Files))
      QFile::copy(file.filePath(), shop + QLatin1Char('/') + file.fileName());
    // Four readings with prices 5.5, 7, "five" and 2.25, so one row carries a word where a number
    // is expected; the key "unit:price/usd" is the name the target page turns into unit_price_usd.
    QFile readings(shop + QStringLiteral("/readings.json"));
    if (readings.open(QIODevice::WriteOnly))
      readings.write(R"([
  {"sensor": "a1", "site": "north", "unit:price/usd": 5.5, "taken": "2024-03-01 10:15:30"},
  {"sensor": "a2", "site": "north", "unit:price/usd": 7, "taken": "2024-03-02 11:00:00"},
  {"sensor": "b1", "site": "south", "unit:price/usd": "five", "taken": "2024-03-03 12:30:00"},
  {"sensor": "b2", "site": "south", "unit:price/usd": 2.25, "taken": "2024-03-04 09:45:10"}
])");
    QFile::copy(QStringLiteral(QV_FIXTURE_DATA_DIR "/shop/sparse.json"), shop + QStringLiteral("/sparse.json"));
    // --data points at the parent folder, which holds shop with the copied and written files.
    mongoExtra_ = {QStringLiteral("--data"), dir_.FilePath(QStringLiteral("data"))};
  }

  // A wizard a test left open is closed first, answering No to any save offer, before the base
  // tears down the main window and the application.
  void TearDown() override {
    if (wizard_ != nullptr)
      CloseWithoutSaving();
    WindowsTest::TearDown();
  }
  // Closes the wizard, answering No should it offer to save the session.
  void CloseWithoutSaving() {
    // The answer is queued before Close because closing may ask about saving the session; an
    // unanswered question would otherwise be failed and rejected by the watchdog after about 15
    // seconds (30 polls of 500 ms).
    dialogs_.Answer(false);
    wizard_->Close();
    // Cleared so that TearDown does not close the same wizard a second time.
    wizard_ = nullptr;
  }
  // "Save Session" on the run page with the name typed into its dialog.
  void SaveSessionAs(const QString &name, const char *button = "OKBtn") {
    // The handler is registered before the click that opens SessionSaveDlg; it types the name and
    // presses the given button, OKBtn by default.
    test::WhenShown save("SessionSaveDlg", [&](QDialog *dialog) {
      Control<QLineEdit>(dialog, "edtSessionFile")->setText(name);
      Click(dialog, button);
    });
    // Shown() then proves the dialog appeared, so a click that opened nothing fails here.
    Click(wizard_->ConvertPage(), "btnSaveSession");
    EXPECT_TRUE(save.Shown());
  }

  // NewWizard takes the wizard kind as text, such as "MongoCollectionToTable"; a null result is
  // recorded as a failure and still returned.
  TConvertWizard *Open(const char *kind) {
    wizard_ = form_->NewWizard(QLatin1String(kind));
    EXPECT_NE(wizard_, nullptr);
    return wizard_;
  }
  // Clicks the current page's own buttons with the mouse, so the page's checks for leaving it run
  // as they would for a user.
  void Next() { QTest::mouseClick(wizard_->CurrentPage()->NextButton(), Qt::LeftButton); }
  void Back() { QTest::mouseClick(wizard_->CurrentPage()->BackButton(), Qt::LeftButton); }

  // Next on the summary page starts the run, and the wizard must then be on the convert page; the
  // run may take up to 60 seconds, and the final processEvents lets the page's last updates arrive
  // before the results are read.
  void RunToTheEnd() {
    Next(); // Convert on the summary page
    ASSERT_EQ(wizard_->CurrentPage(), wizard_->ConvertPage());
    ASSERT_TRUE(WaitFor([&] { return !wizard_->Busy(); }, 60000));
    QApplication::processEvents();
  }
  // The convert page's output text, added to failure messages to show what the run reported.
  QString Output() const { return wizard_->ConvertPage()->Output()->toPlainText(); }

  // A field-map row by its source column.
  static int RowOf(QTableWidget *grid, const QString &source) {
    // Column 1 of a field-map grid holds the source column name; the first exact match wins.
    for (int row = 0; row < grid->rowCount(); ++row)
      if (grid->item(row, 1)->text() == source)
        return row;
    // On a miss, lists every source name in the failure and returns -1, which callers assert
    // against before they use the row.
    QStringList names;
    for (int row = 0; row < grid->rowCount(); ++row)
      names << grid->item(row, 1)->text();
    ADD_FAILURE() << source.toStdString() << " is not among " << names.join(QLatin1Char(',')).toStdString();
    return -1;
  }

  // Set by Open, OpenSession and StartTheBigRun; nulled when a test closes or loses the wizard
  // itself.
  TConvertWizard *wizard_ = nullptr;

  // The page takes the keys on a field of its own, not on a button, and Tab
  // meets every control of the page before Back, Next and Cancel.
  static void ExpectFieldsFirst(TWizardDlg *page, bool justOpened = true) {
    // pnlContent holds the page's own controls, apart from the Back, Next and Cancel buttons.
    auto *content = Control<QWidget>(page, "pnlContent");
    // Only a freshly opened page is checked for its first focus; on a page the test has already
    // worked on, focus may be anywhere.
    if (justOpened) {
      QWidget *focus = page->focusWidget();
      ASSERT_NE(focus, nullptr) << page->objectName().toStdString();
      EXPECT_TRUE(content->isAncestorOf(focus) && qobject_cast<QPushButton *>(focus) == nullptr)
          << page->objectName().toStdString() << " opens on " << focus->objectName().toStdString();
    }
    // Tab, from the start of the round on, meets every control of the page
    // before the wizard's buttons, and those last.
    page->CancelButton()->setFocus();
    // Starting from Cancel, the last button, one Tab should wrap around to the page's first
    // control.
    QTest::keyClick(page, Qt::Key_Tab);
    QList<QWidget *> visited;
    // Records each focused widget until focus returns to one already seen, which ends a full
    // round, or until 60 presses; a round of a, b, Back, Next, Cancel stops when a comes back.
    for (int i = 0; i < 60 && !visited.contains(page->focusWidget()); ++i) {
      visited << page->focusWidget();
      QTest::keyClick(page, Qt::Key_Tab);
    }
    // firstButton becomes the index of the first wizard button in the round, or stays
    // visited.size() when none was met; for a, b, Back, Next, Cancel it is 2, and every later
    // entry must then be a button.
    const QList<QWidget *> buttons = {page->BackButton(), page->NextButton(), page->CancelButton()};
    qsizetype firstButton = visited.size();
    for (qsizetype i = 0; i < visited.size(); ++i) {
      if (buttons.contains(visited[i]) && firstButton == visited.size())
        firstButton = i;
    }
    EXPECT_LT(firstButton, visited.size()) << page->objectName().toStdString() << ": Tab never reaches the buttons";
    for (qsizetype i = firstButton; i < visited.size(); ++i)
      EXPECT_TRUE(buttons.contains(visited[i])) << page->objectName().toStdString() << ": "
                                                << visited[i]->objectName().toStdString() << " comes after the buttons";
    // Every visible, enabled control in the content that takes Tab focus itself must appear in the
    // round; controls with a focus proxy and line edits are not required to.
    for (QWidget *field : content->findChildren<QWidget *>())
      if (field->isVisibleTo(page) && field->isEnabled() && (field->focusPolicy() & Qt::TabFocus) != 0 &&
          field->focusProxy() == nullptr && qobject_cast<QLineEdit *>(field) == nullptr) {
        EXPECT_TRUE(visited.contains(field))
            << page->objectName().toStdString() << ": Tab never reaches " << field->objectName().toStdString();
      }
  }

  // Runs a session of the generated collection "big" (with the [Convert]
  // lines that name its table) until its first rows are in.
  void StartTheBigRun(const char *table) {
    // The session file goes into the test's temp folder; the table argument is appended as it
    // stands, so it must be whole lines ending in a newline, such as "DestTable=big\n".
    const QString session = dir_.FilePath(QStringLiteral("big.uld"));
    QFile file(session);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("[Convert]\nConvertType=MongoCollectionToTable\nSourceType=MongoCollection\nDestType=Table\n"
                          "SelectedColumnNames=n|text\nSourceCollection=big\nIncludeMongoID=0\nLoadType=1\n"
                          "DestFields=n;;;|text;;;\nLoadRowsType=All\nErrorsToAllow=50\n") +
               table);
    file.close();
    // An opened session starts on its summary, so a single Next starts the run.
    wizard_ = form_->OpenSession(session);
    ASSERT_NE(wizard_, nullptr) << Messages().join(QLatin1Char('|')).toStdString();
    Next();
    auto *bar = Control<QProgressBar>(wizard_->ConvertPage(), "pbConvert");
    // Waits until the progress bar moves past 0 or the run ends; the next assertion fails the test
    // if the run is already over, because stopping has to happen mid-run.
    ASSERT_TRUE(WaitFor([&] { return bar->value() > 0 || !wizard_->Busy(); }, 60000));
    ASSERT_TRUE(wizard_->Busy()) << "the run ended before the test could go on";
  }

  // Stops it: the item ends "Partly" with some of its rows.
  void StopTheBigRun() {
    // Stop is clicked on the convert page, then the test waits up to 60 seconds for the wizard to
    // report idle.
    Click(wizard_->ConvertPage(), "btnStop");
    ASSERT_TRUE(WaitFor([&] { return !wizard_->Busy(); }, 60000));
    QApplication::processEvents();
    const TRunResult &result = wizard_->Result();
    ASSERT_EQ(result.Items.size(), 1u) << Output().toStdString();
    EXPECT_EQ(result.Items[0].Word, QStringLiteral("Partly"));
    // Strictly between 0 and 60,000: some rows went in, but not the whole generated collection.
    EXPECT_GT(result.TotalConverted, 0);
    EXPECT_LT(result.TotalConverted, 60000);
  }

  // Products and customers, each into a table the run makes.
  void CollectionsToTables() {
    // Selecting none and pressing Next first proves that the source page refuses an empty choice;
    // after that, only products and customers are checked.
    Open("MongoCollectionSetToTableSet");
    TWizardDlg *source = wizard_->SourcePage();
    EXPECT_EQ(source->windowTitle(), QStringLiteral("Open Source"));
    auto *list = Control<QTableWidget>(source, "grdCollectionList");
    Click(source, "btnSelectNone");
    Next();
    EXPECT_EQ(Messages().value(0), QStringLiteral("Please select items."));
    for (const char *name : {"products", "customers"})
      list->item(list->findItems(QLatin1String(name), Qt::MatchExactly).first()->row(), 0)->setCheckState(Qt::Checked);
    // The target page starts on Replace, and the map page's step list must name all five stages.
    Next();
    TWizardDlg *dest = wizard_->DestPage();
    ASSERT_EQ(wizard_->CurrentPage(), dest) << Messages().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(Control<QRadioButton>(dest, "rbReplace")->isChecked());
    Next();
    TWizardDlg *map = wizard_->MapPage();
    ASSERT_EQ(wizard_->CurrentPage(), map);
    ExpectFieldsFirst(map);
    // Step names come from AccessibleTextRole, the text a screen reader reads.
    QStringList steps;
    auto *stepList = Control<QListWidget>(map, "lvSteps");
    for (int i = 0; i < stepList->count(); ++i)
      steps << stepList->item(i)->data(Qt::AccessibleTextRole).toString();
    EXPECT_EQ(steps.join(QLatin1Char(',')), QStringLiteral("Open Source,Target,Map,Summary,Convert"));
    EXPECT_EQ(Control<QPushButton>(wizard_->ConvertPage(), "btnView")->text(), QStringLiteral("View Last"));

    // One row per chosen collection.
    auto *grid = Control<QTableWidget>(map, "grdTables");
    ASSERT_EQ(grid->rowCount(), 2);
    // The fields of a table still to be made cannot be mapped yet.
    grid->cellClicked(0, 3);
    // Clicking column 3 opens the field mapping; a table the run has still to make has no fields
    // to map yet, so the click is refused.
    EXPECT_EQ(Messages().last(), QStringLiteral("You need choice a destination item before config fields."));
    // With no row chosen, the map page refuses Next; Select All puts both back.
    Click(map, "btnSelectNone");
    Next();
    EXPECT_EQ(Messages().last(), QStringLiteral("please select items"));
    Click(map, "btnSelectAll");
    Next();
    ASSERT_EQ(wizard_->CurrentPage(), wizard_->SummaryPage()) << Messages().join(QLatin1Char('|')).toStdString();
    // No preview is shown when several collections go at once.
    EXPECT_FALSE(Control<QTableWidget>(wizard_->SummaryPage(), "grdPreview")->isVisible());
    RunToTheEnd();
    // 5 is the 2 products plus the 3 customers, matching the per-item counts below.
    EXPECT_EQ(wizard_->Result().TotalConverted, 5) << Output().toStdString();
    auto *items = Control<QTableWidget>(wizard_->ConvertPage(), "grdTables");
    // The item rows fill in after the run; column 0 holds the name and column 2 the converted
    // count, read only once row 1 has its count.
    ASSERT_TRUE(WaitFor([&] { return items->rowCount() == 2 && items->item(1, 2) != nullptr; }));
    QStringList lines;
    for (int row = 0; row < items->rowCount(); ++row)
      lines << items->item(row, 0)->text() + QLatin1Char(':') + items->item(row, 2)->text();
    // Sorted so that the order of the two items in the grid does not matter.
    lines.sort();
    EXPECT_EQ(lines.join(QLatin1Char(',')), QStringLiteral("customers:3,products:2"));
  }
};

TEST_F(WizardTest, ACollectionGoesIntoATableFromSourceToRun) {
  // The target table is made through the test's own connection to the same SQLite file, so it
  // exists before the wizard opens.
  auto db = TDBObjectFactory::CreateConnection(QStringLiteral("SQLite"));
  db->Database = sqliteFile_;
  db->Connect();
  db->ExecSQL(QStringLiteral("create table meter (sensor varchar(10), unit_price_usd numeric(10, 2), "
                             "taken datetime)"));
  // The source page comes first, with no visible Back button.
  Open("MongoCollectionToTable");
  TWizardDlg *source = wizard_->SourcePage();
  ASSERT_TRUE(source->isVisible());
  EXPECT_FALSE(source->BackButton()->isVisible());
  EXPECT_EQ(source->windowTitle(), QStringLiteral("Source"));

  // Next without a collection is refused.
  Next();
  // value(0) is the first message the wizard showed; value() yields an empty string when there is
  // none, so the check fails instead of reading past the end.
  EXPECT_EQ(Messages().value(0), QStringLiteral("choice or input collection name"));
  EXPECT_EQ(wizard_->CurrentPage(), source);

  // readings holds 4 documents, so the label reads "4 Records", both on screen and for a screen
  // reader, and the sample text shows "north".
  ChooseItem(Control<QComboBox>(source, "cbbSourceCollection"), QStringLiteral("readings"));
  EXPECT_EQ(Control<QLabel>(source, "lblRows")->text(), QStringLiteral("4 Records"));
  // A screen reader reads what the label shows.
  EXPECT_EQ(QAccessible::queryAccessibleInterface(Control<QLabel>(source, "lblRows"))->text(QAccessible::Name),
            QStringLiteral("4 Records"));
  EXPECT_TRUE(Control<QPlainTextEdit>(source, "memJson")->toPlainText().contains(QStringLiteral("north")));
  Next();
  TWizardDlg *dest = wizard_->DestPage();
  ASSERT_EQ(wizard_->CurrentPage(), dest) << Messages().join(QLatin1Char('|')).toStdString();

  // The grid proposes fields by cleaned name ("unit:price/usd" to
  // "unit_price_usd") and a date format for a date field; a column without
  // a field blocks the page until it is left out.
  ChooseItem(Control<QComboBox>(dest, "cbbDestTable"), QStringLiteral("meter"));
  // A new session writes the exact forms of values.
  EXPECT_TRUE(Control<QCheckBox>(dest, "cbExactTypes")->isChecked());
  // Rows are found by source name, not by position; column 2 holds the proposed target field and
  // column 3 the date format.
  auto *grid = Control<QTableWidget>(dest, "grdFields");
  const int sensor = RowOf(grid, QStringLiteral("sensor"));
  const int site = RowOf(grid, QStringLiteral("site"));
  const int price = RowOf(grid, QStringLiteral("unit:price/usd"));
  const int taken = RowOf(grid, QStringLiteral("taken"));
  ASSERT_TRUE(sensor >= 0 && site >= 0 && price >= 0 && taken >= 0);
  EXPECT_EQ(CellText(grid, price, 2), QStringLiteral("unit_price_usd"));
  EXPECT_EQ(CellText(grid, sensor, 2), QStringLiteral("sensor"));
  // site has no column in meter, so nothing is proposed for it, and Next below names its row,
  // counted from 1.
  EXPECT_TRUE(CellText(grid, site, 2).isEmpty());
  // Only taken, a date-time text, gets a date format; sensor gets none.
  EXPECT_FALSE(CellText(grid, taken, 3).isEmpty()) << "no date format proposed";
  EXPECT_TRUE(CellText(grid, sensor, 3).isEmpty());
  // A screen reader reads the chosen field and date format in their cells.
  EXPECT_EQ(CellReads(grid, price, 2), QStringLiteral("unit_price_usd"));
  EXPECT_EQ(CellReads(grid, taken, 3), CellText(grid, taken, 3));
  ExpectCellsReadAsShown(grid);
  Next();
  // Messages count rows from 1: if site were at index 1, the text would read "field #2".
  EXPECT_EQ(Messages().last(), QStringLiteral("please config field #%1").arg(site + 1));

  // Two rows on one field are refused, naming both rows.
  ChooseInCell(grid, site, 2, QStringLiteral("sensor"));
  // Now both rows map to sensor; the message names the later row first.
  Next();
  // With sensor at index 0 and site at index 1, for example, this reads "field #2 should not same
  // as field #1".
  EXPECT_EQ(Messages().last(), QStringLiteral("field #%1 should not same as field #%2 please change it.")
                                   .arg(std::max(site, sensor) + 1)
                                   .arg(std::min(site, sensor) + 1));
  // Unchecking site leaves it out of the map, which clears both complaints.
  grid->item(site, 0)->setCheckState(Qt::Unchecked);

  // Upsert needs its key.
  ChooseItem(Control<QComboBox>(dest, "cbbLoadType"), QStringLiteral("Upsert"));
  // Upsert shows the key chooser; index -1 clears it, so Next has to ask for a key.
  EXPECT_TRUE(Control<QComboBox>(dest, "cbbUpdateKey")->isVisible());
  Control<QComboBox>(dest, "cbbUpdateKey")->setCurrentIndex(-1);
  Next();
  EXPECT_EQ(Messages().last(), QStringLiteral("select update key"));
  // The key must be one of the mapped fields.
  ChooseItem(Control<QComboBox>(dest, "cbbUpdateKey"), QStringLiteral("sensor"));
  // A key whose row is left out of the map is refused by name; the row is then checked again, and
  // Append hides the chooser.
  grid->item(sensor, 0)->setCheckState(Qt::Unchecked);
  Next();
  EXPECT_EQ(Messages().last(), QStringLiteral("Please check Update Key: sensor"));
  grid->item(sensor, 0)->setCheckState(Qt::Checked);
  ChooseItem(Control<QComboBox>(dest, "cbbLoadType"), QStringLiteral("Append"));
  EXPECT_FALSE(Control<QComboBox>(dest, "cbbUpdateKey")->isVisible());

  // justOpened is false because the page has been worked on, so only the Tab round is checked.
  ExpectFieldsFirst(dest, false);
  // The message count is taken before Next and must be unchanged after it, so reaching the summary
  // raised no message.
  const auto messages = Messages().size();
  Next();
  TSummaryDlg *summary = wizard_->SummaryPage();
  ASSERT_EQ(wizard_->CurrentPage(), summary) << Messages().join(QLatin1Char('|')).toStdString();
  ExpectFieldsFirst(summary);
  EXPECT_EQ(Messages().size(), messages);
  EXPECT_TRUE(
      Control<QPlainTextEdit>(summary, "memSummary")->toPlainText().startsWith(QStringLiteral("From : readings")));
  // The preview shows the sample under the destination names, the column
  // left out hidden.
  auto *preview = Control<QTableWidget>(summary, "grdPreview");
  // One preview row per sample document, 4 here.
  EXPECT_EQ(preview->rowCount(), 4);
  QStringList shown;
  // Column 0 is skipped, and of the rest only the visible headers are collected, so site, which is
  // left out, must not appear.
  for (int c = 1; c < preview->columnCount(); ++c)
    if (!preview->isColumnHidden(c))
      shown << preview->horizontalHeaderItem(c)->text();
  shown.sort();
  EXPECT_EQ(shown.join(QLatin1Char(',')), QStringLiteral("sensor,taken,unit_price_usd"));

  // Back from the summary returns to the target page with the map kept.
  Back();
  // Two Backs reach the source page; Next from there must keep the map, with site still unchecked
  // and price still on unit_price_usd.
  ASSERT_EQ(wizard_->CurrentPage(), dest);
  Back();
  ASSERT_EQ(wizard_->CurrentPage(), source);
  Next();
  ASSERT_EQ(wizard_->CurrentPage(), dest);
  EXPECT_EQ(grid->item(site, 0)->checkState(), Qt::Unchecked);
  EXPECT_EQ(CellText(grid, price, 2), QStringLiteral("unit_price_usd"));
  Next();
  ASSERT_EQ(wizard_->CurrentPage(), summary);

  RunToTheEnd();
  const TRunResult &result = wizard_->Result();
  ASSERT_EQ(result.Items.size(), 1u) << Output().toStdString();
  // The reading whose price is "five" fails; every other row is in the table.
  EXPECT_EQ(result.Items[0].Converted, 3) << Output().toStdString();
  // 3 converted plus 1 failed accounts for all 4 readings, and the table holds only the 3.
  EXPECT_EQ(result.Items[0].Failed, 1);
  EXPECT_EQ(Count(QStringLiteral("meter")), 3);
  // Read back through the test's own connection: price 5.5 and a taken value starting with the
  // first reading's date.
  TUniQuery rows(*db);
  rows.SetSQL(QStringLiteral("select unit_price_usd, taken from meter where sensor = 'a1'"));
  rows.Execute();
  EXPECT_EQ(rows.Value(0).toString(), QStringLiteral("5.5"));
  EXPECT_TRUE(rows.Value(1).toString().startsWith(QStringLiteral("2024-03-01")))
      << rows.Value(1).toString().toStdString();
  // After the run, Back is still enabled on the convert page.
  EXPECT_TRUE(wizard_->ConvertPage()->BackButton()->isEnabled());

  // Saved, the session names what the pages chose and runs again.
  const QString saved = dir_.FilePath(QStringLiteral("meter.uld"));
  // Saved through the run page's button, then loaded back through the application's session
  // factory to compare with the wizard's own session.
  SaveSessionAs(saved);
  auto again = app_->SessionObjectFactory()->LoadSession(saved);
  EXPECT_EQ(again->SourceItemName(), QStringLiteral("readings"));
  EXPECT_EQ(again->DestItemName(), QStringLiteral("meter"));
  EXPECT_EQ(again->DestSetOptions().DestOptions().FieldNames,
            wizard_->Session().DestSetOptions().DestOptions().FieldNames);
  EXPECT_TRUE(again->DestSetOptions().DestOptions().FieldNames.contains(QStringLiteral("unit_price_usd")));

  // View shows the table in a SQL window of the main window.
  const int pages = form_->Pager().PageCount();
  // View adds one pager page, at index pages, whose caption names the table.
  Click(wizard_->ConvertPage(), "btnView");
  ASSERT_EQ(form_->Pager().PageCount(), pages + 1);
  EXPECT_TRUE(form_->Pager().Caption(pages).contains(QStringLiteral("meter")))
      << form_->Pager().Caption(pages).toStdString();
}

TEST_F(WizardTest, EveryFirstPageTakesTheKeysOnItsFirstField) {
  // Opens each wizard kind in turn, checks the first focus and the Tab round of its source page,
  // and closes it without saving before the next.
  for (const char *kind : ConvertKinds) {
    Open(kind);
    ASSERT_NE(wizard_, nullptr) << kind;
    ExpectFieldsFirst(wizard_->SourcePage());
    CloseWithoutSaving();
  }
}

TEST_F(WizardTest, AFieldOnlyLaterDocumentsHaveIsOffered) {
  // "sparse": 30 documents, "late" only in the 25th.
  Open("MongoCollectionToTable");
  // sparse has 30 documents, and "late" appears in only one of them.
  TWizardDlg *source = wizard_->SourcePage();
  ChooseItem(Control<QComboBox>(source, "cbbSourceCollection"), QStringLiteral("sparse"));
  // grdColumns lists each column's name, the share of documents that hold it and the kinds of its
  // values.
  auto *found = Control<QTableWidget>(source, "grdColumns");
  // Each column with how often it is there and the kinds of its values.
  QStringList columns;
  for (int row = 0; row < found->rowCount(); ++row) {
    // Kinds are split on ", " and sorted, so "text, number" and "number, text" compare alike.
    QStringList kinds = found->item(row, 2)->text().split(QStringLiteral(", "));
    kinds.sort();
    columns << found->item(row, 0)->text() + QLatin1Char(' ') + found->item(row, 1)->text() + QLatin1Char(' ') +
                   kinds.join(QLatin1Char('+'));
  }
  columns.sort();
  // 1 of 30 is 3.3%, shown as 3%.
  EXPECT_EQ(columns, QStringList({"late 3% text", "mixed 100% number+text", "n 100% number"}));
  Next();
  ASSERT_EQ(wizard_->CurrentPage(), wizard_->DestPage()) << Messages().join(QLatin1Char('|')).toStdString();
  auto *grid = Control<QTableWidget>(wizard_->DestPage(), "grdFields");
  const int late = RowOf(grid, QStringLiteral("late"));
  ASSERT_GE(late, 0);
  // The target page's tooltip on the source name repeats the count, the share and the kinds with
  // their numbers.
  EXPECT_EQ(grid->item(late, 1)->toolTip(), QStringLiteral("in 1 of 30 documents (3%): text (string 1)"));
}

TEST_F(WizardTest, RowsCanGoIntoASqlFileInstead) {
  Open("MongoCollectionToTable");
  ChooseItem(Control<QComboBox>(wizard_->SourcePage(), "cbbSourceCollection"), QStringLiteral("orders"));
  Next();
  TWizardDlg *dest = wizard_->DestPage();
  ASSERT_EQ(wizard_->CurrentPage(), dest) << Messages().join(QLatin1Char('|')).toStdString();
  auto *grid = Control<QTableWidget>(dest, "grdFields");
  for (const char *left : {"customer", "_id"})
    if (const QList<QTableWidgetItem *> found = grid->findItems(QLatin1String(left), Qt::MatchExactly);
        !found.isEmpty())
      grid->item(found.first()->row(), 0)->setCheckState(Qt::Unchecked);
  // The SQL file name and the encoding stay disabled until Save To SQL is checked.
  auto *sqlFile = Control<QLineEdit>(dest, "edtSqlFile");
  EXPECT_FALSE(sqlFile->isEnabled());
  Click(dest, "chkSaveToSql");
  EXPECT_TRUE(sqlFile->isEnabled());
  EXPECT_TRUE(Control<QComboBox>(dest, "cbbEncoding")->isEnabled());
  Next();
  // With the box checked but no name given, Next is refused.
  EXPECT_EQ(Messages().last(), QStringLiteral("enter SQL file name"));
  const QString script = dir_.FilePath(QStringLiteral("orders"));
  // The scripted file dialog returns a path without an extension, and the page adds ".sql".
  dialogs_.Answer(true, script);
  Click(dest, "btnSqlFile");
  EXPECT_EQ(sqlFile->text(), script + QStringLiteral(".sql"));
  Next();
  ASSERT_EQ(wizard_->CurrentPage(), wizard_->SummaryPage()) << Messages().join(QLatin1Char('|')).toStdString();
  RunToTheEnd();
  EXPECT_EQ(wizard_->Result().TotalConverted, 3) << Output().toStdString();
  // The rows are in the script, not in the table.
  EXPECT_EQ(Count(QStringLiteral("orders")), 0);
  // 3 rows converted and 3 INSERT statements in the file, counted case-insensitively, while the
  // table stays empty.
  QFile file(script + QStringLiteral(".sql"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(file.readAll()).count(QStringLiteral("INSERT INTO"), Qt::CaseInsensitive), 3);
  // View shows the script.
  Click(wizard_->ConvertPage(), "btnView");
  // The script viewer is found among the top-level windows by its "File" title and closed, so it
  // does not outlive the test.
  QWidget *viewer = nullptr;
  for (QWidget *window : QApplication::topLevelWidgets())
    if (window->isVisible() && window->windowTitle() == QLatin1String("File"))
      viewer = window;
  ASSERT_NE(viewer, nullptr);
  viewer->close();
}

TEST_F(WizardTest, AQueryMustBeRunBeforeTheWizardGoesOn) {
  // For a query source, Show Data runs the query; with no text it asks for one, and with text that
  // has not been run, Next asks for it to be run.
  Open("MongoQueryToTable");
  TWizardDlg *source = wizard_->SourcePage();
  Click(source, "btnShowData");
  // value(0) and value(1) are the first and second messages shown in this test.
  EXPECT_EQ(Messages().value(0), QStringLiteral("Please input query."));
  Control<QPlainTextEdit>(source, "edtQuery")->setPlainText(QStringLiteral("db.orders.find({paid: true})"));
  Next();
  EXPECT_EQ(Messages().value(1), QStringLiteral("Please Run Query."));
  Click(source, "btnShowData");
  // The query matches 3 orders.
  EXPECT_EQ(Control<QLabel>(source, "lblRows")->text(), QStringLiteral("3 Records"));
  Next();
  ASSERT_EQ(wizard_->CurrentPage(), wizard_->DestPage()) << Messages().join(QLatin1Char('|')).toStdString();
  // Named after the query's collection, the table "orders" is chosen.
  EXPECT_EQ(Control<QComboBox>(wizard_->DestPage(), "cbbDestTable")->currentText(), QStringLiteral("orders"));
  // customer and _id, when present, are left out of the map, as in RowsCanGoIntoASqlFile.
  auto *grid = Control<QTableWidget>(wizard_->DestPage(), "grdFields");
  for (const char *left : {"customer", "_id"})
    if (const QList<QTableWidgetItem *> found = grid->findItems(QLatin1String(left), Qt::MatchExactly);
        !found.isEmpty())
      grid->item(found.first()->row(), 0)->setCheckState(Qt::Unchecked);
  Next();
  ASSERT_EQ(wizard_->CurrentPage(), wizard_->SummaryPage()) << Messages().join(QLatin1Char('|')).toStdString();
  RunToTheEnd();
  // The run converts 2 rows, and the table holds exactly those 2.
  EXPECT_EQ(wizard_->Result().TotalConverted, 2) << Output().toStdString();
  EXPECT_EQ(Count(QStringLiteral("orders")), 2);
}

TEST_F(WizardTest, CollectionsGoIntoTablesOfTheirOwn) {
  // A fatal failure inside the helper returns only from the helper, so HasFatalFailure stops the
  // test here.
  CollectionsToTables();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(Count(QStringLiteral("products")), 2);
  EXPECT_EQ(Count(QStringLiteral("customers")), 3);
}

TEST_F(WizardTest, TheFieldsOfAnExistingTableAreMappedInTheirDialog) {
  // An existing customers table whose columns are name and town.
  auto db = TDBObjectFactory::CreateConnection(QStringLiteral("SQLite"));
  db->Database = sqliteFile_;
  db->Connect();
  db->ExecSQL(QStringLiteral("create table customers (name varchar(40), town varchar(40))"));
  Open("MongoCollectionSetToTableSet");
  TWizardDlg *source = wizard_->SourcePage();
  auto *list = Control<QTableWidget>(source, "grdCollectionList");
  Click(source, "btnSelectNone");
  // Only customers is chosen, and Append keeps the existing table.
  list->item(list->findItems(QStringLiteral("customers"), Qt::MatchExactly).first()->row(), 0)
      ->setCheckState(Qt::Checked);
  Next();
  Control<QRadioButton>(wizard_->DestPage(), "rbAppend")->setChecked(true);
  Next();
  TWizardDlg *map = wizard_->MapPage();
  ASSERT_EQ(wizard_->CurrentPage(), map) << Messages().join(QLatin1Char('|')).toStdString();
  auto *grid = Control<QTableWidget>(map, "grdTables");
  // A single row, already naming the existing customers table.
  ASSERT_EQ(grid->rowCount(), 1);
  EXPECT_EQ(CellText(grid, 0, 2), QStringLiteral("customers"));
  EXPECT_EQ(CellReads(grid, 0, 2), QStringLiteral("customers"));
  ExpectCellsReadAsShown(grid);

  // The dialog maps city to town and leaves since out.
  test::WhenShown mapper("FieldsMapperDlg", [&](QDialog *dialog) {
    // The dialog's grid has the source name in column 1 and the target field in column 2, as on
    // the target page.
    auto *fields = dialog->findChild<QTableWidget *>(QStringLiteral("grdFields"));
    for (int row = 0; row < fields->rowCount(); ++row) {
      const QString name = fields->item(row, 1)->text();
      // city is mapped to town, name keeps what was proposed, and every other field is unchecked.
      if (name == QLatin1String("city"))
        ChooseInCell(fields, row, 2, QStringLiteral("town"));
      else if (name != QLatin1String("name"))
        fields->item(row, 0)->setCheckState(Qt::Unchecked);
    }
    // OK closes the dialog only if it accepts the map; if the dialog is still visible, it refused,
    // so the test fails and rejects it instead of leaving it open.
    dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    if (dialog->isVisible()) {
      ADD_FAILURE() << "the dialog refused: " << Messages().join(QLatin1Char('|')).toStdString();
      dialog->reject();
    }
  });
  // Clicking column 3 of the row opens the mapping dialog.
  grid->cellClicked(0, 3);
  ASSERT_TRUE(mapper.Shown());
  Next();
  ASSERT_EQ(wizard_->CurrentPage(), wizard_->SummaryPage()) << Messages().join(QLatin1Char('|')).toStdString();
  RunToTheEnd();
  EXPECT_EQ(wizard_->Result().TotalConverted, 3) << Output().toStdString();
  TUniQuery rows(*db);
  rows.SetSQL(QStringLiteral("select count(*) from customers where town is not null and name is not null"));
  rows.Execute();
  // All 3 rows must have both name and town filled.
  EXPECT_EQ(rows.Value(0).toInt(), 3);
}

TEST_F(WizardTest, SimilarCollectionsGoIntoOneTable) {
  auto db = TDBObjectFactory::CreateConnection(QStringLiteral("SQLite"));
  db->Database = sqliteFile_;
  db->Connect();
  // One existing table for both yearly collections.
  db->ExecSQL(QStringLiteral("create table sales (region varchar(20), month varchar(10), amount numeric(10, 2))"));
  Open("MongoCollectionSetToTable");
  TWizardDlg *source = wizard_->SourcePage();
  auto *list = Control<QTableWidget>(source, "grdCollectionList");
  Click(source, "btnSelectNone");
  for (const char *name : {"sales_2023", "sales_2024"})
    list->item(list->findItems(QLatin1String(name), Qt::MatchExactly).first()->row(), 0)->setCheckState(Qt::Checked);
  Next();
  ASSERT_EQ(wizard_->CurrentPage(), wizard_->DestPage()) << Messages().join(QLatin1Char('|')).toStdString();
  ChooseItem(Control<QComboBox>(wizard_->DestPage(), "cbbDestTable"), QStringLiteral("sales"));
  // A field only the second collection has is offered too; the table has
  // no place for it.
  auto *grid = Control<QTableWidget>(wizard_->DestPage(), "grdFields");
  // note exists only in the second collection; it has no field in sales and is left out.
  const int note = RowOf(grid, QStringLiteral("note"));
  ASSERT_GE(note, 0);
  EXPECT_TRUE(CellText(grid, note, 2).isEmpty());
  grid->item(note, 0)->setCheckState(Qt::Unchecked);
  Next();
  ASSERT_EQ(wizard_->CurrentPage(), wizard_->SummaryPage()) << Messages().join(QLatin1Char('|')).toStdString();
  RunToTheEnd();
  // One result item per collection, and the table holds exactly the total converted.
  EXPECT_EQ(wizard_->Result().Items.size(), 2u) << Output().toStdString();
  EXPECT_EQ(Count(QStringLiteral("sales")), wizard_->Result().TotalConverted);
  EXPECT_GT(wizard_->Result().TotalConverted, 0);
}

TEST_F(WizardTest, ASavedSessionOpensOnItsSummaryAndTheSummaryOptionsSave) {
  // A saved session opens straight on its summary, at step index 2.
  wizard_ = form_->OpenSession(QStringLiteral(QV_SAMPLE_SESSIONS_DIR "/orders.uld"));
  ASSERT_NE(wizard_, nullptr) << Messages().join(QLatin1Char('|')).toStdString();
  TSummaryDlg *summary = wizard_->SummaryPage();
  ASSERT_EQ(wizard_->CurrentPage(), summary);
  EXPECT_EQ(summary->StepIndex(), 2);
  EXPECT_EQ(summary->windowTitle(), QStringLiteral("Summary"));
  // A session file without Types= keeps the text forms.
  EXPECT_FALSE(Control<QCheckBox>(wizard_->DestPage(), "cbExactTypes")->isChecked());

  // A part of the rows: 100 after skipping 10; back to all keeps the skip.
  auto *rows = Control<QComboBox>(summary, "cbbConvertRows");
  // The row count spin box is shown only for Part.
  EXPECT_FALSE(Control<QSpinBox>(summary, "edtConvertRows")->isVisible());
  ChooseItem(rows, QStringLiteral("Part"));
  EXPECT_TRUE(Control<QSpinBox>(summary, "edtConvertRows")->isVisible());
  Control<QSpinBox>(summary, "edtConvertRows")->setValue(100);
  Control<QSpinBox>(summary, "edtSkipRows")->setValue(10);
  // A reference to the session's options, read after each save to see what the pages wrote into
  // it.
  const TConvertRowsSelectOptions &options = wizard_->Session().RowsSelectOptions();
  // Save Session writes what the pages hold.
  const QString saved = dir_.FilePath(QStringLiteral("part.uld"));
  SaveSessionAs(saved);
  // After the save, the session holds Part, 100 rows and 10 skipped.
  EXPECT_EQ(options.LoadRowsType, QStringLiteral("Part"));
  EXPECT_EQ(options.LoadRows, 100);
  EXPECT_EQ(options.SkipRows, 10);
  // Switching back to All sets the row count to 0 but keeps the skip at 10, and the saved file
  // says so.
  ChooseItem(rows, QStringLiteral("All"));
  SaveSessionAs(saved);
  EXPECT_EQ(options.LoadRows, 0);
  EXPECT_EQ(options.SkipRows, 10);
  QFile file(saved);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(file.readAll());
  EXPECT_TRUE(text.contains(QStringLiteral("SourceCollection=orders"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("SkipRows=10"))) << text.toStdString();

  // A log file where none can be written is refused and the name cleared.
  const QString notAFolder = dir_.FilePath(QStringLiteral("plain"));
  // A plain file named "plain" makes "plain/run.log" a path under a file, where no log can be
  // made.
  QFile(notAFolder).open(QIODevice::WriteOnly);
  const QString log = notAFolder + QStringLiteral("/run.log");
  // The file dialog returns that path; the summary must show a message naming it and clear the
  // field.
  dialogs_.Answer(true, log);
  Click(summary, "btnLogFile");
  EXPECT_TRUE(Messages().last().startsWith(QStringLiteral("Can not create log file \"") + log))
      << Messages().last().toStdString();
  EXPECT_TRUE(Messages().last().endsWith(QStringLiteral(", please select another file.")));
  EXPECT_TRUE(Control<QLineEdit>(summary, "edtLogFile")->text().isEmpty());

  // Back from an opened session goes to the target page.
  Back();
  // Back from a session opened on its summary leads to the target page.
  EXPECT_EQ(wizard_->CurrentPage(), wizard_->DestPage());
}

TEST_F(WizardTest, ASavedSessionRunsIntoTheTableAndEveryRowIsAccountedFor) {
  wizard_ = form_->OpenSession(QStringLiteral(QV_SAMPLE_SESSIONS_DIR "/orders.uld"));
  ASSERT_NE(wizard_, nullptr) << Messages().join(QLatin1Char('|')).toStdString();
  // The sample session runs unchanged into the SQLite file.
  RunToTheEnd();
  const TRunResult &result = wizard_->Result();
  ASSERT_EQ(result.Items.size(), 1u) << Output().toStdString();
  // The sample holds one order whose quantity is no number: it goes to the bad file.
  EXPECT_EQ(result.Items[0].Word, QStringLiteral("Partly")) << Output().toStdString();
  // 3 converted and 1 failed make the item's word "Partly".
  EXPECT_EQ(result.Items[0].Converted, 3);
  EXPECT_EQ(result.Items[0].Failed, 1);
  EXPECT_TRUE(Output().contains(QStringLiteral("Total Convert Records: 3"))) << Output().toStdString();
  TConvertDlg *convert = wizard_->ConvertPage();
  // The progress bar ends at the converted count, 3.
  EXPECT_EQ(Control<QProgressBar>(convert, "pbConvert")->value(), 3);
  const QString status = Control<QLabel>(convert, "lblMessage")->text();
  // The status line starts with the count and ends with the number of rows that failed.
  EXPECT_TRUE(status.startsWith(QStringLiteral("3 records,    Elapsed: "))) << status.toStdString();
  EXPECT_TRUE(status.endsWith(QStringLiteral("1 rows can not convert."))) << status.toStdString();
  EXPECT_TRUE(Control<QLabel>(convert, "lblNotify")->text().startsWith(QStringLiteral("Error, please see log.")));
  // A screen reader reads the message and the notice themselves.
  for (const char *name : {"lblMessage", "lblNotify"}) {
    QLabel *label = Control<QLabel>(convert, name);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name), label->text()) << name;
  }

  // A separate connection reads the table, ordered by qty so that the first row is fixed.
  auto observer = TDBObjectFactory::CreateConnection(QStringLiteral("SQLite"));
  observer->Database = sqliteFile_;
  observer->Connect();
  TUniQuery rows(*observer);
  rows.SetSQL(QStringLiteral("select item, qty from orders order by qty"));
  rows.Execute();
  QStringList items;
  for (; !rows.Eof(); rows.Next())
    items << rows.Value(0).toString() + QLatin1Char(':') + rows.Value(1).toString();
  // Every row in the table was counted, no more, and the smallest qty belongs to "desk lamp".
  EXPECT_EQ(items.size(), result.TotalConverted);
  EXPECT_EQ(items.value(0), QStringLiteral("desk lamp:1")) << items.join(QLatin1Char(',')).toStdString();
}

TEST_F(WizardTest, ClosingAPageEndsTheWizard) {
  // The QPointer turns null once the wizard object is deleted, which the test waits for.
  QPointer<TConvertWizard> wizard = Open("MongoCollectionToTable");
  ChooseItem(Control<QComboBox>(wizard_->SourcePage(), "cbbSourceCollection"), QStringLiteral("orders"));
  Next();
  ASSERT_EQ(wizard_->CurrentPage(), wizard_->DestPage());
  // The page chose the table of the collection's name: not saved.
  dialogs_.Answer(false);
  // Closing the target page alone ends the wizard: no page is current afterwards.
  wizard_->DestPage()->close();
  EXPECT_EQ(wizard_->CurrentPage(), nullptr);
  // The wizard is gone, so wizard_ is cleared before TearDown could close it again.
  wizard_ = nullptr;
  ASSERT_TRUE(WaitFor([&] { return wizard == nullptr; }));

  // Logging off closes the wizards still open.
  QPointer<TConvertWizard> other = Open("MongoQueryToTable");
  ASSERT_TRUE(wizard_->SourcePage()->isVisible());
  // Logoff closes the second wizard too, and its QPointer shows the deletion.
  form_->Logoff();
  EXPECT_FALSE(form_->LoggedOn());
  wizard_ = nullptr;
  ASSERT_TRUE(WaitFor([&] { return other == nullptr; }));
}

// SetPage looks up its required controls by object name and throws when one is missing, naming
// both the control and the page.
TEST(WizardPageTest, APageWithoutARequiredControlIsRefusedByName) {
  TWizardContext context;
  TMongoCollectionSourceOptions options;
  TMongoCollectionSourceController controller(context, options);
  QWidget page;
  page.setObjectName(QStringLiteral("OpenMongoCollectionDlg"));
  // The child combo box has no object name, so it does not count as cbbSourceCollection.
  new QComboBox(&page);
  try {
    controller.SetPage(&page);
    ADD_FAILURE() << "no error";
  } catch (const std::exception &e) {
    // The message names the missing control and the object name given to the page above.
    EXPECT_STREQ(e.what(), "Can not find 'cbbSourceCollection' in 'OpenMongoCollectionDlg'");
  }
}

// The same wizard into the test PostgreSQL server, onto a table the target
// page makes from the source's columns.
class PostgresWizardTest : public WizardTest {
protected:
  // The server's port is read and checked before anything of the window fixture is set up.
  void SetUp() override {
    postgresPort_ = test::PostgresFixturePort();
    QV_REQUIRE_SERVER(postgresPort_ != 0, "the test PostgreSQL server is not running; ctest starts it");
    WizardTest::SetUp();
  }
  // Runs SQL on the application's connection, where the wizard writes its tables.
  void Exec(const QString &sql) { app_->DBObjectFactory()->GetConnection().ExecSQL(sql); }
  // Returns the first column of the first row as text, such as "2" for a count.
  QString Scalar(const QString &sql) {
    TUniQuery query(app_->DBObjectFactory()->GetConnection());
    query.SetSQL(sql);
    query.Execute();
    return query.Value(0).toString();
  }
};

TEST_F(PostgresWizardTest, ACollectionGoesIntoATableTheTargetPageMakes) {
  // Dropped first, so a table left behind by an earlier run cannot clash with the one the dialog
  // makes.
  Exec(QStringLiteral("drop table if exists public.qv_wizard_readings"));
  Open("MongoCollectionToTable");
  ChooseItem(Control<QComboBox>(wizard_->SourcePage(), "cbbSourceCollection"), QStringLiteral("readings"));
  Next();
  TWizardDlg *dest = wizard_->DestPage();
  ASSERT_EQ(wizard_->CurrentPage(), dest) << Messages().join(QLatin1Char('|')).toStdString();
  // PostgreSQL has schemas, and the target page starts on public.
  EXPECT_EQ(Control<QComboBox>(dest, "cbbDestSchema")->currentText(), QStringLiteral("public"));
  // The table is designed in its dialog, filled with the source's columns.
  test::WhenShown created("SqlMessageForm", [&](QDialog *message) {
    EXPECT_EQ(Control<QLabel>(message, "txtMessage")->text(), QStringLiteral("Table created."));
    Click(message, "btnClose");
  });
  // Both handlers are registered before the click: the design dialog first, then the "Table
  // created." message.
  test::WhenShown design("CreateTableDlg", [&](QDialog *dialog) {
    auto *name = Control<QLineEdit>(dialog, "edtTableName");
    EXPECT_EQ(name->text(), QStringLiteral("readings"));
    name->setText(QStringLiteral("qv_wizard_readings"));
    EXPECT_EQ(Control<QComboBox>(dialog, "cbbSchema")->currentText(), QStringLiteral("public"));
    auto *columns = Control<QTableWidget>(dialog, "grdColumns");
    EXPECT_GE(columns->rowCount(), 4);
    // A new session proposes the exact types, with the kinds they were made
    // from: a price that is a number in three documents and a word in one
    // takes the kind most values had.
    QStringList seen;
    // Only sensor and unit_price_usd are checked; the other column names are just collected to
    // show in a failure.
    for (int row = 0; row < columns->rowCount(); ++row) {
      const QString column = CellText(columns, row, 0);
      seen << column;
      if (column == QLatin1String("sensor")) {
        EXPECT_EQ(CellText(columns, row, 1), QStringLiteral("varchar(50)"));
      }
      if (column == QLatin1String("unit_price_usd")) {
        EXPECT_EQ(CellText(columns, row, 1), QStringLiteral("double precision"));
        // 7 is an int32, 5.5 and 2.25 are doubles and "five" is a string: 3 numbers against 1
        // word, so the type is double precision.
        EXPECT_EQ(columns->item(row, 1)->toolTip(), QStringLiteral("Sampled values: int32 1, double 2, string 1"));
      }
    }
    EXPECT_TRUE(seen.contains(QStringLiteral("sensor")) && seen.contains(QStringLiteral("unit_price_usd")))
        << seen.join(',').toStdString();
    Click(dialog, "OKBtn");
  });
  Click(dest, "btnNewTable");
  // Both dialogs must have appeared, and the page must now target the new table.
  EXPECT_TRUE(design.Shown() && created.Shown());
  EXPECT_EQ(Control<QComboBox>(dest, "cbbDestTable")->currentText(), QStringLiteral("qv_wizard_readings"))
      << Messages().join(QLatin1Char('|')).toStdString();
  // Every source column has its field in the table just made.
  auto *grid = Control<QTableWidget>(dest, "grdFields");
  // Because the new table was made from the source's columns, every row of the map has a field.
  for (int row = 0; row < grid->rowCount(); ++row)
    EXPECT_FALSE(CellText(grid, row, 2).isEmpty()) << grid->item(row, 1)->text().toStdString();
  Next();
  ASSERT_EQ(wizard_->CurrentPage(), wizard_->SummaryPage()) << Messages().join(QLatin1Char('|')).toStdString();
  RunToTheEnd();
  const TRunResult &result = wizard_->Result();
  ASSERT_EQ(result.Items.size(), 1u) << Output().toStdString();
  // Each of the 4 readings is either converted or failed, and the table holds exactly the
  // converted ones.
  EXPECT_EQ(result.Items[0].Converted + result.Items[0].Failed, 4) << Output().toStdString();
  EXPECT_EQ(Scalar(QStringLiteral("select count(*) from public.qv_wizard_readings")),
            QString::number(result.TotalConverted));
  EXPECT_EQ(Scalar(QStringLiteral("select count(*) from public.qv_wizard_readings where sensor = 'a1'")),
            QStringLiteral("1"));
  // The wizard is closed before the table is dropped.
  CloseWithoutSaving();
  Exec(QStringLiteral("drop table public.qv_wizard_readings"));
}

TEST_F(PostgresWizardTest, CollectionsGoIntoTablesOfTheirOwn) {
  // The run makes both tables itself, so both are dropped before the test and again after it.
  Exec(QStringLiteral("drop table if exists public.products, public.customers"));
  CollectionsToTables();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(Scalar(QStringLiteral("select count(*) from public.products")), QStringLiteral("2"));
  EXPECT_EQ(Scalar(QStringLiteral("select count(*) from public.customers")), QStringLiteral("3"));
  CloseWithoutSaving();
  Exec(QStringLiteral("drop table public.products, public.customers"));
}

// A run long enough to be stopped in the middle: 60,000 documents.
class StopWizardTest : public WizardTest {
protected:
  // Appended after WizardTest's constructor has set mongoExtra_, so the generated collection joins
  // the copied data.
  StopWizardTest() { mongoExtra_ << QStringLiteral("--generate") << QStringLiteral("shop.big:60000"); }
};

TEST_F(StopWizardTest, StopEndsARunWithEveryCountedRowInTheTable) {
  auto db = TDBObjectFactory::CreateConnection(QStringLiteral("SQLite"));
  db->Database = sqliteFile_;
  db->Connect();
  // The columns n and text match the session's DestFields in StartTheBigRun.
  db->ExecSQL(QStringLiteral("create table big (n integer, text varchar(40))"));
  StartTheBigRun("DestTable=big\n");
  ASSERT_FALSE(HasFatalFailure());
  TConvertDlg *convert = wizard_->ConvertPage();
  // Close is disabled while the run goes on.
  EXPECT_FALSE(Control<QPushButton>(convert, "btnClose")->isEnabled());

  // Closing the window asks first; a run the user keeps goes on.
  dialogs_.Answer(false);
  // Closing the convert page asks first; answering No keeps it open and still running.
  convert->close();
  EXPECT_TRUE(convert->isVisible());
  EXPECT_TRUE(wizard_->Busy());
  EXPECT_EQ(Messages().last(), QStringLiteral("The session is still running. Stop it and close the window?"));
  StopTheBigRun();
  ASSERT_FALSE(HasFatalFailure());
  const TRunResult &result = wizard_->Result();
  // A stopped run has no failed rows and says "Stopped" in its output.
  EXPECT_EQ(result.Items[0].Failed, 0);
  EXPECT_TRUE(Output().contains(QStringLiteral("Stopped")));
  // Every counted row is in the table, once.
  TUniQuery count(*db);
  // count(*) and count(distinct n) must both equal the converted total, so no n value occurs twice
  // in the table.
  count.SetSQL(QStringLiteral("select count(*), count(distinct n) from big"));
  count.Execute();
  EXPECT_EQ(count.Value(0).toInt(), result.TotalConverted);
  EXPECT_EQ(count.Value(1).toInt(), result.TotalConverted);
}

// Stop Execute in the MongoDB query window ends a query of many documents
// before its end.
TEST_F(StopWizardTest, StopExecuteEndsAMongoQuery) {
  // A query over 60,000 documents is stopped right after Run; its status must end with "Stopped"
  // and report fewer records than the collection has.
  TMongoQueryForm *query = form_->NewMongoQuery();
  ASSERT_NE(query, nullptr);
  query->SetQueryText(QStringLiteral("db.big.find()"));
  query->Run();
  ASSERT_TRUE(query->Busy());
  query->Stop();
  ASSERT_TRUE(WaitFor([&] { return !query->Busy(); }, 20000));
  EXPECT_TRUE(query->StatusText().endsWith(QStringLiteral("Stopped"))) << query->StatusText().toStdString();
  // Takes the number in front of "records" from the status text.
  const QRegularExpressionMatch shown = QRegularExpression(QStringLiteral("(\\d+) records")).match(query->StatusText());
  ASSERT_TRUE(shown.hasMatch()) << query->StatusText().toStdString();
  EXPECT_LT(shown.captured(1).toInt(), 60000);
  // The window takes the next query.
  query->SetQueryText(QStringLiteral("db.big.find().limit(3)"));
  query->Run();
  ASSERT_TRUE(WaitFor([&] { return !query->Busy(); }, 20000));
  // The same window then runs a limited query through to its end.
  EXPECT_TRUE(query->StatusText().startsWith(QStringLiteral("First 3 records"))) << query->StatusText().toStdString();
}

// A run into PostgreSQL leaves the windows their connections: another wizard
// and both trees work while it goes on (they used to wait for its end).
class PostgresRunTest : public PostgresWizardTest {
protected:
  // The same generated collection as in StopWizardTest, on top of the PostgreSQL fixture.
  PostgresRunTest() { mongoExtra_ << QStringLiteral("--generate") << QStringLiteral("shop.big:60000"); }
};

TEST_F(PostgresRunTest, TheWindowsAnswerWhileARunGoesOnAndStopCountsWhatIsInTheTable) {
  Exec(QStringLiteral("drop table if exists public.qv_wizard_big"));
  // A fresh table, under public, with the session's two columns.
  Exec(QStringLiteral("create table public.qv_wizard_big (n integer, text varchar(40))"));
  // Row by row, so that the run lasts while the windows are tried.
  StartTheBigRun("DestSchema=public\nDestTable=qv_wizard_big\nBulk=off\n");
  ASSERT_FALSE(HasFatalFailure());

  // Meanwhile the windows answer on the shared connections: another wizard
  // opens and reads a collection's sample, and both trees refresh, each
  // while the run goes on (they used to wait for its end).
  const auto answersDuringTheRun = [&](const char *what, const std::function<void()> &action) {
    // Each action must finish within 5 seconds and leave the first run busy; without the second
    // check, a run that had just ended would make any wait look short.
    QElapsedTimer took;
    took.start();
    action();
    EXPECT_LT(took.elapsed(), 5000) << what;
    EXPECT_TRUE(wizard_->Busy()) << what << " waited for the run to end";
  };
  // Through all of it, the GUI thread never waits on a server.
  const test::GuiThreadWatch watch;
  // The running wizard is kept here so that wizard_ can point at the second one while it is
  // closed.
  TConvertWizard *running = wizard_;
  TConvertWizard *second = nullptr;
  // Opens a second wizard of the same kind while the first one runs.
  answersDuringTheRun("a second wizard", [&] { second = form_->NewWizard(QStringLiteral("MongoCollectionToTable")); });
  ASSERT_NE(second, nullptr);
  answersDuringTheRun("a collection's sample", [&] {
    ChooseItem(Control<QComboBox>(second->SourcePage(), "cbbSourceCollection"), QStringLiteral("readings"));
  });
  EXPECT_EQ(Control<QLabel>(second->SourcePage(), "lblRows")->text(), QStringLiteral("4 Records"));
  // The spies count Refreshed from each tree, so the refresh is known to have finished, not just
  // started.
  QSignalSpy mongoTree(&form_->MongoObjectView(), &TMongoObjectView::Refreshed);
  QSignalSpy dbTree(&form_->DBObjectView(), &TDBObjectView::Refreshed);
  answersDuringTheRun("the trees", [&] {
    form_->MongoObjectView().Refresh();
    form_->DBObjectView().RefreshTree();
    // Both signals must arrive within 5 seconds, inside the action's own timing.
    EXPECT_TRUE(WaitFor([&] { return mongoTree.count() > 0 && dbTree.count() > 0; }, 5000));
  });
  answersDuringTheRun("the SQL window", [&] {
    TSqlForm *sql = form_->NewSqlQuery();
    ASSERT_NE(sql, nullptr);
    sql->SetSqlText(QStringLiteral("select count(*) from public.qv_wizard_big"));
    sql->Run();
    ASSERT_TRUE(WaitFor([&] { return !sql->Busy(); }, 5000));
    ASSERT_NE(sql->ResultModel(), nullptr) << sql->InfoText().toStdString();
    EXPECT_GT(sql->ResultModel()->Text(0, 0).toInt(), 0);
  });
  // One more second with only the run going on, still under the watch.
  QTest::qWait(1000); // the run's progress alone
  // Throughout, including the run's own progress, no GUI-thread wait may exceed 200 ms.
  EXPECT_LE(watch.LongestWaitMs(), 200);
  // wizard_ points at the second wizard so that CloseWithoutSaving closes it, and then back at the
  // running one for StopTheBigRun.
  wizard_ = second;
  CloseWithoutSaving();
  wizard_ = running;

  StopTheBigRun();
  ASSERT_FALSE(HasFatalFailure());
  const TRunResult &result = wizard_->Result();
  // The table holds exactly the converted rows, each n once.
  EXPECT_EQ(Scalar(QStringLiteral("select count(*) from public.qv_wizard_big")).toInt(), result.TotalConverted);
  EXPECT_EQ(Scalar(QStringLiteral("select count(distinct n) from public.qv_wizard_big")).toInt(),
            result.TotalConverted);
}

} // namespace
} // namespace quorvane
