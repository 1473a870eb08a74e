/*
 * Tests the SQL query window and the text helpers it runs on: DEFINE substitution, splitting
 * scripts into statements, & macros and row-query detection, plus the progress monitor's counts
 * and percentages. The TSqlForm fixture opens a fresh SQLite file with table t(id, name) for each
 * test; Run sets the text, runs it and waits until the form is no longer busy. The tests cover
 * affected-row totals and stopping at an error, running only the selected text, macro values asked
 * through the dialog hook, copying grid selections as tab- and CRLF-separated text with (null) for
 * nulls, long values in the text viewer, results read one page at a time, and saving and opening
 * SQL and Mongo query files.
 */
#include "ui/query/SqlForm.h"

#include "db/DBObjectFactory.h"
#include "mongo/source/MongoConnection.h"
#include "platform/UniConnection.h"
#include "platform/UniQuery.h"
#include "ui/WindowTest.h"
#include "ui/query/DefinedValuesParser.h"
#include "ui/query/MongoQueryForm.h"
#include "ui/query/QueryResultModel.h"
#include "ui/query/SqlMruList.h"
#include "ui/query/TextViewerForm.h"
#include "ui/wizard/ProgressConvertOutputer.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTableView>
#include <QTextCursor>

namespace quorvane {
namespace {

// Each DEFINE line is kept and each known &&name replaced; quotes around a value are dropped,
// undefined names and scripts without DEFINE stay as written, and with y=1 and y2=2 the reference
// &&y2 becomes 2, not the 12 a prefix match on &&y would give.
TEST(DefinedValuesParserTest, DefinedReferencesAreReplacedAndOthersKept) {
  const struct {
    const char *script;
    const char *expected;
  } cases[] = {
      {"DEFINE year=2021\nselect * from t where y=&&year", "DEFINE year=2021\nselect * from t where y=2021"},
      {"DEFINE year = 2021 month= 3\nselect &&year, &&month", "DEFINE year = 2021 month= 3\nselect 2021, 3"},
      {"DEFINE name=\"New York\"\nselect '&&name'", "DEFINE name=\"New York\"\nselect 'New York'"},
      {"DEFINE a=1\nselect &&a, &&b", "DEFINE a=1\nselect 1, &&b"},
      {"select &&year", "select &&year"},
      {"DEFINE y=1 y2=2\nselect &&y2, &&y", "DEFINE y=1 y2=2\nselect 2, 1"},
  };
  for (const auto &c : cases) {
    // A fresh parser per case, so definitions never carry from one script into the next.
    TDefinedValuesParser parser;
    parser.Collect(QString::fromUtf8(c.script));
    EXPECT_EQ(parser.Replace(QString::fromUtf8(c.script)), QString::fromUtf8(c.expected)) << c.script;
  }
}

// Semicolons inside quotes, brackets and comments do not split; a GO line separates in any case;
// statements are trimmed and empty ones dropped, so " ; ;" gives none.
TEST(DefinedValuesParserTest, ScriptsSplitIntoStatementsOutsideQuotesAndComments) {
  const struct {
    const char *script;
    QStringList statements;
  } cases[] = {
      {"insert into t values (1); insert into t values (2);", {"insert into t values (1)", "insert into t values (2)"}},
      {"insert into t values ('a;b'); select \"x;y\" from [s;t]",
       {"insert into t values ('a;b')", "select \"x;y\" from [s;t]"}},
      {"select 1 -- a; comment\n;/* b; */ select 2", {"select 1 -- a; comment", "/* b; */ select 2"}},
      {"create table t (a int)\nGO\ninsert into t values (1)\ngo",
       {"create table t (a int)", "insert into t values (1)"}},
      {" ; ;\n", {}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(SplitSqlStatements(QString::fromUtf8(c.script)), c.statements) << c.script;
  // Only single-& names outside quotes and comments are macros; a && reference is not.
  EXPECT_EQ(MacroNames(QStringLiteral("select * from &tab where a = '&no' and b = &&undefined -- &not\n and c=&col")),
            (QStringList{"tab", "col"}));
  EXPECT_EQ(ReplaceMacros(QStringLiteral("select &a, '&a', &b from t"), {{"a", "1"}, {"b", "x"}}),
            QStringLiteral("select 1, '&a', x from t"));
  EXPECT_TRUE(IsRowQuery(QStringLiteral("  SELECT 1")));
  EXPECT_TRUE(IsRowQuery(QStringLiteral("pragma table_info(t)")));
  EXPECT_FALSE(IsRowQuery(QStringLiteral("selection_log_insert()")));
  EXPECT_FALSE(IsRowQuery(QStringLiteral("update t set a=1")));
}

// With an unknown total (-1) the bar's maximum stays one past the count, 40 giving 41, so it never
// shows full while counting; Complete(57) then sets the real maximum.
TEST(ProgressMonitorTest, AnUnknownTotalCountsUpAndTheBarFollowsTheCount) {
  QProgressBar bar;
  QLabel status, notice, percent;
  TGUIProgressMonitor monitor(&bar, &status, &notice, &percent);
  monitor.Start();
  monitor.SetTotal(-1);
  monitor.Progress(40);
  EXPECT_TRUE(status.text().startsWith(QStringLiteral("40 records / > 40 records    Elapsed: ")))
      << status.text().toStdString();
  EXPECT_EQ(bar.maximum(), 41);
  EXPECT_EQ(bar.value(), 40);
  monitor.Complete(57);
  EXPECT_EQ(bar.maximum(), 57);

  monitor.SetTotal(200);
  monitor.SetRefreshStep(10);
  // With a refresh step of 10, a count of 55 updates nothing; 50 of 200 shows 25 % and adds the
  // remaining time.
  monitor.Progress(55); // not a multiple of the step: nothing changes
  EXPECT_TRUE(percent.text().isEmpty());
  monitor.Progress(50);
  EXPECT_EQ(percent.text(), QStringLiteral("25 %"));
  EXPECT_TRUE(status.text().startsWith(QStringLiteral("50 records / 200 records    Elapsed: ")))
      << status.text().toStdString();
  EXPECT_TRUE(status.text().contains(QStringLiteral("    Remaining: ")));
}

// The SQL window on a SQLite database file.
class SqlFormTest : public test::WindowTest {
protected:
  // Each test gets its own connection and table; TearDown destroys the form before the connection
  // it was built on.
  void SetUp() override {
    WindowTest::SetUp();
    connection_ = TDBObjectFactory::CreateConnection(QStringLiteral("SQLite"));
    connection_->Database = dir_.FilePath(QStringLiteral("sql.db"));
    connection_->Connect();
    connection_->ExecSQL(QStringLiteral("create table t (id integer, name varchar(20))"));
    form_ = std::make_unique<TSqlForm>(*connection_, nullptr);
  }
  void TearDown() override {
    form_.reset();
    connection_.reset();
    WindowTest::TearDown();
  }
  // The final processEvents applies results posted as the run ended, before the test reads them.
  void Run(const QString &sql) {
    form_->SetSqlText(sql);
    form_->Run();
    ASSERT_TRUE(WaitFor([&] { return !form_->Busy(); }));
    QApplication::processEvents();
  }
  // Reads the row count through a query of its own, independent of the form.
  int Count() {
    TUniQuery query(*connection_);
    query.SetSQL(QStringLiteral("select count(*) from t"));
    query.Execute();
    return query.Value(0).toInt();
  }

  std::unique_ptr<TUniConnection> connection_;
  std::unique_ptr<TSqlForm> form_;
};

// Two single inserts, then one that copies both rows: 1 + 1 + 2 = 4 affected.
TEST_F(SqlFormTest, AScriptAddsUpTheRowsItsStatementsAffect) {
  Run(QStringLiteral("insert into t values (1, 'a');\ninsert into t values (2, 'b');\n"
                     "insert into t select id + 10, name from t"));
  EXPECT_TRUE(form_->InfoText().contains(QStringLiteral("4 Affected"))) << form_->InfoText().toStdString();
  EXPECT_EQ(Count(), 4);

  // An error stops the script where it happens, in the information panel.
  Run(QStringLiteral("insert into t values (3, 'c'); insert into missing values (1); insert into t values (4, 'd')"));
  // The script stops at the failing second statement: the first one's row counts (1 Affected, 5
  // rows in all) and the third never runs.
  EXPECT_TRUE(form_->InfoText().contains(QStringLiteral("missing"))) << form_->InfoText().toStdString();
  EXPECT_TRUE(form_->InfoText().contains(QStringLiteral("1 Affected"))) << form_->InfoText().toStdString();
  EXPECT_EQ(Count(), 5);
}

TEST_F(SqlFormTest, DefinitionsAreSubstitutedAndASelectionRunsAlone) {
  // The quoted value keeps its blank: this inserts (7, 'Ada L').
  Run(QStringLiteral("DEFINE who=\"Ada L\" n=7\ninsert into t values (&&n, '&&who')"));
  EXPECT_TRUE(form_->InfoText().contains(QStringLiteral("1 Affected"))) << form_->InfoText().toStdString();

  form_->SetSqlText(QStringLiteral("insert into t values (8, 'x');\ninsert into t values (9, 'y');"));
  auto *editor = form_->findChild<QPlainTextEdit *>(QStringLiteral("edtSql"));
  QTextCursor cursor = editor->textCursor();
  // Only the first line is selected, so only the insert of 8 runs: two rows in all.
  cursor.setPosition(0);
  cursor.movePosition(QTextCursor::EndOfLine, QTextCursor::KeepAnchor);
  editor->setTextCursor(cursor);
  form_->Run();
  ASSERT_TRUE(WaitFor([&] { return !form_->Busy(); }));
  EXPECT_EQ(Count(), 2);

  // A macro asks for its value.
  dialogs_.Answer(true, QStringLiteral("t"));
  // &table asks for its value through the dialog hook, answered "t"; ordered by id the rows are
  // (7, Ada L) and (8, x).
  Run(QStringLiteral("select id, name from &table order by id"));
  EXPECT_EQ(dialogs_.Requests.last().caption, QStringLiteral("Set Value"));
  EXPECT_EQ(dialogs_.Requests.last().text, QStringLiteral("Enter value for \"table\""));
  TQueryResultModel *model = form_->ResultModel();
  ASSERT_NE(model, nullptr);
  ASSERT_EQ(model->rowCount(), 2);
  EXPECT_EQ(model->Text(0, 1), QStringLiteral("Ada L"));
  EXPECT_EQ(model->Text(1, 0), QStringLiteral("8"));
  EXPECT_TRUE(form_->StatusText().startsWith(QStringLiteral("2 record(s)  "))) << form_->StatusText().toStdString();
}

TEST_F(SqlFormTest, CopyTakesAColumnARowACellOrEverything) {
  Run(QStringLiteral("insert into t values (1, 'a'); insert into t values (2, null)"));
  Run(QStringLiteral("select id, name from t order by id"));
  auto *grid = form_->findChild<QTableView *>(QStringLiteral("SqlGrid"));
  // A column copies with its header, one value per CRLF line; a row copies tab-separated without
  // header or final CRLF; a single cell bare; everything as header plus rows.
  grid->selectColumn(1);
  EXPECT_EQ(form_->SelectionText(), QStringLiteral("name\r\na\r\n(null)\r\n"));
  grid->selectRow(1);
  EXPECT_EQ(form_->SelectionText(), QStringLiteral("2\t(null)"));
  grid->clearSelection();
  grid->selectionModel()->select(form_->ResultModel()->index(0, 1), QItemSelectionModel::Select);
  EXPECT_EQ(form_->SelectionText(), QStringLiteral("a"));
  grid->selectAll();
  form_->CopyGrid();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("id\tname\r\n1\ta\r\n2\t(null)\r\n"));
}

TEST_F(SqlFormTest, ALongValueOpensWholeInTheTextViewer) {
  // A 3000-character text and a two-byte blob; both columns count as long values, and the blob
  // shows as hex.
  const QString longText(3000, QLatin1Char('w'));
  Run(QStringLiteral("create table memo (body text, bits blob); insert into memo values ('") + longText +
      QStringLiteral("', x'00ff')"));
  Run(QStringLiteral("select body, bits from memo"));
  auto *grid = form_->findChild<QTableView *>(QStringLiteral("SqlGrid"));
  ASSERT_NE(form_->ResultModel(), nullptr);
  EXPECT_TRUE(form_->ResultModel()->IsLongValue(0));
  EXPECT_TRUE(form_->ResultModel()->IsLongValue(1));
  // The signal is emitted directly, as a double-click on the first cell would, and the viewer must
  // hold the whole text.
  emit grid->doubleClicked(form_->ResultModel()->index(0, 0));
  auto *viewer = form_->findChild<TTextViewerForm *>();
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(viewer->Text(), longText);
  EXPECT_EQ(form_->ResultModel()->Text(0, 1), QStringLiteral("0x00FF"));
}

TEST_F(SqlFormTest, LargeResultsAreReadAPageAtATime) {
  // A recursive query inserts ids 1 to 1000.
  Run(QStringLiteral("insert into t with recursive n(i) as (select 1 union all select i + 1 from n where i < 1000) "
                     "select i, 'r' from n"));
  Run(QStringLiteral("select id from t order by id"));
  TQueryResultModel *model = form_->ResultModel();
  ASSERT_NE(model, nullptr);
  // Only the first page of rows is read at first, while the status already reports all 1000
  // records.
  EXPECT_EQ(model->rowCount(), TQueryResultModel::PageRows);
  EXPECT_TRUE(form_->StatusText().startsWith(QStringLiteral("1000 record(s)"))) << form_->StatusText().toStdString();
  // Scrolling reads the next page in the background.
  model->fetchMore(QModelIndex());
  EXPECT_TRUE(WaitFor([&] { return model->rowCount() == 2 * TQueryResultModel::PageRows; }));
  // Copying all of it reads the rest in the background.
  form_->findChild<QTableView *>(QStringLiteral("SqlGrid"))->selectAll();
  form_->CopyGrid();
  ASSERT_TRUE(WaitFor([&] { return !form_->Busy(); }));
  EXPECT_EQ(model->rowCount(), 1000);
  EXPECT_EQ(model->Text(999, 0), QStringLiteral("1000"));
  // 1001 lines: the header plus one per record.
  const QStringList lines = QApplication::clipboard()->text().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 1001);
  EXPECT_EQ(lines.last(), QStringLiteral("1000"));
}

TEST_F(SqlFormTest, QueryFilesAreSavedOpenedAndRemembered) {
  // Given without an extension, the name is saved with .sql added, as the status shows.
  const QString sqlFile = dir_.FilePath(QStringLiteral("report"));
  form_->SetSqlText(QStringLiteral("select 1"));
  dialogs_.Answer(true, sqlFile);
  form_->SaveFile();
  EXPECT_EQ(dialogs_.Requests.last().filter, QStringLiteral("Sql file (*.sql)|*.sql"));
  EXPECT_EQ(form_->StatusText(), QStringLiteral("Sql File \"") + sqlFile + QStringLiteral(".sql\" Saved"));
  // A second form on the same connection opens the saved file through the file dialog's answer.
  TSqlForm other(*connection_, nullptr);
  dialogs_.Answer(true, sqlFile + QStringLiteral(".sql"));
  other.OpenFile();
  EXPECT_EQ(other.SqlText(), QStringLiteral("select 1"));
  ASSERT_TRUE(other.LoadFile(dir_.FilePath(QStringLiteral("report.sql"))));
  // Loading the same file again leaves one entry in the recent SQL list.
  EXPECT_EQ(TSqlMruList().Files(), QStringList{sqlFile + QStringLiteral(".sql")}); // never twice
  // A missing file returns false and raises an error dialog.
  EXPECT_FALSE(other.LoadFile(dir_.FilePath(QStringLiteral("missing.sql"))));
  EXPECT_EQ(dialogs_.Requests.last().kind, TDialogRequest::Kind::Error);

  // An unconnected Mongo connection is enough to save and open query text; the .mq name is kept as
  // given.
  TMongoConnection unused;
  TMongoQueryForm query(unused);
  query.SetQueryText(QStringLiteral("db.orders.find()"));
  const QString mqFile = dir_.FilePath(QStringLiteral("orders.mq"));
  dialogs_.Answer(true, mqFile);
  query.SaveFile();
  EXPECT_EQ(query.StatusText(), QStringLiteral("Mongo Query File \"") + mqFile + QStringLiteral("\" Saved"));
  TMongoQueryForm reopened(unused);
  dialogs_.Answer(true, mqFile);
  reopened.OpenFile();
  EXPECT_EQ(reopened.QueryText(), QStringLiteral("db.orders.find()"));
}

} // namespace
} // namespace quorvane
