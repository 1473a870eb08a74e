/*
 * Sets the main window's object name, title and starting size of 1024 by 720.
 */
#include "ui/MainForm.h"

namespace quorvane {

TMainForm::TMainForm(QWidget *parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(QStringLiteral("Quorvane"));
  resize(1024, 720);
}

} // namespace quorvane
