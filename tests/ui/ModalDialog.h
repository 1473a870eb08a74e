#pragma once

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <gtest/gtest.h>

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

} // namespace quorvane::test
