#pragma once

#include <QApplication>
#include <QString>

namespace quorvane {

// The Qt application of the windowed interface. An exception that escapes an
// event handler would end the process; here it goes to the application
// object's HandleException (log, report) and the interface keeps running.
class TGuiApplication : public QApplication {
public:
  using QApplication::QApplication;
  bool notify(QObject *receiver, QEvent *event) override;
};

// Runs the windowed interface until the main window closes and returns the
// exit status. Without a display it says so on standard error and returns 1.
int RunGuiApplication(int &argc, char **argv);

// Shows exception reports in a message box with a Copy button from now on.
void InstallGuiExceptionReporter();

// Why the windowed interface cannot start here, or empty when it can try:
// it needs DISPLAY or WAYLAND_DISPLAY (or a platform chosen with QT_QPA_PLATFORM).
QString MissingDisplayReason();

} // namespace quorvane
