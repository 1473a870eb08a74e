#pragma once

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <functional>
#include <memory>

namespace quorvane::test {

// Acts on a modal dialog once it is up: looks for a visible top-level
// window of the name and hands it to the action. Gives up after a while,
// so that a dialog that never shows fails the test instead of hanging it.
class WhenShown {
public:
  WhenShown(const char *name, std::function<void(QDialog *)> act) : name_(QLatin1String(name)) {
    QObject::connect(&poll_, &QTimer::timeout, [this, act = std::move(act)] {
      QDialog *dialog = nullptr;
      for (QWidget *window : QApplication::topLevelWidgets())
        if (window->objectName() == name_ && window->isVisible())
          dialog = qobject_cast<QDialog *>(window);
      if (dialog == nullptr) {
        if (++tries_ > 400)
          poll_.stop();
        return;
      }
      poll_.stop();
      shown_ = true;
      act(dialog);
    });
    poll_.start(25);
  }
  WhenShown(const WhenShown &) = delete;
  WhenShown &operator=(const WhenShown &) = delete;

  bool Shown() const { return shown_; }

private:
  QString name_;
  QTimer poll_;
  int tries_ = 0;
  bool shown_ = false;
};

} // namespace quorvane::test
