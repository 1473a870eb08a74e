#pragma once

#include "db/DBObjectFactory.h"
#include "platform/UniConnection.h"
#include "platform/UniQuery.h"
#include "ui/WindowTest.h"
#include "ui/logon/BrimletLogonForm.h"
#include "ui/logon/MongoLogonForm.h"
#include "ui/main/DBObjectView.h"
#include "ui/main/MainForm.h"
#include "ui/main/MongoObjectView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>

#include <memory>

namespace quorvane::test {

// The main window logged on to the test's MongoDB server (database "shop")
// and a SQLite file holding the table "orders".
class WindowsTest : public test::WindowTest {
protected:
  void SetUp() override {
    WindowTest::SetUp();
    port_ = StartMongo(mongoExtra_);
    ASSERT_NE(port_, 0);
    sqliteFile_ = dir_.FilePath(QStringLiteral("target.db"));
    auto db = TDBObjectFactory::CreateConnection(QStringLiteral("SQLite"));
    db->Database = sqliteFile_;
    db->Connect();
    db->ExecSQL(QStringLiteral("create table orders (item varchar(40), qty integer, price numeric(10, 2), "
                               "placed datetime, paid varchar(5))"));
    db->ExecSQL(QStringLiteral("create view paid_orders as select item from orders where paid = 'True'"));
    form_ = std::make_unique<TMainForm>(*app_);
    form_->show();
    ASSERT_TRUE(WaitFor([&] { return form_->LogonForm().isVisible(); }));
    LogOn();
  }
  void TearDown() override {
    form_.reset();
    WindowTest::TearDown();
  }

  template <class T> static T *Control(QWidget *form, const char *name) {
    T *control = form->findChild<T *>(QLatin1String(name));
    EXPECT_NE(control, nullptr) << name;
    return control;
  }

  static void Click(QWidget *window, const char *button) {
    QTest::mouseClick(Control<QAbstractButton>(window, button), Qt::LeftButton);
    QApplication::processEvents();
  }
  QStringList Messages() const { return dialogs_.Texts(); }
  // The rows of a table of the test's SQLite file.
  int Count(const QString &table) const {
    auto db = TDBObjectFactory::CreateConnection(QStringLiteral("SQLite"));
    db->Database = sqliteFile_;
    db->Connect();
    TUniQuery rows(*db);
    rows.SetSQL(QStringLiteral("select count(*) from ") + table);
    rows.Execute();
    return rows.Value(0).toInt();
  }

  void LogOn() {
    TBrimletLogonForm &logon = form_->LogonForm();
    QWidget *mongo = &logon.MongoForm();
    Control<QLineEdit>(mongo, "edServer")->setText(QStringLiteral("127.0.0.1"));
    Control<QSpinBox>(mongo, "edtPort")->setValue(port_);
    Control<QComboBox>(mongo, "cbbDatabase")->setCurrentText(QStringLiteral("shop"));
    QTest::mouseClick(Control<QPushButton>(mongo, "btnConnect"), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return logon.MongoForm().IsConnected(); }));
    QWidget *db = &logon.DBForm();
    if (postgresPort_ != 0) {
      ChooseItem(Control<QComboBox>(db, "cbbDBType"), QStringLiteral("PostgreSQL"));
      Control<QLineEdit>(db, "edServer")->setText(QStringLiteral("127.0.0.1"));
      Control<QSpinBox>(db, "edtPort")->setValue(postgresPort_);
      Control<QLineEdit>(db, "edUsername")->setText(QStringLiteral("qv"));
      Control<QComboBox>(db, "cbbDatabase")->setCurrentText(QStringLiteral("postgres"));
    } else {
      ChooseItem(Control<QComboBox>(db, "cbbDBType"), QStringLiteral("SQLite"));
      Control<QComboBox>(db, "cbbDatabase")->setCurrentText(sqliteFile_);
    }
    QTest::mouseClick(Control<QPushButton>(db, "btnConnect"), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return logon.DBForm().IsConnected(); }));
    QTest::mouseClick(Control<QPushButton>(&logon, "btnOk"), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return form_->LoggedOn(); }));
    ASSERT_TRUE(WaitFor([&] { return !form_->MongoObjectView().Busy() && !form_->DBObjectView().Busy(); }));
    QApplication::processEvents();
  }

  // The texts of the children of a tree node found by its path of texts.
  static QStringList Children(QTreeWidget *tree, const QStringList &path) {
    QTreeWidgetItem *node = tree->topLevelItem(0);
    for (const QString &step : path) {
      QTreeWidgetItem *next = nullptr;
      for (int i = 0; node != nullptr && i < node->childCount(); ++i)
        if (node->child(i)->text(0) == step)
          next = node->child(i);
      node = next;
    }
    QStringList texts;
    for (int i = 0; node != nullptr && i < node->childCount(); ++i)
      texts << node->child(i)->text(0);
    return texts;
  }
  static void Select(QTreeWidget *tree, const QString &text) {
    const QList<QTreeWidgetItem *> found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_FALSE(found.isEmpty()) << text.toStdString();
    tree->setCurrentItem(found.first());
  }
  QTreeWidget *SourceTree() const { return Control<QTreeWidget>(form_.get(), "tvSourceDB"); }
  QTreeWidget *TargetTree() const { return Control<QTreeWidget>(form_.get(), "tvTargetDB"); }

  QStringList mongoExtra_; // more for the MongoDB server
  int postgresPort_ = 0;   // the destination is this PostgreSQL server, not the SQLite file
  int port_ = 0;
  QString sqliteFile_;
  std::unique_ptr<TMainForm> form_;
};

} // namespace quorvane::test
