#include "app/ExceptionReport.h"
#include "app/FileLogAppender.h"
#include "app/Log.h"
#include "app/Logger.h"
#include "app/MemoryLogAppender.h"
#include "db/DBConvertGlobalStore.h"
#include "db/DBGlobalStore.h"
#include "db/MsSqlDBClassInit.h"
#include "main/BrimletSessionObjectFactory.h"
#include "main/Quorvane.h"
#include "mongo/source/MongoConvertGlobalStore.h"
#include "mongo/source/MongoGlobalStore.h"
#include "platform/CommandLine.h"
#include "platform/Exception.h"
#include "platform/FormatSettings.h"
#include "session/ConvertGlobalStore.h"
#include "support/CaughtMessage.h"
#include "support/TempDir.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using test::CaughtMessage;

// An application whose behaviour a test can steer.
class TTestApp : public TBrimlet {
public:
  TTestApp() : TBrimlet(QStringLiteral("Tool")) {}
  std::function<void()> onCreateFactories;
  std::function<bool()> onRunCommandLine;
  std::function<int()> onRunGui;

  void CreateFactories() override {
    TBrimlet::CreateFactories();
    if (onCreateFactories)
      onCreateFactories();
  }
  bool RunCommandLine() override { return onRunCommandLine ? onRunCommandLine() : TBrimlet::RunCommandLine(); }
  int RunGui() override { return onRunGui ? onRunGui() : ExitFailure; }
};

class ApplicationTest : public testing::Test {
protected:
  void SetUp() override {
    RegisterDBClasses(); // as start-up does
    SetExceptionReporter([this](const QString &, const QString &message) { reports.append(message); });
    TLog::Global().AddAppender(&globalLines);
  }
  void TearDown() override {
    TLog::Global().RemoveAppender(&globalLines);
    TApp::FreeInstance();
    SetExceptionReporter(nullptr);
    SetCommandLine(QStringList());
  }
  // Builds the application object as the program entry does.
  static TTestApp &Build() {
    auto *app = new TTestApp;
    app->AfterConstruction();
    return *app;
  }

  test::TempDir configHome;
  test::ScopedEnv config{"XDG_CONFIG_HOME", configHome.Path().toUtf8()};
  TMemoryLogAppender globalLines;
  QStringList reports;
};

TEST_F(ApplicationTest, FactoriesArePublishedWhileTheApplicationLives) {
  TQuorvane &app = TQuorvane::GetInstance();
  EXPECT_EQ(&TQuorvane::GetInstance(), &app);
  EXPECT_EQ(&GetApp(), &app);
  EXPECT_EQ(&GetBrimlet(), &app);
  EXPECT_EQ(TMongoGlobalStore::Get(), app.MongoObjectFactory());
  EXPECT_EQ(TMongoConvertGlobalStore::Get(), app.MongoConvertObjectFactory());
  EXPECT_EQ(TDBConvertGlobalStore::Get(), app.DBConvertObjectFactory());
  EXPECT_EQ(TConvertGlobalStore::Get(), app.SessionObjectFactory());
  ASSERT_NE(TDBGlobalStore::Get(), nullptr);
  EXPECT_EQ(TDBGlobalStore::Get()->GetDBType(), QStringLiteral("MsSql"));

  TApp::FreeInstance();
  EXPECT_EQ(TMongoGlobalStore::Get(), nullptr);
  EXPECT_EQ(TDBGlobalStore::Get(), nullptr);
  EXPECT_EQ(TMongoConvertGlobalStore::Get(), nullptr);
  EXPECT_EQ(TDBConvertGlobalStore::Get(), nullptr);
  EXPECT_EQ(TConvertGlobalStore::Get(), nullptr);
}

TEST_F(ApplicationTest, TypedAccessorsRaiseAfterRun) {
  SetCommandLine(QStringList{QStringLiteral("x=1")});
  TQuorvane &app = TQuorvane::GetInstance();
  const QString appName = app.AppName();
  EXPECT_EQ(app.Run(), TApp::ExitFailure); // nothing to run yet

  EXPECT_TRUE(globalLines.GetText().contains(QStringLiteral("[debug]\tStart ") + appName));
  EXPECT_EQ(CaughtMessage([] { GetApp(); }), QStringLiteral("TApp not create."));
  EXPECT_EQ(CaughtMessage([] { GetConvertApp(); }), QStringLiteral("TConvertApp not create."));
  EXPECT_EQ(CaughtMessage([] { GetBrimlet(); }), QStringLiteral("TBrimlet not create."));
  EXPECT_FALSE(IsGuiMode());
  EXPECT_EQ(TDBGlobalStore::Get(), nullptr);
}

