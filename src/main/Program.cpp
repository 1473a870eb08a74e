// The program entry: any argument runs command-line mode, none the windows.

#include "main/Quorvane.h"
#include "main/Sample.h"
#include "main/StartUp.h"
#include "main/Usage.h"
#include "platform/CommandLine.h"
#include "platform/Exception.h"
#include "ui/main/GuiApplication.h"

#include <cstdio>

using namespace quorvane;

// Help and version are looked for among all the arguments before anything else, so "--help"
// anywhere prints the usage and exits 0 without any start-up.
int main(int argc, char **argv) {
  SetCommandLine(argc, argv);
  switch (FindInfoRequest(CommandLineArguments())) {
  case InfoRequest::Help:
    std::fputs(qUtf8Printable(UsageText()), stdout);
    return 0;
  case InfoRequest::Version:
    std::fputs(qUtf8Printable(VersionText()), stdout);
    return 0;
  case InfoRequest::None:
    break;
  }
  const QStringList &arguments = CommandLineArguments();
  // --sample counts only as the first argument: "--sample out" runs into out, "--sample" alone
  // into quorvane-sample, and three or more arguments are refused.
  if (!arguments.isEmpty() && arguments.first() == QLatin1String("--sample")) {
    if (arguments.size() > 2) {
      std::fputs("quorvane: --sample takes one folder\n", stderr);
      return TApp::ExitFailure;
    }
    return RunSample(arguments.size() == 2 ? arguments[1] : QStringLiteral("quorvane-sample"));
  }

  try {
    StartUp();
    if (CommandLineArguments().isEmpty()) {
      InstallGuiExceptionReporter();
      // argc is captured by reference, so the runner must be called before main returns.
      TBrimlet::SetGuiRunner([&argc, argv] { return RunGuiApplication(argc, argv); });
    }
    return TQuorvane::GetInstance().Run();
  } catch (const EAbort &) {
    return TApp::ExitFailure; // already reported
  } catch (const std::exception &e) {
    std::fprintf(stderr, "quorvane: %s\n", e.what());
    return TApp::ExitFailure;
  }
}
