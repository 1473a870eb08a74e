#include "ui/main/GuiApplication.h"

#include <gtest/gtest.h>

int main(int argc, char **argv) {
  // Widget tests never need a real display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  quorvane::TGuiApplication application(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
