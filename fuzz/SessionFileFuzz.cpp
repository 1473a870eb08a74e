// libFuzzer target: any bytes saved as a session file either load or raise
// an error; a session that loads saves and loads back equal (or refuses to
// save a value it could not keep whole).

#include "main/BrimletSessionObjectFactory.h"
#include "platform/Exception.h"
#include "session/ConvertSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdlib>
#include <memory>

using namespace quorvane;

namespace {

const QString &Folder() {
  static const QString folder = [] {
    const QString path =
        QDir::tempPath() + QStringLiteral("/qv_session_fuzz_%1").arg(QCoreApplication::applicationPid());
    QDir().mkpath(path);
    return path;
  }();
  return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static TBrimletSessionObjectFactory factory;
  static const char *const extensions[] = {".uld", ".ulq", ".uls", ".ula"};
  const QString file = Folder() + QStringLiteral("/in") + QLatin1String(extensions[size % 4]);
  const QString again = Folder() + QStringLiteral("/again") + QLatin1String(extensions[size % 4]);
  {
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
      std::abort();
    out.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size));
  }
  std::unique_ptr<TConvertSession> session;
  try {
    session = factory.LoadSession(file);
  } catch (const std::exception &) {
    return 0;
  }
  QFile::remove(again);
  try {
    session->SaveModels(again);
  } catch (const Exception &) {
    return 0;
  }
  std::unique_ptr<TConvertSession> back;
  try {
    back = factory.LoadSession(again);
  } catch (const std::exception &) {
    std::abort(); // what was saved must load
  }
  if (!back->Equals(*session))
    std::abort();
  return 0;
}
