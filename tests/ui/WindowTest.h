#pragma once

#include "app/App.h"
#include "app/AppSettings.h"
#include "db/MsSqlDBClassInit.h"
#include "main/Brimlet.h"
#include "support/DialogScript.h"
#include "support/Fixtures.h"
#include "support/PrivateMongo.h"
#include "support/TempDir.h"
#include "ui/CellEditing.h"
#include "ui/ModalDialog.h"

#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>

#include <functional>
#include <gtest/gtest.h>

namespace quorvane::test {

// Fails the test and closes a modal dialog that nobody answers for a while,
// so that a test that does not expect one ends instead of hanging.
class ModalWatchdog {
public:
  ModalWatchdog() {
    QObject::connect(&poll_, &QTimer::timeout, [this] {
      auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
      if (dialog == nullptr || dialog != seen_) {
        seen_ = dialog;
        ticks_ = 0;
        return;
      }
      if (++ticks_ < 30)
        return;
      ADD_FAILURE() << "an unanswered dialog: " << dialog->objectName().toStdString() << " \""
                    << dialog->windowTitle().toStdString() << "\"";
      dialog->reject();
    });
    poll_.start(500);
  }
  ModalWatchdog(const ModalWatchdog &) = delete;
  ModalWatchdog &operator=(const ModalWatchdog &) = delete;

private:
  QTimer poll_;
  QDialog *seen_ = nullptr;
  int ticks_ = 0;
};

// The application object the windows work with, without running anything.
class WindowTestApp : public TBrimlet {
public:
  WindowTestApp() : TBrimlet(QStringLiteral("Quorvane")) {}
  int RunGui() override { return 0; }
};

// A test of the windows: its own settings folder, the questions answered by
// the test, the application object with its factories, and a MongoDB server
// of its own with the sample data (database "shop") and a user.
class WindowTest : public testing::Test {
protected:
  static void SetUpTestSuite() { RegisterDBClasses(); }
  void SetUp() override {
    // The launch dialog only where a test asks for it.
    TAppSettings::ShowLaunch = false;
    auto *app = new WindowTestApp;
    app->AfterConstruction();
    app_ = app;
  }
  void TearDown() override { TApp::FreeInstance(); }

  // Starts the private MongoDB server; fails the test when it cannot.
  int StartMongo(const QStringList &more = {}) {
    const int port = mongo_.Start(QStringList{QStringLiteral("--data"), QStringLiteral(QV_SAMPLE_DATA_DIR),
                                              QStringLiteral("--generate"), QStringLiteral("shop.many:25"),
                                              QStringLiteral("--user"), QStringLiteral("shop:alice:secret")} +
                                  more);
    EXPECT_NE(port, 0) << "the fixture MongoDB server did not start";
    return port;
  }

  static bool WaitFor(const std::function<bool()> &condition, int ms = 20000) { return QTest::qWaitFor(condition, ms); }

  // Chooses an item of a closed combo box with the keyboard, as a user does.
  static void ChooseItem(QComboBox *combo, const QString &text) {
    combo->setFocus();
    const int target = combo->findText(text);
    ASSERT_GE(target, 0) << text.toStdString();
    while (combo->currentIndex() < target)
      QTest::keyClick(combo, Qt::Key_Down);
    while (combo->currentIndex() > target)
      QTest::keyClick(combo, Qt::Key_Up);
  }

  TempDir dir_;
  ScopedEnv config_{"XDG_CONFIG_HOME", dir_.FilePath(QStringLiteral("config")).toUtf8()};
  // Bad files and recent sessions land under the home folder.
  ScopedEnv home_{"HOME", dir_.Path().toUtf8()};
  DialogScript dialogs_;
  ModalWatchdog watchdog_;
  PrivateMongo mongo_;
  TBrimlet *app_ = nullptr;
};

} // namespace quorvane::test
