#include "ui/main/MainForm.h"

#include "ui/WindowTest.h"
#include "ui/logon/BrimletLogonForm.h"
#include "ui/main/MDIPager.h"

#include <QAction>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabBar>
#include <QTextEdit>
#include <QToolButton>

namespace quorvane {
namespace {

class MainFormTest : public test::WindowTest {};

TEST_F(MainFormTest, StartsWithTheLogonDialogAndCancellingLeavesEveryConversionCommandDisabled) {
  TMainForm form(*app_);
  form.show();
  ASSERT_TRUE(WaitFor([&] { return form.LogonForm().isVisible(); }));
  EXPECT_EQ(form.LogonForm().windowTitle(), QStringLiteral("Quorvane Logon"));
  QTest::mouseClick(form.LogonForm().findChild<QPushButton *>(QStringLiteral("btnCancel")), Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return !form.LogonForm().isVisible(); }));

  EXPECT_FALSE(form.LoggedOn());
  for (const char *name : {"actLogoff", "actOpenCollectionToTableSession", "actOpenQueryToTableSession",
                           "actOpenSimilarCollectionsSession", "actOpenCollectionsToTablesSession", "actSourceSqlQuery",
                           "actTargetSqlQuery", "actOpenTargetSqlFile", "actCollectionToTable"})
    EXPECT_FALSE(form.findChild<QAction *>(QLatin1String(name))->isEnabled()) << name;
  for (const char *name : {"btnImport", "btnSqlQuery", "btnOpenSession"})
    EXPECT_FALSE(form.findChild<QToolButton *>(QLatin1String(name))->isEnabled()) << name;
  EXPECT_TRUE(form.findChild<QAction *>(QStringLiteral("actLogon"))->isEnabled());
  EXPECT_TRUE(form.findChild<QAction *>(QStringLiteral("actDatabaseInformation"))->isEnabled());
  // Without a logon the query commands open nothing.
  EXPECT_EQ(form.NewSqlQuery(), nullptr);
  EXPECT_EQ(form.Pager().PageCount(), 0);
}

TEST_F(MainFormTest, MenusHoldTheCommandsUnderTheirCaptions) {
  TMainForm form(*app_);
  QStringList menus;
  for (QAction *menu : form.menuBar()->actions())
    menus << menu->text().remove(QLatin1Char('&'));
  EXPECT_EQ(menus, (QStringList{"File", "Edit", "Database", "Tools", "Window", "Help"}));
  const auto captions = [&](const char *menu) {
    QStringList texts;
    for (QAction *action : form.findChild<QMenu *>(QLatin1String(menu))->actions())
      if (!action->isSeparator())
        texts << action->text();
    return texts;
  };
  EXPECT_EQ(captions("mnuOpenSession"),
            (QStringList{"Collection To Table Session", "Query To Table Session",
                         "Similar Collections To 1 Table Session", "Collections To Tables Session"}));
  EXPECT_EQ(captions("mnuDatabase"), (QStringList{"Logon", "Logoff", "Database Information"}));
  EXPECT_TRUE(captions("mnuHelp").contains(QStringLiteral("About Quorvane")));
  // Every control a screen reader or an automation tool looks for has a name.
  for (const char *name : {"tvSourceDB", "tvTargetDB", "cbbTargetSchema", "tcChildren", "btnImport"})
    EXPECT_FALSE(form.findChild<QWidget *>(QLatin1String(name))->accessibleName().isEmpty()) << name;
}

TEST_F(MainFormTest, ChildTabsCloseToTheirLeftNeighbourAndKeepACaptionOfBlanks) {
  QMdiArea area;
  QTabBar tabs;
  TMDIPager pager(&area, &tabs);
  EXPECT_TRUE(tabs.isHidden());
  for (const char *caption : {"one", "two", "three", "four"})
    ASSERT_NE(pager.OpenChild([] { return new QTextEdit; }, QLatin1String(caption)), nullptr);
  EXPECT_FALSE(tabs.isHidden());
  EXPECT_EQ(pager.ActivePage(), 3);

  pager.ActivatePage(1);
  pager.ClosePage(1);
  ASSERT_TRUE(WaitFor([&] { return pager.PageCount() == 3; }));
  EXPECT_EQ(pager.Caption(pager.ActivePage()), QStringLiteral("one"));

  pager.ClosePage(0);
  ASSERT_TRUE(WaitFor([&] { return pager.PageCount() == 2; }));
  EXPECT_EQ(pager.Caption(pager.ActivePage()), QStringLiteral("four"));

  pager.RenamePage(0, QStringLiteral("   "));
  EXPECT_EQ(pager.Caption(0), QStringLiteral("three"));
  dialogs_.Answer(true, QStringLiteral("  mine  "));
  pager.AskRename(0);
  EXPECT_EQ(dialogs_.Requests.last().caption, QStringLiteral("Rename Tab Name"));
  EXPECT_TRUE(dialogs_.Requests.last().text.startsWith(QStringLiteral("Current Tab name: three")));
  EXPECT_EQ(pager.Caption(0), QStringLiteral("mine"));
  EXPECT_EQ(pager.Child(0)->windowTitle(), QStringLiteral("mine"));

  // A child that cannot be made gives the error box and no tab.
  EXPECT_EQ(pager.OpenChild([]() -> QWidget * { throw Exception(QStringLiteral("no memory")); }, "x"), nullptr);
  EXPECT_EQ(dialogs_.Requests.last().caption, QStringLiteral("System Error"));
  EXPECT_EQ(pager.PageCount(), 2);

  pager.CloseAll();
  ASSERT_TRUE(WaitFor([&] { return pager.PageCount() == 0; }));
  EXPECT_TRUE(tabs.isHidden());
}

} // namespace
} // namespace quorvane