TEST_F(ApplicationTest, SecondApplicationObjectAbortsSilently) {
  TTestApp &first = Build();
  EXPECT_THROW(TTestApp{}, EAbort);
  EXPECT_EQ(&GetApp(), &first);
  EXPECT_NE(TDBGlobalStore::Get(), nullptr);
  EXPECT_TRUE(reports.isEmpty());
}

TEST_F(ApplicationTest, FailedStartUpIsReportedAndLeavesNoApplication) {
  auto *app = new TTestApp;
  app->onCreateFactories = [] { throw Exception(QStringLiteral("no driver")); };
  EXPECT_THROW(app->AfterConstruction(), EAbort);
  TApp::FreeInstance();
  EXPECT_EQ(reports, QStringList{QStringLiteral("no driver")});
  EXPECT_TRUE(globalLines.GetText().contains(QStringLiteral("[error]\tno driver")));
  EXPECT_FALSE(TApp::HasInstance());
  EXPECT_EQ(TDBGlobalStore::Get(), nullptr);
}

TEST_F(ApplicationTest, CommandLineOutcomeBecomesTheExitStatus) {
  SetCommandLine(QStringList{QStringLiteral("session=a.uld")});
  const struct {
    std::function<bool()> run;
    int status;
  } cases[] = {
      {[] { return true; }, TApp::ExitSuccess},
      {[] { return false; }, TApp::ExitFailure},
      {[]() -> bool { throw Exception(QStringLiteral("escaped")); }, TApp::ExitFailure},
  };
  for (const auto &c : cases) {
    TTestApp &app = Build();
    app.onRunCommandLine = c.run;
    EXPECT_EQ(app.Run(), c.status);
    EXPECT_FALSE(TApp::HasInstance());
  }
  EXPECT_TRUE(globalLines.GetText().contains(QStringLiteral("[debug]\tescaped")));
}

TEST_F(ApplicationTest, GuiModeWiresTheErrorOutputs) {
  TTestApp &app = Build();
  QString bufferDuringRun;
  app.onRunGui = [&] {
    EXPECT_TRUE(IsGuiMode());
    TLog::Global().Debug(QStringLiteral("only traced"));
    TLog::Global().Error(QStringLiteral("went wrong"));
    bufferDuringRun = GetApp().GuiErrorBuffer()->GetText();
    GetApp().HandleException(QStringLiteral("unhandled"));
    EXPECT_TRUE(GetApp().GuiErrorBuffer()->GetText().isEmpty());
    GetApp().ReportRunErrors(QStringLiteral("Convert Has Exception."));
    TLog::Global().Error(QStringLiteral("row 7 failed"));
    GetApp().ReportRunErrors(QStringLiteral("Convert Has Exception."));
    EXPECT_TRUE(GetApp().GuiErrorBuffer()->GetText().isEmpty());
    return TApp::ExitSuccess;
  };
  EXPECT_EQ(app.Run(), TApp::ExitSuccess);

  EXPECT_TRUE(bufferDuringRun.contains(QStringLiteral("[error]\twent wrong")));
  EXPECT_FALSE(bufferDuringRun.contains(QStringLiteral("only traced")));
  ASSERT_EQ(reports.size(), 2); // nothing to report after the buffer was cleared
  EXPECT_EQ(reports[0], QStringLiteral("unhandled"));
  EXPECT_TRUE(reports[1].endsWith(QStringLiteral("\t[error]\trow 7 failed\r\n"))) << reports[1].toStdString();
  const QString log = QString::fromUtf8(configHome.ReadFile(QStringLiteral("Tool/exception.log")));
  EXPECT_TRUE(log.contains(QStringLiteral("] [error]\twent wrong\r\n"))) << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("] [error]\tunhandled\r\n")));
  EXPECT_FALSE(log.contains(QStringLiteral("only traced")));

  // After the run the GUI outputs are gone: errors reach neither file nor buffer.
  TLog::Global().Error(QStringLiteral("after the run"));
  EXPECT_FALSE(configHome.ReadFile(QStringLiteral("Tool/exception.log")).contains("after the run"));
}

TEST_F(ApplicationTest, SystemInfoHasThreeLinesWithoutConnections) {
  TTestApp &app = Build();
  // The separator is the one every text the program writes uses, whatever
  // the locale says.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  FormatSettings().DecimalSeparator = QLatin1Char(',');
  const QStringList lines = app.GetSystemInfo().split(QStringLiteral("\r\n"));
  FormatSettings() = TFormatSettings();
  QLocale::setDefault(QLocale::c());
  ASSERT_EQ(lines.size(), 3);
  EXPECT_FALSE(lines[0].isEmpty());
  EXPECT_TRUE(lines[1].startsWith(QStringLiteral("System Language: ")));
  EXPECT_EQ(lines[2], QStringLiteral("System Decimal Separator: ,"));
}

} // namespace
} // namespace quorvane
