#include "app/DBTypeNames.h"
#include "db/DBLogon.h"
#include "db/DBObjectFactory.h"
#include "main/Brimlet.h"
#include "mongo/source/MongoConnection.h"
#include "mongo/source/MongoLogon.h"
#include "mongo/source/MongoLogonOption.h"
#include "mongo/source/MongoObjectFactory.h"
#include "platform/UniConnection.h"
#include "ui/WindowTest.h"
#include "ui/logon/BrimletLogonForm.h"
#include "ui/logon/MongoLogonForm.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>

namespace quorvane {
namespace {

class LogonFormTest : public test::WindowTest {
protected:
  std::unique_ptr<TBrimletLogonForm> NewLogonForm() {
    auto form =
        std::make_unique<TBrimletLogonForm>(app_->MongoObjectFactory()->GetLogon(), app_->DBObjectFactory()->GetLogon(),
                                            [this](const QString &provider) -> TDBLogon & {
                                              app_->UseDestination(NormalizeDBType(provider));
                                              return app_->DBObjectFactory()->GetLogon();
                                            });
    form->show();
    return form;
  }
  template <class T> static T *Control(QWidget *form, const char *name) {
    T *control = form->findChild<T *>(QLatin1String(name));
    EXPECT_NE(control, nullptr) << name;
    return control;
  }
  static QString Status(QWidget *form) { return Control<QLabel>(form, "lblConnect")->text(); }
  // Clicks Connect and waits for the outcome.
  static void Connect(QWidget *form) {
    QTest::mouseClick(Control<QPushButton>(form, "btnConnect"), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([form] {
      const QString status = Status(form);
      return status == QLatin1String("Connected.") || status == QLatin1String("Cannot Connect.");
    }));
  }
  void FillMongo(QWidget *form, int port, const QString &password) {
    Control<QLineEdit>(form, "edServer")->setText(QStringLiteral("127.0.0.1"));
    Control<QSpinBox>(form, "edtPort")->setValue(port);
    Control<QLineEdit>(form, "edUsername")->setText(QStringLiteral("alice"));
    Control<QLineEdit>(form, "edPassword")->setText(password);
    Control<QCheckBox>(form, "chkSavePassword")->setChecked(true);
    Control<QComboBox>(form, "cbbDatabase")->setCurrentText(QStringLiteral("shop"));
  }
};

TEST_F(LogonFormTest, MongoLogonTellsAWrongPasswordAndRemembersTheServerItReached) {
  const int port = StartMongo();
  ASSERT_NE(port, 0);
  {
    auto logon = NewLogonForm();
    QWidget *mongo = &logon->MongoForm();
    EXPECT_EQ(Control<QLineEdit>(mongo, "edServer")->text(), QStringLiteral("localhost"));
    FillMongo(mongo, port, QStringLiteral("wrong"));
    Connect(mongo);
    EXPECT_EQ(Status(mongo), QStringLiteral("Cannot Connect."));
    ASSERT_FALSE(dialogs_.Requests.isEmpty());
    EXPECT_EQ(dialogs_.Requests.last().kind, TDialogRequest::Kind::Error);
    EXPECT_FALSE(logon->MongoForm().IsConnected());

    Control<QLineEdit>(mongo, "edPassword")->setText(QStringLiteral("secret"));
    Connect(mongo);
    EXPECT_EQ(Status(mongo), QStringLiteral("Connected."));
    EXPECT_TRUE(logon->MongoForm().IsConnected());
    // Connecting one side moves on to the other.
    EXPECT_EQ(logon->findChild<QTabWidget *>(QStringLiteral("pcLogon"))->currentWidget(), &logon->DBForm());
  }
  app_->MongoObjectFactory()->GetLogon().CloseLogon();
  // A new dialog offers the server reached last, password included (it was to be saved).
  auto logon = NewLogonForm();
  QWidget *mongo = &logon->MongoForm();
  const QString entry = QStringLiteral("alice@127.0.0.1:") + QString::number(port) + QStringLiteral(":shop");
  EXPECT_EQ(Control<QComboBox>(mongo, "cbbRecentDatabases")->currentText(), entry);
  EXPECT_EQ(Control<QLineEdit>(mongo, "edServer")->text(), QStringLiteral("127.0.0.1"));
  EXPECT_EQ(Control<QSpinBox>(mongo, "edtPort")->value(), port);
  EXPECT_EQ(Control<QLineEdit>(mongo, "edPassword")->text(), QStringLiteral("secret"));
  EXPECT_EQ(Control<QComboBox>(mongo, "cbbDatabase")->currentText(), QStringLiteral("shop"));

  // Help opens the page of the MongoDB logon.
  const test::ScopedEnv help("QUORVANE_HELP_DIR", QV_HELP_DIR);
  QTest::mouseClick(Control<QPushButton>(mongo, "btnHelp"), Qt::LeftButton);
  ASSERT_EQ(dialogs_.Requests.last().kind, TDialogRequest::Kind::OpenUrl);
  EXPECT_EQ(dialogs_.Requests.last().text, QStringLiteral(QV_HELP_DIR "/logon/mongo_logon.html"));
  EXPECT_TRUE(QFileInfo(dialogs_.Requests.last().text).isFile());

  // The database list is asked of "admin" with the user entered.
  logon->MongoForm().DropDownDatabases();
  ASSERT_TRUE(WaitFor([&] { return !logon->MongoForm().Busy(); }));
  QApplication::processEvents();
  auto *databases = Control<QComboBox>(mongo, "cbbDatabase");
  EXPECT_GE(databases->findText(QStringLiteral("shop")), 0);
  EXPECT_EQ(databases->currentText(), QStringLiteral("shop"));
}

TEST_F(LogonFormTest, CancelWhileConnectingClosesTheDialogAndTheLateConnection) {
  const int port = StartMongo();
  ASSERT_NE(port, 0);
  auto logon = NewLogonForm();
  TMongoLogonForm &mongo = logon->MongoForm();
  FillMongo(&mongo, port, QStringLiteral("secret"));
  QSignalSpy connected(&mongo, &TMongoLogonForm::Connected);
  QTest::mouseClick(Control<QPushButton>(&mongo, "btnConnect"), Qt::LeftButton);
  ASSERT_TRUE(mongo.Busy());
  QTest::mouseClick(Control<QPushButton>(logon.get(), "btnCancel"), Qt::LeftButton);
  EXPECT_FALSE(logon->isVisible());
  EXPECT_EQ(logon->result(), QDialog::Rejected);
  ASSERT_TRUE(WaitFor([&] { return !mongo.Busy(); }));
  QApplication::processEvents();
  // The connection that came after all is closed, without a word.
  EXPECT_EQ(connected.count(), 0);
  EXPECT_FALSE(app_->MongoObjectFactory()->GetLogon().GetConnection().HasWire());
  EXPECT_EQ(Status(&mongo), QStringLiteral("Not Connected."));
  EXPECT_TRUE(dialogs_.Requests.isEmpty());
}

TEST_F(LogonFormTest, APasswordTypedIntoTheConnectionStringBecomesTheLogonsPassword) {
  const int port = StartMongo();
  ASSERT_NE(port, 0);
  auto logon = NewLogonForm();
  QWidget *mongo = &logon->MongoForm();
  auto *uri = Control<QLineEdit>(mongo, "edUri");
  uri->setText(QStringLiteral("mongodb://alice:secret@127.0.0.1:%1/shop").arg(port));
  Control<QCheckBox>(mongo, "chkSavePassword")->setChecked(true);
  Connect(mongo);
  EXPECT_EQ(Status(mongo), QStringLiteral("Connected."));
  // The field shows the string without its password, which is the logon's now.
  EXPECT_EQ(uri->text(), QStringLiteral("mongodb://alice@127.0.0.1:%1/shop").arg(port));
  EXPECT_EQ(Control<QLineEdit>(mongo, "edPassword")->text(), QStringLiteral("secret"));
  TMongoLogonOption &option = app_->MongoObjectFactory()->GetLogon().GetMongoLogonOption();
  EXPECT_FALSE(option.Uri.contains(QStringLiteral("secret")));
  EXPECT_EQ(option.Password, QStringLiteral("secret"));
  // An unattended run gets it as the logon's password, never inside the string.
  EXPECT_FALSE(option.GetCmdLineText().contains(QStringLiteral("alice:secret")));
  EXPECT_TRUE(option.GetCmdLineText().contains(QStringLiteral("mongo_password='secret'")));
}

TEST_F(LogonFormTest, OkNamesTheSideThatIsNotConnected) {
  const int port = StartMongo();
  ASSERT_NE(port, 0);
  auto logon = NewLogonForm();
  QWidget *db = &logon->DBForm();
  // The keys start on the MongoDB page's first field, not on Ok.
  const auto keysOnAFieldOf = [&logon](QWidget *page) {
    QWidget *focus = logon->focusWidget();
    return focus != nullptr && page->isAncestorOf(focus) && qobject_cast<QPushButton *>(focus) == nullptr;
  };
  EXPECT_TRUE(keysOnAFieldOf(&logon->MongoForm()));
  ChooseItem(Control<QComboBox>(db, "cbbDBType"), QStringLiteral("SQLite"));
  EXPECT_EQ(logon->findChild<QTabWidget *>(QStringLiteral("pcLogon"))->tabText(1), QStringLiteral("SQLite (Target)"));
  EXPECT_TRUE(Control<QLineEdit>(db, "edServer")->isHidden());

  QTest::mouseClick(Control<QPushButton>(logon.get(), "btnOk"), Qt::LeftButton);
  EXPECT_EQ(dialogs_.Texts().last(), QStringLiteral("Please log on to MongoDB"));
  FillMongo(&logon->MongoForm(), port, QStringLiteral("secret"));
  Connect(&logon->MongoForm());
  // The page still to be done comes to the front with the keys.
  EXPECT_TRUE(keysOnAFieldOf(db));
  QTest::mouseClick(Control<QPushButton>(logon.get(), "btnOk"), Qt::LeftButton);
  EXPECT_EQ(dialogs_.Texts().last(), QStringLiteral("Please log on to target SQLite"));
  EXPECT_TRUE(logon->isVisible());

  // SQLite needs its file.
  Control<QComboBox>(db, "cbbDatabase")->setCurrentText(QString());
  QTest::mouseClick(Control<QPushButton>(db, "btnConnect"), Qt::LeftButton);
  EXPECT_EQ(dialogs_.Texts().last(), QStringLiteral("Please input Database File."));
  Control<QComboBox>(db, "cbbDatabase")->setCurrentText(dir_.FilePath(QStringLiteral("target.db")));
  Connect(db);
  EXPECT_EQ(Status(db), QStringLiteral("Connected."));
  QTest::mouseClick(Control<QPushButton>(logon.get(), "btnOk"), Qt::LeftButton);
  EXPECT_FALSE(logon->isVisible());
  EXPECT_EQ(logon->result(), QDialog::Accepted);
}

TEST_F(LogonFormTest, PostgresLogonListsTheDatabasesAndRefusesOneThatIsMissing) {
  const int pgPort = test::PostgresFixturePort();
  QV_REQUIRE_SERVER(pgPort != 0, "the test PostgreSQL server is not running; ctest starts it");
  auto logon = NewLogonForm();
  QWidget *db = &logon->DBForm();
  ChooseItem(Control<QComboBox>(db, "cbbDBType"), QStringLiteral("PostgreSQL"));
  EXPECT_EQ(logon->DBForm().ProviderName(), QStringLiteral("PostgreSQL"));
  EXPECT_TRUE(Control<QComboBox>(db, "cbbAuthentication")->isHidden());
  Control<QLineEdit>(db, "edServer")->setText(QStringLiteral("127.0.0.1"));
  Control<QSpinBox>(db, "edtPort")->setValue(pgPort);
  Control<QLineEdit>(db, "edUsername")->setText(QStringLiteral("qv"));
  Control<QComboBox>(db, "cbbDatabase")->setCurrentText(QStringLiteral("no_such_database"));
  Connect(db);
  EXPECT_EQ(Status(db), QStringLiteral("Cannot Connect."));
  EXPECT_TRUE(dialogs_.Texts().last().contains(QStringLiteral("no_such_database")))
      << dialogs_.Texts().last().toStdString();

  logon->DBForm().DropDownDatabases();
  ASSERT_TRUE(WaitFor([&] { return !logon->DBForm().Busy(); }));
  QApplication::processEvents();
  auto *databases = Control<QComboBox>(db, "cbbDatabase");
  EXPECT_GE(databases->findText(QStringLiteral("postgres")), 0);
  databases->setCurrentText(QStringLiteral("postgres"));
  Connect(db);
  EXPECT_EQ(Status(db), QStringLiteral("Connected."));
  EXPECT_TRUE(app_->DBObjectFactory()->GetConnection().Connected());
  EXPECT_EQ(app_->DBObjectFactory()->GetConnection().ProviderName, QStringLiteral("PostgreSQL"));
}

} // namespace
} // namespace quorvane
