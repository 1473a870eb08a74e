/*
 * Runs the editor's Mongo query on a background task against a connection the window owns, and
 * shows the returned lines as JSON text with a timing status. That connection is created on the
 * first Run from the given connection's settings and reused afterwards. Run hands the worker a
 * shared Outcome, the connection pointer and the stop flag; the completion callback reads the
 * Outcome back to fill the result pane and the status bar. Stop only sets the flag the worker
 * polls. The destructor and closeEvent set it and then wait, so the worker never outlives the
 * members it points at.
 */
#include "ui/query/MongoQueryForm.h"

#include "app/Log.h"
#include "app/Logger.h"
#include "mongo/source/MongoConnection.h"
#include "mongo/source/MongoShellCalls.h"
#include "ui/dialogs/Dialogs.h"
#include "ui/widgets/UiPackage.h"

#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStatusBar>
#include <QToolButton>

#include <memory>

#include "ui_MongoQueryForm.h"

namespace quorvane {

namespace {
const QString QueryFileFilter = QStringLiteral("Mongo Query File (*.mq)|*.mq");
}

// The trailing space leaves room for the "Stopped" that Run appends after a stopped run.
QString MongoQueryStatusText(int documents, double seconds) {
  return (documents <= 20 ? QStringLiteral("First ") : QString()) + QString::number(documents) +
         QStringLiteral(" records in ") + QString::number(seconds) + QStringLiteral(" seconds. ");
}

// Controls come from the generated UI and are looked up by object name; F8 reaches Run through
// btnRun's shortcut, and Stop stays disabled until a run starts.
TMongoQueryForm::TMongoQueryForm(TMongoConnection &connection, QWidget *parent)
    : QWidget(parent), connection_(connection) {
  Ui::TMongoQueryForm().setupUi(this);
  edtQuery = FindControl<QPlainTextEdit>(this, QStringLiteral("edtQuery"));
  memJson = FindControl<QPlainTextEdit>(this, QStringLiteral("memJson"));
  QueryStatusBar = FindControl<QStatusBar>(this, QStringLiteral("QueryStatusBar"));
  btnRun = FindControl<QToolButton>(this, QStringLiteral("btnRun"));
  btnRun->setShortcut(QKeySequence(Qt::Key_F8));
  connect(btnRun, &QToolButton::clicked, this, &TMongoQueryForm::Run);
  btnStop = FindControl<QToolButton>(this, QStringLiteral("btnStop"));
  btnStop->setEnabled(false);
  connect(btnStop, &QToolButton::clicked, this, &TMongoQueryForm::Stop);
  connect(FindControl<QToolButton>(this, QStringLiteral("btnOpen")), &QToolButton::clicked, this,
          &TMongoQueryForm::OpenFile);
  connect(FindControl<QToolButton>(this, QStringLiteral("btnSave")), &QToolButton::clicked, this,
          &TMongoQueryForm::SaveFile);
  connect(FindControl<QToolButton>(this, QStringLiteral("btnClear")), &QToolButton::clicked, edtQuery,
          &QPlainTextEdit::clear);
  connect(FindControl<QToolButton>(this, QStringLiteral("btnWrap")), &QToolButton::toggled, this,
          [this](bool on) { edtQuery->setLineWrapMode(on ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap); });
  // The results get the room; the editor keeps a few lines.
  FindControl<QSplitter>(this, QStringLiteral("splQuery"))->setSizes({140, 420});
  NameControlsForAccessibility(this);
}

// The worker holds raw pointers to own_ and stop_, so the flag is set and the task awaited before
// those members go.
TMongoQueryForm::~TMongoQueryForm() {
  Stop();
  task_.Wait();
}

void TMongoQueryForm::SetRunning(bool running) {
  btnRun->setEnabled(!running);
  btnStop->setEnabled(running);
}

void TMongoQueryForm::SetQueryText(const QString &text) { edtQuery->setPlainText(text); }
QString TMongoQueryForm::QueryText() const { return edtQuery->toPlainText(); }
QString TMongoQueryForm::ResultText() const { return memJson->toPlainText(); }
QString TMongoQueryForm::StatusText() const { return QueryStatusBar->currentMessage(); }

void TMongoQueryForm::Run() {
  const QString text = edtQuery->toPlainText();
  TLog::Global().Debug(text);
  struct Outcome {
    QStringList lines;
    int documents = 0;
    double seconds = 0;
  };
  // The worker fills Outcome and the completion reads it; sharing it keeps it alive until both are
  // done.
  auto outcome = std::make_shared<Outcome>();
  // Settings are copied only when the own connection is first made, so later changes to the main
  // connection's settings do not reach it.
  if (!own_) {
    own_ = std::make_unique<TMongoConnection>();
    own_->CopySettingsFrom(connection_);
  }
  TMongoConnection *connection = own_.get();
  // The worker captures the connection and the flag as raw pointers rather than this, so it
  // touches no widgets.
  std::atomic<bool> *stop = &stop_;
  // Cleared before starting, so a Stop from an earlier run does not end this one.
  stop_ = false;
  const bool started = task_.Start(
      this,
      [connection, text, outcome, stop] {
        // The connection's lock is held for the whole run, including connecting, so any other user
        // of this connection waits.
        const std::lock_guard<std::mutex> hold(ConnectionLock(connection));
        QElapsedTimer timer;
        timer.start();
        // Connects lazily: on the first run, or whenever the connection has no wire.
        if (!connection->HasWire())
          connection->Connect();
        outcome->documents = RunQueryToLines(connection->Wire(), text, outcome->lines, 0, stop);
        outcome->seconds = static_cast<double>(timer.elapsed()) / 1000.0;
      },
      [this, outcome](const QString &error) {
        SetRunning(false);
        // An error mentioning "Unknown BSON element" is shown as "Executed" instead of as the
        // error text.
        if (!error.isEmpty()) {
          memJson->setPlainText(error.contains(QStringLiteral("Unknown BSON element")) ? QStringLiteral("Executed")
                                                                                       : error);
        } else {
          memJson->setPlainText(outcome->lines.isEmpty() ? QStringLiteral("Empty")
                                                         : outcome->lines.join(QLatin1Char('\n')));
          QueryStatusBar->showMessage(MongoQueryStatusText(outcome->documents, outcome->seconds) +
                                      (stop_ ? QStringLiteral("Stopped") : QString()));
        }
        emit Finished();
      });
  // Only a task that actually started disables Run and shows "Executing..."; otherwise the form is
  // left as it was.
  if (started) {
    SetRunning(true);
    QueryStatusBar->clearMessage();
    memJson->setPlainText(QStringLiteral("Executing..."));
  }
}

void TMongoQueryForm::OpenFile() {
  const QString name = AskOpenFileName(this, QStringLiteral("Open Mongo Query File"), QueryFileFilter);
  if (name.isEmpty())
    return;
  // When the file can't be read, the editor keeps its text.
  if (const std::optional<QString> text = ReadTextFile(this, name))
    edtQuery->setPlainText(*text);
}

void TMongoQueryForm::SaveFile() {
  // An empty editor saves nothing and asks for no file name.
  if (edtQuery->toPlainText().isEmpty())
    return;
  const QString name = SaveTextAs(this, QStringLiteral("Save Mongo Query File"), QueryFileFilter, QStringLiteral("mq"),
                                  edtQuery->toPlainText());
  // An empty name leaves the status bar unchanged.
  if (name.isEmpty())
    return;
  QueryStatusBar->showMessage(QStringLiteral("Mongo Query File \"") + name + QStringLiteral("\" Saved"));
}

void TMongoQueryForm::closeEvent(QCloseEvent *event) {
  // The query still uses this window's objects; it ends at its next
  // document, which the window waits for.
  Stop();
  task_.Wait();
  event->accept();
}

} // namespace quorvane
