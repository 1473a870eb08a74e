/*
 * This is the runtime behind the wizard controllers. It runs server work on a worker thread while
 * the page's window waits, holds back change signals of registered controls, and walks controller
 * trees to load, save and validate options with errors wrapped. A change reruns the model's
 * after-load step under its locks, then bubbles through each OnChange up to the top controller.
 */
#include "ui/wizard/WizardFramework.h"

#include "app/Log.h"
#include "app/Logger.h"
#include "app/Object.h"
#include "db/DBObjectFactory.h"
#include "engine/DataConvertModel.h"
#include "platform/Exception.h"
#include "ui/widgets/BackgroundTask.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QLabel>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>

namespace quorvane {

// The Mongo connection pointer and the DB connection's address serve as lock keys; the list is
// empty when neither is set.
std::vector<const void *> TWizardContext::Locks() const {
  std::vector<const void *> locks;
  if (Mongo != nullptr)
    locks.push_back(Mongo);
  if (DB != nullptr)
    locks.push_back(&DB->GetConnection());
  return locks;
}

namespace {

// Keeps a window from closing while work on another thread still uses it.
class TCloseRefusal : public QObject {
public:
  using QObject::QObject;

protected:
  // Only Close events are swallowed, with a beep; every other event passes.
  bool eventFilter(QObject *, QEvent *event) override {
    if (event->type() != QEvent::Close)
      return false;
    event->ignore();
    QApplication::beep();
    return true;
  }
};

} // namespace

void AwaitServerWork(QWidget *window, const std::vector<const void *> &locks, const std::function<void()> &work) {
  // Sorting by address means two waits needing the same connections cannot each hold one and wait
  // for the other.
  std::vector<const void *> ordered = locks;
  // Everyone takes the locks in one order.
  std::sort(ordered.begin(), ordered.end());
  QString error;
  QThread *thread = QThread::create([&] {
    try {
      std::vector<std::unique_lock<std::mutex>> held;
      for (const void *connection : ordered)
        held.emplace_back(ConnectionLock(connection));
      work();
    } catch (const std::exception &e) {
      error = QString::fromUtf8(e.what());
      if (error.isEmpty())
        error = QStringLiteral("Unknown error");
    }
  });
  // Only the waiting window is put aside: it is disabled (which takes the
  // keys from its control; they come back), cannot be closed, and says in
  // its status line what it waits for. Every other window takes input
  // meanwhile, among them the wizard whose run holds the server.
  const QPointer<QWidget> waiting = window;
  // The prior enabled state is kept, so a window that was already disabled stays so afterwards.
  const bool wasEnabled = window == nullptr || window->isEnabled();
  const QPointer<QWidget> focus = window != nullptr ? window->focusWidget() : nullptr;
  QPointer<QLabel> status = window != nullptr ? window->findChild<QLabel *>(QStringLiteral("lblStatus")) : nullptr;
  std::unique_ptr<TCloseRefusal> refusal;
  if (window != nullptr) {
    window->setEnabled(false);
    window->setCursor(Qt::BusyCursor);
    refusal = std::make_unique<TCloseRefusal>();
    window->installEventFilter(refusal.get());
  }
  if (status != nullptr)
    status->setText(QStringLiteral("Waiting for the server..."));
  QEventLoop loop;
  QObject::connect(thread, &QThread::finished, &loop, &QEventLoop::quit);
  thread->start();
  // The loop runs only while the thread is still going; wait() joins it in either case before it
  // is deleted.
  if (!thread->isFinished())
    loop.exec();
  thread->wait();
  delete thread;
  if (status != nullptr)
    status->clear();
  // waiting is a QPointer, so a window destroyed during the loop is not touched.
  if (waiting != nullptr) {
    waiting->removeEventFilter(refusal.get());
    waiting->unsetCursor();
    waiting->setEnabled(wasEnabled);
    if (focus != nullptr && focus->isVisible() && focus->isEnabled())
      focus->setFocus(Qt::OtherFocusReason);
  }
  // The error is rethrown only after the window is restored, so the window is never left disabled.
  if (!error.isEmpty())
    throw Exception(error);
}

void TDataConvertView::DisableEvents() {
  // Nested holds are no-ops, so only the outermost TEventsHeld restores the controls.
  if (disabled_)
    return;
  wasBlocked_.clear();
  for (const QPointer<QObject> &control : controls_)
    wasBlocked_.push_back(control != nullptr && control->blockSignals(true));
  disabled_ = true;
}

void TDataConvertView::EnableEvents() {
  if (!disabled_)
    return;
  for (size_t i = 0; i < controls_.size(); ++i)
    if (controls_[i] != nullptr)
      controls_[i]->blockSignals(wasBlocked_[i]);
  disabled_ = false;
}

void TDataConvertController::SetPage(QWidget *page) {
  page_ = page;
  // The controller binds its own controls first, then each sub binds to the same page.
  InitUI();
  for (TDataConvertController *sub : subs_)
    sub->SetPage(page);
}

void TDataConvertController::AddSub(TDataConvertController *sub) {
  subs_.push_back(sub);
  // Overwriting the sub's OnChange makes its changes run this controller's Changed; an owner may
  // replace it afterwards.
  sub->OnChange = [this](TDataConvertController *) { Changed(); };
}

namespace {

template <class F>
void Wrapped(const TDataConvertController &controller, const char *operation, const char *failure, F &&call) {
  try {
    call();
  } catch (const std::exception &e) {
    TLog::Global().Error(QStringLiteral("Class: ") + ClassNameOf(typeid(controller)) + QLatin1Char('.') +
                         QLatin1String(operation) + QStringLiteral(", ") + QString::fromUtf8(e.what()));
    throw Exception(QLatin1String(failure));
  }
}

} // namespace

void TDataConvertController::LoadTree() {
  Wrapped(*this, "LoadSessionOptions", "Can not load session", [this] {
    // Each controller holds only its own view's events while loading; a parent loads before its
    // subs.
    TEventsHeld held(View);
    LoadSessionOptions();
  });
  for (TDataConvertController *sub : subs_)
    sub->LoadTree();
}

void TDataConvertController::SaveTree() {
  // Subs save before their parent.
  for (TDataConvertController *sub : subs_)
    sub->SaveTree();
  Wrapped(*this, "SaveSessionOptions", "Can not save session", [this] { SaveSessionOptions(); });
}

bool TDataConvertController::ValidateTree() {
  // The controller's own Validate runs first. all_of then stops at the first sub that fails, so
  // later subs are not validated.
  if (!Validate())
    return false;
  return std::all_of(subs_.begin(), subs_.end(), [](TDataConvertController *sub) { return sub->ValidateTree(); });
}

void TDataConvertController::SaveAndNotify() {
  SaveTree();
  Changed();
}

void TDataConvertController::Changed() {
  // Without an OnChange handler, even the model's after-load step is skipped.
  if (!OnChange)
    return;
  if (model_ != nullptr) {
    TDataConvertModel *model = model_;
    ServerWork(modelLocks_, [model] { model->AfterLoad(); });
  }
  OnChange(this);
}

void TDataConvertController::ViewChanged() {
  // Signals that arrive while events are held are not treated as user changes.
  if (View.EventsDisabled())
    return;
  SaveSessionOptions();
  Changed();
}

void TDataConvertController::ServerWork(const std::vector<const void *> &locks, const std::function<void()> &work) {
  // With no page, no window is disabled during the wait.
  AwaitServerWork(page_ != nullptr ? page_->window() : nullptr, locks, work);
}

void TConvertSessionFormMapper::LoadAll() {
  for (TDataConvertController *controller : controllers_)
    controller->LoadTree();
}

void TConvertSessionFormMapper::SaveAll() {
  for (TDataConvertController *controller : controllers_)
    controller->SaveTree();
}

bool TConvertSessionFormMapper::ValidateAll() {
  // Validation stops at the first controller that fails.
  return std::all_of(controllers_.begin(), controllers_.end(),
                     [](TDataConvertController *controller) { return controller->ValidateTree(); });
}

} // namespace quorvane
