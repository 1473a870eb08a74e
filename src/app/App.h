#pragma once

#include "platform/Exception.h"

#include <QString>

#include <memory>

namespace quorvane {

class TFileLogAppender;
class TMemoryLogAppender;

// The single application object of the process. Each level of the chain
// TApp -> TDataApp -> TConvertApp -> TBrimlet -> TQuorvane adds one layer.
// The most derived class creates the instance in its GetInstance; Run runs
// the program once and the instance is destroyed at its end.
class TApp {
public:
  TApp(const TApp &) = delete;
  TApp &operator=(const TApp &) = delete;
  virtual ~TApp();

  const QString &AppName() const { return appName_; }
  bool GuiMode() const { return guiMode_; }
  // Holds text when an error was logged since it was last cleared (GUI mode only).
  TMemoryLogAppender *GuiErrorBuffer() const { return guiErrorBuffer_.get(); }

  // Unhandled exception in the windowed interface: logged at error level on
  // "Global", shown in the exception report, and the error buffer cleared.
  void HandleException(const QString &message);
  // After a conversion run: when errors were logged during it, shows them in
  // the exception report under the caption and clears the buffer. Nothing
  // happens in command-line mode, which has no such buffer.
  void ReportRunErrors(const QString &caption);

  // True when the process was started with at least one parameter.
  virtual bool IsCommandLine() const;
  virtual void InitDefaults();
  // Runs the program in the mode chosen by IsCommandLine and returns the
  // process exit status: 0 when the run did what was asked, 1 when it failed.
  virtual int Run();
  virtual bool RunCommandLine();
  // The exit status of a command-line run that succeeded or not.
  virtual int CommandLineStatus(bool succeeded) const;
  virtual int RunGui() = 0;
  virtual QString GetSystemInfo() const;
  virtual void CreateFactories() = 0;
  virtual void FreeFactories() = 0;

  // The instance; raises "TApp not create." when there is none.
  static TApp &GetInstance();
  static bool HasInstance();
  // Tears down and destroys the instance (if any); the typed accessors raise afterwards.
  static void FreeInstance();

  static constexpr int ExitSuccess = 0;
  static constexpr int ExitFailure = 1;

protected:
  // Runs while the object is still whole, before its destructor: derived
  // levels free here what they must free through virtual operations.
  virtual void BeforeDestruction() {}

  // Raises EAbort (silently) when an application object already exists, so a
  // second one is never built; otherwise publishes itself as the instance.
  explicit TApp(QString appName);

private:
  QString appName_;
  bool guiMode_ = false;
  std::unique_ptr<TFileLogAppender> errorFileAppender_;
  std::unique_ptr<TMemoryLogAppender> guiErrorBuffer_;

  void AttachGuiAppenders();
  void DetachGuiAppenders();
};

// Typed accessor: the application; raises "TApp not create." when there is none.
TApp &GetApp();

// The application as level T; raises an Exception with notCreated when there
// is no application object of that level.
template <class T> T &GetAppAs(const char *notCreated) {
  auto *app = TApp::HasInstance() ? dynamic_cast<T *>(&TApp::GetInstance()) : nullptr;
  if (app == nullptr)
    throw Exception(QString::fromLatin1(notCreated));
  return *app;
}

// True only while an application object exists and runs its windowed interface.
bool IsGuiMode();

// Location of the GUI exception log: "exception.log" in the folder named after
// the executable under the roaming application data folder; the program's
// own name ("quorvane") uses the settings' folder "Quorvane".
QString ExceptionLogFolder(const QString &appName);
QString ExceptionLogFileName(const QString &appName);

} // namespace quorvane
