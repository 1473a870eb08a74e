#pragma once

#include <QString>

#include <typeinfo>

namespace quorvane {

// Root of every class that can be created by name through the class registry.
class TObject {
public:
  TObject() = default;
  TObject(const TObject &) = default;
  TObject &operator=(const TObject &) = default;
  virtual ~TObject() = default;
};

// Root of the windows (logon forms) created by name; they derive from a Qt
// widget class as well.
class TComponent : public TObject {};

// The class name of a type as the program spells it: the C++ name without the
// program's namespace ("TMsSqlDBHelper").
QString ClassNameOf(const std::type_info &type);

template <class T> QString ClassNameOf() { return ClassNameOf(typeid(T)); }

// The class name of the object's dynamic type.
inline QString ClassName(const TObject &object) { return ClassNameOf(typeid(object)); }

} // namespace quorvane
