#pragma once

#include "ui/dialogs/Dialogs.h"

#include <QList>
#include <QStringList>

#include <deque>

namespace quorvane::test {

// Answers the windows' questions for a test: every request is recorded, and
// each is answered by the next scripted answer (or accepted when none is
// left). Restores the real dialogs when it goes.
class DialogScript {
public:
  DialogScript() {
    previous_ = SetDialogHook([this](const TDialogRequest &request) {
      Requests.append(request);
      if (answers_.empty())
        return TDialogAnswer{true, request.value};
      TDialogAnswer answer = answers_.front();
      answers_.pop_front();
      return answer;
    });
  }
  DialogScript(const DialogScript &) = delete;
  DialogScript &operator=(const DialogScript &) = delete;
  ~DialogScript() { SetDialogHook(previous_); }

  void Answer(bool accepted, const QString &value = QString()) { answers_.push_back({accepted, value}); }
  // The texts of the requests so far, in order.
  QStringList Texts() const {
    QStringList texts;
    for (const TDialogRequest &request : Requests)
      texts << request.text;
    return texts;
  }

  QList<TDialogRequest> Requests;

private:
  std::deque<TDialogAnswer> answers_;
  TDialogHook previous_;
};

} // namespace quorvane::test
