#include "app/Object.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>

namespace quorvane {

QString ClassNameOf(const std::type_info &type) {
  int status = 0;
  const std::unique_ptr<char, decltype(&std::free)> demangled(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
  QString name = QString::fromLatin1(status == 0 && demangled ? demangled.get() : type.name());
  // Class names are unique in the program; the namespaces only get in the way.
  name.remove(QLatin1String("quorvane::"));
  name.remove(QLatin1String("(anonymous namespace)::"));
  return name;
}

} // namespace quorvane
