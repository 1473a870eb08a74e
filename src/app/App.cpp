/*
 * Keeps the process's single application object in a file-level pointer. The constructor refuses a
 * second object with EAbort, the destructor clears the pointer, and GetInstance, GetApp and
 * IsGuiMode read it. Run calls InitDefaults and then takes one of two paths. The command-line path
 * turns a result or any exception into an exit status. The GUI path attaches two error-level log
 * appenders around RunGui. HandleException and ReportRunErrors read and clear the memory buffer
 * those appenders fill, so outside GUI mode neither one touches a buffer.
 */
#include "app/App.h"

#include "app/ExceptionReport.h"
#include "app/FileLogAppender.h"
#include "app/Log.h"
#include "app/Logger.h"
#include "app/MemoryLogAppender.h"
#include "platform/CommandLine.h"
#include "platform/Exception.h"
#include "platform/FormatSettings.h"
#include "platform/Paths.h"

#include <QLocale>
#include <QSysInfo>

#include <utility>

namespace quorvane {

namespace {
TApp *instance = nullptr;
// This is passed to the memory appender as its size limit when GUI mode attaches it.
constexpr qsizetype GuiErrorBufferMaxSize = 1024;
} // namespace

TApp::TApp(QString appName) : appName_(std::move(appName)) {
  if (instance != nullptr)
    throw EAbort();
  instance = this;
}

TApp::~TApp() {
  DetachGuiAppenders();
  if (instance == this)
    instance = nullptr;
}

bool TApp::IsCommandLine() const { return !CommandLineArguments().isEmpty(); }

void TApp::InitDefaults() {}

int TApp::Run() {
  TLog::Global().Debug(QStringLiteral("Start ") + appName_);
  InitDefaults();
  if (IsCommandLine()) {
    try {
      // CommandLineStatus maps true to 0 and false to 1. The base RunCommandLine returns false, so
      // a level that does not override it exits with 1 on the command line.
      return CommandLineStatus(RunCommandLine());
    } catch (const EAbort &) {
      return ExitFailure; // abandoned on purpose and already told
    } catch (const std::exception &e) {
      const QString message = QString::fromUtf8(e.what());
      TLog::Global().Debug(message);
      ShowExceptionReport(QString(), message);
      return ExitFailure;
    }
  }
  // Set before the appenders are attached, so HandleException already shows reports for errors
  // raised inside RunGui.
  guiMode_ = true;
  AttachGuiAppenders();
  const int status = RunGui(); // if it raises, the destructor detaches the appenders
  DetachGuiAppenders();
  return status;
}

bool TApp::RunCommandLine() { return false; }

int TApp::CommandLineStatus(bool succeeded) const { return succeeded ? ExitSuccess : ExitFailure; }

void TApp::HandleException(const QString &message) {
  TLog::Global().Error(message);
  if (guiMode_)
    ShowExceptionReport(QString(), message);
  if (guiErrorBuffer_)
    guiErrorBuffer_->Clear();
}

QString TApp::GetSystemInfo() const {
  const QString os = QSysInfo::prettyProductName() + QStringLiteral(" (kernel ") + QSysInfo::kernelVersion() +
                     QStringLiteral(", ") + QString::number(QSysInfo::WordSize) + QStringLiteral("-bit)");
  const QLocale system = QLocale::system();
  // The lines are joined with CRLF. The decimal separator comes from FormatSettings rather than
  // from the system locale read just above.
  return os + QStringLiteral("\r\nSystem Language: ") + QLocale::languageToString(system.language()) +
         QStringLiteral("\r\nSystem Decimal Separator: ") + FormatSettings().DecimalSeparator;
}

void TApp::ReportRunErrors(const QString &caption) {
  if (!guiErrorBuffer_)
    return;
  const QString errors = guiErrorBuffer_->GetText();
  if (errors.isEmpty())
    return;
  ShowExceptionReport(caption, errors);
  guiErrorBuffer_->Clear();
}

TApp &TApp::GetInstance() {
  if (instance == nullptr)
    throw Exception(QStringLiteral("TApp not create."));
  return *instance;
}

bool TApp::HasInstance() { return instance != nullptr; }

// BeforeDestruction runs while the whole derived object still exists. Delete then runs the
// destructor, which resets the pointer, so HasInstance becomes false and GetInstance raises.
void TApp::FreeInstance() {
  if (instance == nullptr)
    return;
  instance->BeforeDestruction();
  delete instance;
}

void TApp::AttachGuiAppenders() {
  const QString logFile = ExceptionLogFileName(appName_);
  // The folder is created before the file appender exists, so the first error line has somewhere
  // to go.
  ForceDirectories(ExceptionLogFolder(appName_));
  errorFileAppender_ = std::make_unique<TFileLogAppender>(logFile);
  errorFileAppender_->SetErrorLevel();
  guiErrorBuffer_ = std::make_unique<TMemoryLogAppender>(GuiErrorBufferMaxSize);
  guiErrorBuffer_->SetErrorLevel();
  TLog::Global().AddAppender(errorFileAppender_.get());
  TLog::Global().AddAppender(guiErrorBuffer_.get());
}

void TApp::DetachGuiAppenders() {
  // Each appender is removed from the global log before it is freed, so the log never keeps a
  // pointer to a freed appender. The null checks let the call run twice, after RunGui and again in
  // the destructor, with no effect the second time.
  if (errorFileAppender_) {
    TLog::Global().RemoveAppender(errorFileAppender_.get());
    errorFileAppender_.reset();
  }
  if (guiErrorBuffer_) {
    TLog::Global().RemoveAppender(guiErrorBuffer_.get());
    guiErrorBuffer_.reset();
  }
}

TApp &GetApp() { return TApp::GetInstance(); }

bool IsGuiMode() { return instance != nullptr && instance->GuiMode(); }

QString ExceptionLogFolder(const QString &appName) {
  // The program's own name shares the settings' folder, whatever its case.
  const QString product = QStringLiteral("Quorvane");
  // For example, "QUORVANE" gives <roaming>/Quorvane, while "mytool" gives <roaming>/mytool.
  return RoamingAppDataFolder() + QLatin1Char('/') +
         (appName.compare(product, Qt::CaseInsensitive) == 0 ? product : appName);
}

QString ExceptionLogFileName(const QString &appName) {
  return ExceptionLogFolder(appName) + QStringLiteral("/exception.log");
}

} // namespace quorvane
