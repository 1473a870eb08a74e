#include "ui/main/GuiApplication.h"

#include "app/App.h"
#include "app/ExceptionReport.h"
#include "app/Log.h"
#include "app/Logger.h"
#include "app/MemoryLogAppender.h"
#include "platform/Exception.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <gtest/gtest.h>

namespace quorvane {
namespace {

// Throws from its event handler, as a slot with a bug would.
class ThrowingObject : public QObject {
public:
  explicit ThrowingObject(std::function<void()> raise) : raise_(std::move(raise)) {}
  bool event(QEvent *event) override {
    if (event->type() == QEvent::User)
      raise_();
    return QObject::event(event);
  }

private:
  std::function<void()> raise_;
};

class WindowedApp : public TApp {
public:
  WindowedApp() : TApp(QStringLiteral("Tool")) {}
  int RunGui() override { return 0; }
  void CreateFactories() override {}
  void FreeFactories() override {}
};

TEST(GuiApplicationTest, ExceptionsFromEventHandlersReachTheApplication) {
  QStringList reports;
  SetExceptionReporter([&](const QString &, const QString &message) { reports.append(message); });
  WindowedApp app;
  TMemoryLogAppender trace;
  TLog::Global().AddAppender(&trace);

  ThrowingObject failing([] { throw Exception(QStringLiteral("slot failed")); });
  QEvent event(QEvent::User);
  EXPECT_NO_THROW(QCoreApplication::sendEvent(&failing, &event));

  ThrowingObject abandoning([] { throw EAbort(); });
  EXPECT_NO_THROW(QCoreApplication::sendEvent(&abandoning, &event));

  TLog::Global().RemoveAppender(&trace);
  SetExceptionReporter(nullptr);
  // Not in GUI mode here, so only logged; the abort stays silent.
  EXPECT_TRUE(reports.isEmpty());
  EXPECT_EQ(trace.Lines().size(), 1);
  EXPECT_TRUE(trace.GetText().contains(QStringLiteral("[error]\tslot failed")));
}

TEST(GuiApplicationTest, DisplayIsNeededUnlessAPlatformIsChosen) {
  const test::ScopedEnv noPlatform("QT_QPA_PLATFORM", QByteArray());
  const test::ScopedEnv noWayland("WAYLAND_DISPLAY", QByteArray());
  {
    const test::ScopedEnv noDisplay("DISPLAY", QByteArray());
    EXPECT_TRUE(MissingDisplayReason().contains(QStringLiteral("no display")));
  }
  {
    const test::ScopedEnv display("DISPLAY", ":0");
    EXPECT_TRUE(MissingDisplayReason().isEmpty());
  }
}

} // namespace
} // namespace quorvane
