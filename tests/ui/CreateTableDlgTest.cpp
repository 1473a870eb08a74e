/*
 * Drives the create-table dialog over SQL Server's table creator, with no connection, through its
 * widgets as a user would. The tests cover rows built from a field list, type modes, check-box
 * dependencies, validation in form order, index rows, and a view-only structure with its generated
 * SQL. Validation messages land in dialogs_, and Refusal reads back the newest one. Each test gets
 * a fresh creator and dialog, wired in SetUp.
 */
#include "ui/dialogs/CreateTableDlg.h"

#include "db/DBObjectFactory.h"
#include "db/MsSqlDBClassInit.h"
#include "db/TableCreator.h"
#include "db/TableInfo.h"
#include "support/DialogScript.h"
#include "ui/CellEditing.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace quorvane {
namespace {

// The dialog on SQL Server's creator, without a server: nothing here may
// reach the point of running a statement.
class CreateTableDlgTest : public testing::Test {
protected:
  // Runs once for the suite, before any SetUp asks the factory for the MsSql creator.
  static void SetUpTestSuite() { RegisterDBClasses(); }
  void SetUp() override {
    creator_ = TDBObjectFactory::CreateTableCreator(QStringLiteral("MsSql"));
    // The dialog only borrows the creator; creator_ is declared before dialog_, so the dialog is
    // destroyed first and does not outlive it.
    dialog_.SetCreator(creator_.get());
    // Two schemas with dbo chosen: ReadTableInfo later reports dbo, and ShowTableInfo switches the
    // combo to sales.
    dialog_.SetSchemas({QStringLiteral("dbo"), QStringLiteral("sales")}, QStringLiteral("dbo"));
  }

  QTableWidget &Columns() { return *dialog_.Columns(); }
  QString Name(int row) { return Columns().item(row, TCreateTableDlg::FieldName)->text(); }
  QString Type(int row) { return Columns().item(row, TCreateTableDlg::DataType)->text(); }
  // Goes through the cell's drop-down, so the test fails when the cell has no combo box, or the
  // type is not offered and the combo takes no typed text.
  void SetType(int row, const QString &type) { test::ChooseInCell(&Columns(), row, TCreateTableDlg::DataType, type); }
  Qt::CheckState Check(int row, int column) { return Columns().item(row, column)->checkState(); }
  void SetCheck(int row, int column, bool on) {
    Columns().item(row, column)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  }
  // Each line is name=type; an empty type after = takes the creator's default.
  void Fields(const QStringList &lines) {
    dialog_.SetFieldList(lines);
    dialog_.ShowFieldList();
  }
  template <class T> T *Control(const char *name) { return dialog_.findChild<T *>(QLatin1String(name)); }
  // The message of a failed check; empty when the input passes.
  QString Refusal() {
    // Counting first keeps an older message from being taken for this check's refusal.
    const qsizetype before = dialogs_.Requests.size();
    if (dialog_.ValidateInput())
      return {};
    // A refusal that shows no message reads as "(no message)", which no expected text matches.
    return dialogs_.Requests.size() > before ? dialogs_.Requests.last().text : QStringLiteral("(no message)");
  }

