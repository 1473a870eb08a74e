#pragma once

#include "app/DBTypeNames.h"
#include "app/RttiUtil.h"

#include <QString>

#include <memory>

namespace quorvane {

// Owns the destination-side objects bound to the process's database
// connection. The shared code never names a dialect's classes: it composes
// "U" + type + role + ".T" + type + role and creates the class by that name.
class TDBObjectFactory {
public:
  explicit TDBObjectFactory(QString dbType);
  TDBObjectFactory(const TDBObjectFactory &) = delete;
  TDBObjectFactory &operator=(const TDBObjectFactory &) = delete;
  virtual ~TDBObjectFactory();

  virtual QString GetDBType() const;

  // Creates the dialect's class for a role, checked against the expected
  // base T; the caller owns the result.
  template <class T> static std::unique_ptr<T> CreateForRole(const QString &dbType, const QString &role) {
    return TRttiUtil::CreateObjectAs<T>(DialectClassName(dbType, role));
  }

private:
  QString dbType_;
};

} // namespace quorvane
