#include "ui/MainForm.h"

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

} // namespace
} // namespace quorvane
