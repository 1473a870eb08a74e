/*
 * Starts and guards the windowed interface. RunGuiApplication refuses early without a display and
 * turns Qt's fatal start-up message into exit status 1. It then names the application, sets its
 * icon, installs the host-key question and the logon error reporter, and runs the main window's
 * event loop. TGuiApplication::notify catches exceptions thrown out of event handlers.
 * ShowExceptionDialog is the reporter that InstallGuiExceptionReporter hands on.
 */
#include "ui/main/GuiApplication.h"

#include "app/App.h"
#include "app/ExceptionReport.h"
#include "db/DBLogon.h"
#include "main/Brimlet.h"
#include "platform/Exception.h"
#include "ui/dialogs/Dialogs.h"
#include "ui/logon/HostKeyQuestion.h"
#include "ui/main/Help.h"
#include "ui/main/MainForm.h"
#include "ui/widgets/BackgroundTask.h"

#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>
#include <cstdlib>

namespace quorvane {

namespace {

// The handler in place before ours; non-fatal messages are forwarded to it while ours is
// installed.
QtMessageHandler previousHandler = nullptr;

// Qt ends the process with abort() when no platform plugin can start (say
// DISPLAY names a server that is not there); turn that into a clear message
// and an ordinary failure status.
void ExitOnFatalMessage(QtMsgType type, const QMessageLogContext &context, const QString &message) {
  if (type == QtFatalMsg) {
    // _Exit ends the process at once with status 1, without atexit handlers or destructors, before
    // Qt can go on.
    std::fprintf(stderr, "quorvane: cannot open the graphical interface: %s\n", qUtf8Printable(message));
    std::_Exit(1);
  }
  if (previousHandler != nullptr)
    previousHandler(type, context, message);
  else
    std::fprintf(stderr, "%s\n", qUtf8Printable(qFormatLogMessage(type, context, message)));
}

void ShowExceptionDialog(const QString &caption, const QString &message) {
  // Without a QApplication no box can be shown, so the report goes to standard error.
  if (QApplication::instance() == nullptr) {
    WriteExceptionReportToStdErr(caption, message);
    return;
  }
  QMessageBox box(QMessageBox::Critical, caption.isEmpty() ? QStringLiteral("Quorvane") : caption, message,
                  QMessageBox::Close);
  box.setObjectName(QStringLiteral("ExceptionReport"));
  QPushButton *copy = box.addButton(QStringLiteral("Copy"), QMessageBox::ActionRole);
  copy->setObjectName(QStringLiteral("btnCopy"));
  // The lambda holds message by reference; that reference stays valid because exec() below does
  // not return until the box is closed.
  QObject::connect(copy, &QPushButton::clicked, &box, [&] { QApplication::clipboard()->setText(message); });
  box.exec();
}

} // namespace

bool TGuiApplication::notify(QObject *receiver, QEvent *event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const EAbort &) {
    return false; // abandoned on purpose; nothing to tell
  } catch (const std::exception &e) {
    const QString message = QString::fromUtf8(e.what());
    if (TApp::HasInstance())
      TApp::GetInstance().HandleException(message);
    else
      ShowExceptionReport(QString(), message);
    return false;
  }
}

QString MissingDisplayReason() {
  // Any one of the three variables set means Qt may find a platform, so only the case where all
  // three are empty is refused.
  if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
      !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
    return {};
  return QStringLiteral("no display: neither DISPLAY nor WAYLAND_DISPLAY is set. Give arguments to run in "
                        "command-line mode (see quorvane --help).");
}

int RunGuiApplication(int &argc, char **argv) {
  const QString missing = MissingDisplayReason();
  if (!missing.isEmpty()) {
    std::fprintf(stderr, "quorvane: cannot open the graphical interface: %s\n", qUtf8Printable(missing));
    return 1;
  }
  // Our handler is active only while the QApplication constructor starts the platform plugin; the
  // previous one is put back right after.
  previousHandler = qInstallMessageHandler(ExitOnFatalMessage);
  TGuiApplication application(argc, argv);
  qInstallMessageHandler(previousHandler);
  QApplication::setApplicationDisplayName(QStringLiteral("Quorvane"));
  QApplication::setApplicationVersion(QStringLiteral(QV_VERSION));
  QApplication::setDesktopFileName(QStringLiteral("quorvane"));
  QApplication::setWindowIcon(ProgramIcon());
  InstallHostKeyQuestion();
  // The error box is shown through RunOnGuiThread and is parented to whichever window is active
  // then.
  TDBLogon::SetErrorReporter(
      [](const QString &message) { RunOnGuiThread([&message] { ShowError(QApplication::activeWindow(), message); }); });
  // The main form lives in this frame, so it is destroyed after exec() returns and before the
  // application object.
  TMainForm mainForm(GetBrimlet());
  mainForm.show();
  return QApplication::exec();
}

void InstallGuiExceptionReporter() { SetExceptionReporter(ShowExceptionDialog); }

} // namespace quorvane
