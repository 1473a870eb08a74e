#pragma once

#include "app/DBTypeNames.h"
#include "app/Object.h"
#include "platform/Exception.h"

#include <QString>

#include <functional>
#include <memory>
#include <type_traits>

namespace quorvane {

// The class registry: creation functions by qualified name ("UName.TName"),
// filled by one explicit registration call per library at start-up. Names are
// looked up without regard to case.
class TRttiUtil {
public:
  using Creator = std::function<std::unique_ptr<TObject>()>;

  template <class T> static QString QualifiedNameOf() { return QualifiedClassName(ClassNameOf<T>()); }

  template <class T> static void RegisterClass() {
    static_assert(std::is_base_of_v<TObject, T>, "only TObject classes can be created by name");
    RegisterCreator(QualifiedNameOf<T>(), [] { return std::unique_ptr<TObject>(std::make_unique<T>()); });
  }

  static void RegisterCreator(const QString &qualifiedName, Creator creator);
  static bool IsRegistered(const QString &qualifiedName);

  // An unknown name logs "Can not find class type: <name>" at error level on
  // "Global" and raises an Exception with the same text; nothing is created.
  static std::unique_ptr<TObject> CreateObject(const QString &qualifiedName);
  // As CreateObject, for windows: the class must derive from TComponent.
  static std::unique_ptr<TComponent> CreateComponent(const QString &qualifiedName);

  template <class T> static std::unique_ptr<T> CreateObjectAs(const QString &qualifiedName) {
    return CastOwned<T>(CreateObject(qualifiedName));
  }
  template <class T> static std::unique_ptr<T> CreateComponentAs(const QString &qualifiedName) {
    return CastOwned<T>(CreateComponent(qualifiedName));
  }

  // Returns obj as T, or raises "Cast Error: <S> to <T>, Real type: <actual>".
  template <class T, class S> static T *Cast(S *obj) {
    if (obj == nullptr)
      return nullptr;
    if (auto *typed = dynamic_cast<T *>(obj))
      return typed;
    throw Exception(CastErrorMessage(ClassNameOf<S>(), ClassNameOf<T>(), ClassNameOf(typeid(*obj))));
  }

  // Cast that takes over ownership; on failure the object is destroyed.
  template <class T, class S> static std::unique_ptr<T> CastOwned(std::unique_ptr<S> obj) {
    T *typed = Cast<T>(obj.get()); // raises while obj still owns the object
    static_cast<void>(obj.release());
    return std::unique_ptr<T>(typed);
  }

  static QString CastErrorMessage(const QString &staticType, const QString &targetType, const QString &realType);
};

} // namespace quorvane
