#pragma once

#include "app/DBTypeNames.h"
#include "app/RttiUtil.h"

#include <QString>

#include <memory>

namespace quorvane {

class TDBDictionary;
class TDBHelper;
class TDBLogon;
class TDBLogonOption;
class TSqlExecutor;
class TTableCreator;
class TUniConnection;

// Owns the destination-side objects bound to the process's database
// connection. The shared code never names a dialect's classes: it composes
// "U" + type + role + ".T" + type + role and creates the class by that name.
class TDBObjectFactory {
public:
  // Creates the logon (and with it the destination connection), the
  // catalogue and the script runner bound to that connection.
  explicit TDBObjectFactory(QString dbType);
  TDBObjectFactory(const TDBObjectFactory &) = delete;
  TDBObjectFactory &operator=(const TDBObjectFactory &) = delete;
  virtual ~TDBObjectFactory();

  virtual QString GetDBType() const;
  virtual TDBDictionary &GetDictionary();
  virtual TDBLogon &GetLogon();
  virtual TSqlExecutor &GetSqlExecutor();
  TUniConnection &GetConnection();

  // The catalogue of the connection's dialect, bound to it.
  static std::unique_ptr<TDBDictionary> CreateDBDictionary(TUniConnection &connection);
  static std::unique_ptr<TDBHelper> CreateDBHelper(const QString &dbType);
  static std::unique_ptr<TSqlExecutor> CreateSqlExecutor(TUniConnection &connection);
  // The dialect's table creator, its lists filled.
  static std::unique_ptr<TTableCreator> CreateTableCreator(const QString &dbType);

  // The dialect's logon settings ("DBLogonOption"), checked as TDBLogonOption.
  static std::unique_ptr<TDBLogonOption> CreateDBLogonOption(const QString &dbType);
  // A connection whose provider name follows the type, never prompting.
  static std::unique_ptr<TUniConnection> CreateConnection(const QString &dbType);

  // Creates the dialect's class for a role, checked against the expected
  // base T; the caller owns the result.
  template <class T> static std::unique_ptr<T> CreateForRole(const QString &dbType, const QString &role) {
    return TRttiUtil::CreateObjectAs<T>(DialectClassName(dbType, role));
  }

private:
  QString dbType_;
  std::unique_ptr<TDBLogon> logon_;
  std::unique_ptr<TDBDictionary> dictionary_;
  std::unique_ptr<TSqlExecutor> sqlExecutor_;
};

} // namespace quorvane
