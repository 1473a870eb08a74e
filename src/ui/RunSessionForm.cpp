/*
 * Runs a saved conversion session from a dialog. Start loads the session and a new executor
 * through the factory, points the executor at the session and the progress outputer, then hands it
 * to StartSessionRun, which runs it on the background task while holding the connection locks. The
 * done callback disables Stop, appends any error text and emits Finished. Closing or rejecting the
 * dialog goes through MayClose, which asks before stopping a running session and waits for the
 * task; the destructor also stops and waits before the members the worker uses are destroyed.
 */
#include "ui/RunSessionForm.h"

#include "app/Log.h"
#include "app/Logger.h"
#include "engine/ConvertOptions.h"
#include "session/ConvertSession.h"
#include "session/SessionObjectFactory.h"
#include "ui/Dialogs.h"
#include "ui/ProgressConvertOutputer.h"
#include "ui/UiPackage.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <mutex>

#include "ui_RunSessionForm.h"

namespace quorvane {

void StartSessionRun(TBackgroundTask &task, QObject *context, TConvertSessionExecutor *executor, TRunResult *result,
                     std::vector<const void *> locks, std::function<bool()> ensureConnected,
                     std::function<void(const QString &error)> done) {
  // Locks must be taken in one order by everyone, or two runs could each
  // hold what the other waits for.
  std::sort(locks.begin(), locks.end());
  task.Start(
      context,
      [executor, result, locks, ensureConnected] {
        // The locks stay in held until the lambda returns or throws, so each connection stays
        // locked for the whole run, including the ensureConnected check; they are taken in the
        // sorted order set above.
        std::vector<std::unique_lock<std::mutex>> held;
        for (const void *connection : locks)
          held.emplace_back(ConnectionLock(connection));
        // Throwing here ends the run before the executor starts; as the header states, done then
        // receives the error.
        if (ensureConnected && !ensureConnected())
          throw Exception(QStringLiteral("The target database cannot be reached; nothing was converted."));
        *result = executor->Execute();
      },
      std::move(done));
}

TRunSessionForm::TRunSessionForm(TSessionObjectFactory &factory, std::vector<const void *> locks,
                                 std::function<bool()> ensureConnected, QWidget *parent)
    : QDialog(parent), factory_(factory), locks_(std::move(locks)), ensureConnected_(std::move(ensureConnected)) {
  // The generated Ui object is only a temporary: the widgets it creates on this dialog are kept
  // and then looked up by object name.
  Ui::TRunSessionForm().setupUi(this);
  memOutput = FindControl<QPlainTextEdit>(this, QStringLiteral("memOutput"));
  btnStop = FindControl<QPushButton>(this, QStringLiteral("btnStop"));
  btnClose = FindControl<QPushButton>(this, QStringLiteral("btnClose"));
  monitor_ = new TGUIProgressMonitor(FindControl<QProgressBar>(this, QStringLiteral("pbConvert")),
                                     FindControl<QLabel>(this, QStringLiteral("lblMessage")),
                                     FindControl<QLabel>(this, QStringLiteral("lblNotice")),
                                     FindControl<QLabel>(this, QStringLiteral("lblPercent")), this);
  // One outputer serves every run of this dialog; Start gives it the log file and resets it before
  // each run.
  outputer_ = std::make_unique<TProgressConvertOutputer>(monitor_, memOutput);
  // Stop stays disabled until a run has started.
  btnStop->setEnabled(false);
  connect(btnStop, &QPushButton::clicked, this, &TRunSessionForm::Stop);
  connect(btnClose, &QPushButton::clicked, this, &TRunSessionForm::close);
  NameControlsForAccessibility(this);
}

// A run still going is stopped and its thread waited for, because the task uses executor_,
// session_ and result_, which are destroyed after this body.
TRunSessionForm::~TRunSessionForm() {
  if (executor_)
    executor_->Stop();
  task_.Wait();
}

QString TRunSessionForm::OutputText() const { return memOutput->toPlainText(); }

bool TRunSessionForm::Start(const QString &sessionFile) {
  // A second Start while a run is going is refused and leaves the current session untouched.
  if (Busy())
    return false;
  FindControl<QLabel>(this, QStringLiteral("lblSession"))->setText(sessionFile);
  setWindowTitle(QFileInfo(sessionFile).fileName() + QStringLiteral(" - Quorvane"));
  // Loading or making the executor may throw; the message goes to the output and Finished is
  // emitted just as at the end of a run.
  try {
    session_ = factory_.LoadSession(sessionFile);
    executor_ = factory_.NewExecutor();
  } catch (const std::exception &e) {
    memOutput->appendPlainText(QStringLiteral("Cannot open the session \"") + sessionFile + QStringLiteral("\": ") +
                               QString::fromUtf8(e.what()));
    emit Finished();
    return false;
  }
  executor_->SetSession(session_.get());
  executor_->SetOutputer(outputer_.get());
  outputer_->SetLogFile(session_->MiscOptions().LogFile);
  outputer_->Reset();
  outputer_->Output(QStringLiteral("Converting..."));
  btnStop->setEnabled(true);
  // The result is cleared before each run, so Result does not show the previous run's figures
  // while this one is going.
  result_ = TRunResult();
  StartSessionRun(task_, this, executor_.get(), &result_, locks_, ensureConnected_, [this](const QString &error) {
    btnStop->setEnabled(false);
    if (!error.isEmpty())
      memOutput->appendPlainText(error);
    emit Finished();
  });
  return true;
}

void TRunSessionForm::Stop() {
  // Busy is the test that counts, since executor_ stays set after a run has ended.
  if (!Busy() || !executor_)
    return;
  executor_->Stop();
  TLog::Global().Debug(QStringLiteral("QuorvaneConvert Stop"));
}

bool TRunSessionForm::MayClose() {
  if (!Busy())
    return true;
  // A run never goes on without its window: closing stops it first.
  if (!Confirm(this, QStringLiteral("The session is still running. Stop it and close the window?")))
    return false;
  Stop();
  // Waiting here means the window closes only once the worker has ended.
  task_.Wait();
  return true;
}

// The close button reaches closeEvent and Escape reaches reject; both ask MayClose, and once a run
// has been stopped the second check passes at once.
void TRunSessionForm::closeEvent(QCloseEvent *event) {
  if (MayClose())
    QDialog::closeEvent(event);
  else
    event->ignore();
}

void TRunSessionForm::reject() {
  if (MayClose())
    QDialog::reject();
}

} // namespace quorvane
