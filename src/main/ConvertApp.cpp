/*
 * Runs the application and destroys its object whether the run returns or throws. It builds the
 * factories right after construction and frees them before destruction, and keeps the fixed
 * date-time choice in a file-level flag that FixedDateTimeTextInUse reads.
 */
#include "main/ConvertApp.h"

#include "app/ExceptionReport.h"
#include "app/Log.h"
#include "app/Logger.h"
#include "platform/Exception.h"

namespace quorvane {

namespace {
bool useFixedDateTimeText = false;
}

int TConvertApp::Run() {
  int status = ExitFailure;
  try {
    status = TDataApp::Run();
  } catch (...) {
    // Freed before rethrowing, so a throwing run does not leave the application object alive.
    FreeInstance();
    throw;
  }
  FreeInstance(); // destroys this object: nothing below may touch a member
  return status;
}

bool TConvertApp::UseFixedDateTimeText() const { return false; }

void TConvertApp::AfterConstruction() {
  try {
    CreateFactories();
    useFixedDateTimeText = UseFixedDateTimeText();
  } catch (const std::exception &e) {
    const QString message = QString::fromUtf8(e.what());
    TLog::Global().Error(message);
    ShowExceptionReport(QString(), message);
    throw EAbort();
  }
}

void TConvertApp::BeforeDestruction() { FreeFactories(); }

TConvertApp &GetConvertApp() { return GetAppAs<TConvertApp>("TConvertApp not create."); }

bool FixedDateTimeTextInUse() { return useFixedDateTimeText; }

} // namespace quorvane
