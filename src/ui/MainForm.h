#pragma once

#include <QMainWindow>

namespace quorvane {

// The main window of the windowed interface.
class TMainForm : public QMainWindow {
  Q_OBJECT

public:
  explicit TMainForm(QWidget *parent = nullptr);
};

} // namespace quorvane
