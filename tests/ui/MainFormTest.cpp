#include "ui/GuiApplication.h"
#include "ui/MainForm.h"
#include "support/TempDir.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

TEST(MainFormTest, OpensAndClosesOffscreen) {
  TMainForm form;
  form.show();
  QApplication::processEvents();
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Quorvane"));
  EXPECT_EQ(form.objectName(), QStringLiteral("MainForm"));
  EXPECT_TRUE(form.close());
  EXPECT_FALSE(form.isVisible());
}

TEST(MainFormTest, DisplayIsNeededUnlessAPlatformIsChosen) {
  const test::ScopedEnv noPlatform("QT_QPA_PLATFORM", QByteArray());
  const test::ScopedEnv noWayland("WAYLAND_DISPLAY", QByteArray());
  {
    const test::ScopedEnv noDisplay("DISPLAY", QByteArray());
    EXPECT_TRUE(MissingDisplayReason().contains(QStringLiteral("no display")));
  }
  {
    const test::ScopedEnv display("DISPLAY", ":0");
    EXPECT_TRUE(MissingDisplayReason().isEmpty());
  }
}

} // namespace
} // namespace quorvane