  test::DialogScript dialogs_;
  std::unique_ptr<TTableCreator> creator_;
  TCreateTableDlg dialog_;
};

// Spaces and hyphens become underscores (Sales Report-2023 gives Sales_Report_2023). Unit-Price
// cleans to Unit_Price, the same as row 0, so the second copy gets _001.
TEST_F(CreateTableDlgTest, AFieldListShowsCleanedUniqueNamesAndTypeModesComeAndGo) {
  dialog_.SetTableName(QStringLiteral("Sales Report-2023"));
  EXPECT_EQ(dialog_.GetTableName(), QStringLiteral("Sales_Report_2023"));
  Fields({QStringLiteral("Unit Price=decimal(18, 2)"), QStringLiteral("Unit-Price="), QStringLiteral("qty=int")});
  ASSERT_EQ(Columns().rowCount(), 3);
  EXPECT_EQ(Name(0), QStringLiteral("Unit_Price"));
  EXPECT_EQ(Name(1), QStringLiteral("Unit_Price_001"));
  EXPECT_EQ(Type(0), QStringLiteral("decimal(18, 2)"));
  EXPECT_EQ(Type(1), creator_->DefaultColumnType()) << "an empty type takes the default";
  EXPECT_EQ(Type(2), QStringLiteral("int"));
  // A screen reader reads the types in their cells.
  EXPECT_EQ(test::CellReads(&Columns(), 0, TCreateTableDlg::DataType), QStringLiteral("decimal(18, 2)"));
  test::ExpectCellsReadAsShown(&Columns());

  auto *mode = Control<QComboBox>("cbbFieldTypeMode");
  ASSERT_GT(mode->count(), 1);
  EXPECT_EQ(mode->itemText(0), QStringLiteral("Auto Detect"));
  // Index 1 is a fixed type set on every row; going back to index 0, Auto Detect, restores the
  // types from the field list.
  mode->setCurrentIndex(1);
  dialog_.ApplyTypeMode();
  for (int row = 0; row < 3; ++row)
    EXPECT_EQ(Type(row), mode->itemText(1));
  mode->setCurrentIndex(0);
  dialog_.ApplyTypeMode();
  EXPECT_EQ(Type(0), QStringLiteral("decimal(18, 2)"));
  EXPECT_EQ(Type(2), QStringLiteral("int"));

  // Unchecking Not Null takes the key and the identity with it.
  for (int column : {TCreateTableDlg::NotNull, TCreateTableDlg::PrimaryKey, TCreateTableDlg::AutoInc})
    SetCheck(2, column, true);
  // All three were checked first, so this one uncheck is seen clearing both dependents.
  SetCheck(2, TCreateTableDlg::NotNull, false);
  EXPECT_EQ(Check(2, TCreateTableDlg::PrimaryKey), Qt::Unchecked);
  EXPECT_EQ(Check(2, TCreateTableDlg::AutoInc), Qt::Unchecked);
}

// Each refusal names only the first failing check, so every step changes one thing and its
// expected text depends on the steps before it.
TEST_F(CreateTableDlgTest, InputIsCheckedInTheOrderOfTheForm) {
  EXPECT_EQ(Refusal(), QStringLiteral("Please input Table Name"));
  dialog_.SetTableName(QStringLiteral("t"));
  EXPECT_EQ(Refusal(), QStringLiteral("No Field, Please add"));
  Fields({QStringLiteral("id=int"), QStringLiteral("note=text")});
  EXPECT_EQ(Refusal(), QString());

  const struct {
    int row, column;
    QString value;
    bool check;
    QString refusal; // after this change, with the ones before it
  } steps[] = {
      {1, TCreateTableDlg::PrimaryKey, {}, true, QStringLiteral("can not set primary key to data type text")},
      {1, TCreateTableDlg::DataType, QStringLiteral("varbinary(50)"), false, {}},
      {1, TCreateTableDlg::FieldName, QStringLiteral("ID"), false, {}}, // compared exactly: ID and id pass
      {1, TCreateTableDlg::FieldName, QStringLiteral("id"), false,
       QStringLiteral("Duplicate column name \"id\" at row 1 and row 2")},
      {1, TCreateTableDlg::FieldName, QStringLiteral(" "), false, QStringLiteral("Please input Field Name, Row: 2")},
      {1, TCreateTableDlg::FieldName, QStringLiteral("note"), false, {}},
      {1, TCreateTableDlg::DataType, QString(), false, QStringLiteral("Please select Data Type, Row: 2")},
  };
  // The column decides the edit: the type through the drop-down, the name as plain item text,
  // anything else as a check box.
  for (const auto &step : steps) {
    if (step.column == TCreateTableDlg::DataType)
      SetType(step.row, step.value);
    else if (step.column == TCreateTableDlg::FieldName)
      Columns().item(step.row, step.column)->setText(step.value);
    else
      SetCheck(step.row, step.column, step.check);
    // The step's value is printed so a failing row of the table can be found.
    EXPECT_EQ(Refusal(), step.refusal) << step.value.toStdString();
  }
  // The last step left row 1 without a type; int makes the columns pass and is what ReadTableInfo
  // reports for note.
  SetType(1, QStringLiteral("int"));
  EXPECT_EQ(Columns().currentRow(), 1) << "the offending row is selected";

  // Indexes: a name, columns, no name twice.
  auto *indexes = dialog_.Indexes();
  // A new index row has no name, so it is refused at once; rows in messages count from 1.
  Control<QToolButton>("btnInsertIndex")->click();
  EXPECT_EQ(Refusal(), QStringLiteral("Please input Index Name, Row: 1"));
  indexes->item(0, 0)->setText(QStringLiteral("ix_note"));
  EXPECT_EQ(Refusal(), QStringLiteral("Please input Columns, Row: 1"));
  indexes->item(0, 1)->setText(QStringLiteral("note"));
  Control<QToolButton>("btnInsertIndex")->click();
  indexes->item(1, 0)->setText(QStringLiteral("ix_note"));
  indexes->item(1, 1)->setText(QStringLiteral("id"));
  EXPECT_EQ(Refusal(), QStringLiteral("Duplicate index name \"ix_note\" at row 1 and row 2"));
  // With no current cell, delete only shows a message and removes nothing.
  indexes->setCurrentCell(-1, -1);
  Control<QToolButton>("btnDeleteIndex")->click();
  EXPECT_EQ(dialogs_.Texts().last(), QStringLiteral("Please select the INDEX you want to delete."));
  indexes->setCurrentCell(1, 0);
  Control<QToolButton>("btnDeleteIndex")->click();
  EXPECT_EQ(indexes->rowCount(), 1);
  EXPECT_EQ(Refusal(), QString());

  TTableInfo info;
  // Row 1 is note with type int and the key checked by the first step, so it carries the flag -1.
  // The index's kind was never set and reads as UNIQUE.
  dialog_.ReadTableInfo(info);
  EXPECT_EQ(info.Schema, QStringLiteral("dbo"));
  EXPECT_EQ(info.FieldNames, (QStringList{QStringLiteral("id"), QStringLiteral("note")}));
  EXPECT_EQ(info.FieldTypes.Value(QStringLiteral("note")), QStringLiteral("int"));
  EXPECT_EQ(info.PrimaryKeyFlags.Value(QStringLiteral("note")), QStringLiteral("-1"));
  EXPECT_EQ(info.IndexColumns.Value(QStringLiteral("ix_note")), QStringLiteral("note"));
  EXPECT_EQ(info.IndexKinds.Value(QStringLiteral("ix_note")), QStringLiteral("UNIQUE"));
}

TEST_F(CreateTableDlgTest, AStructureIsShownReadOnlyWithItsSql) {
  TTableInfo info;
  info.Schema = QStringLiteral("sales");
  info.TableName = QStringLiteral("Orders");
  info.FieldNames = QStringList{QStringLiteral("id"), QStringLiteral("name")};
  info.FieldTypes.SetValue(QStringLiteral("id"), QStringLiteral("int"));
  // An empty type is shown as the creator's default, which the SQL below expects as nvarchar(255).
  info.FieldTypes.SetValue(QStringLiteral("name"), QString());
  info.NotNullFlags.SetValue(QStringLiteral("id"), QStringLiteral("-1"));
  info.PrimaryKeyFlags.SetValue(QStringLiteral("id"), QStringLiteral("-1"));
  info.IdentityFlags.SetValue(QStringLiteral("id"), QStringLiteral("True"));
  info.DefaultValues.SetValue(QStringLiteral("name"), QStringLiteral("n/a"));
  info.IndexColumns.SetValue(QStringLiteral("ix_name"), QStringLiteral("name"));
  info.IndexKinds.SetValue(QStringLiteral("ix_name"), QStringLiteral("NON_UNIQUE"));
  // Flags come in as text, -1 and True, and show as checked boxes.
  dialog_.SetViewOnly(true);
  dialog_.ShowTableInfo(info);
  EXPECT_EQ(Control<QComboBox>("cbbSchema")->currentText(), QStringLiteral("sales"));
  EXPECT_EQ(Type(1), creator_->DefaultColumnType());
  EXPECT_EQ(Check(0, TCreateTableDlg::AutoInc), Qt::Checked);
  EXPECT_EQ(Columns().item(1, TCreateTableDlg::DefaultValue)->text(), QStringLiteral("n/a"));
  EXPECT_EQ(dialog_.Indexes()->item(0, 2)->text(), QStringLiteral("NON_UNIQUE"));
  dialog_.show();
  EXPECT_FALSE(Control<QToolButton>("btnInsertColumn")->isVisible());
  // Opened at its own size, the grid shows every column whole, captions too.
  QApplication::processEvents();
  // Layout settles in the event loop, hence processEvents first; each visible column must end
  // inside the viewport and be no narrower than its header's size hint.
  for (int column = 0; column < Columns().columnCount(); ++column) {
    if (Columns().isColumnHidden(column))
      continue;
    EXPECT_LE(Columns().columnViewportPosition(column) + Columns().columnWidth(column), Columns().viewport()->width())
        << "column " << column;
    EXPECT_GE(Columns().columnWidth(column), Columns().horizontalHeader()->sectionSizeHint(column))
        << "column " << column;
  }
  // Its check boxes show the structure and cannot be toggled.
  Columns().setCurrentCell(0, TCreateTableDlg::NotNull);
  Columns().setFocus();
  // Space is the keyboard toggle of the current check box; view-only must leave id's Not Null
  // checked.
  QTest::keyClick(&Columns(), Qt::Key_Space);
  EXPECT_EQ(Check(0, TCreateTableDlg::NotNull), Qt::Checked);

  // Switching to SQL hides the design panel and fills synSql with statements built from the
  // structure shown.
  dialog_.findChild<QAction *>(QStringLiteral("pmiViewSQL"))->trigger();
  EXPECT_EQ(Control<QToolButton>("btnChangeView")->text(), QStringLiteral("View SQL"));
  EXPECT_FALSE(Control<QWidget>("pnlDesign")->isVisible());
  const QString sql = Control<QPlainTextEdit>("synSql")->toPlainText();
  // Names are bracket-quoted with the schema, the default is an N'' literal, and the key
  // constraint is pk_ followed by the table name.
  EXPECT_TRUE(sql.startsWith(QStringLiteral("create table [sales].[Orders] ("))) << sql.toStdString();
  EXPECT_TRUE(sql.contains(QStringLiteral("[name] nvarchar(255) DEFAULT N'n/a'"))) << sql.toStdString();
  EXPECT_TRUE(sql.contains(QStringLiteral("CONSTRAINT [pk_Orders] PRIMARY KEY([id])"))) << sql.toStdString();
  EXPECT_TRUE(sql.contains(QStringLiteral("create index [ix_name] on [sales].[Orders] ([name])"))) << sql.toStdString();
  dialog_.findChild<QAction *>(QStringLiteral("pmiViewForm"))->trigger();
  EXPECT_TRUE(Control<QWidget>("pnlDesign")->isVisible());

  // OK only closes: the creator has no executor to run anything with.
  Control<QPushButton>("OKBtn")->click();
  EXPECT_FALSE(dialog_.isVisible());
  // The dialog is not accepted, since nothing was run.
  EXPECT_FALSE(dialog_.Result());
}

} // namespace
} // namespace quorvane
