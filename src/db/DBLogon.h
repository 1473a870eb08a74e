#pragma once

#include "app/Object.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace quorvane {

class TDBLogonOption;
class TSSHConnection;
class TUniConnection;
class TUniProvider;

// The logon to the destination database: its settings, the connection it
// owns, and the optional SSH hop. Unattended runs log on from a session
// file's section or from the command line.
class TDBLogon : public TObject {
public:
  // dbType: the database type text ("SQL Server") or its normalised word.
  explicit TDBLogon(const QString &dbType);
  ~TDBLogon() override;

  TDBLogonOption &GetDBLogonOption() { return *option_; }
  TUniConnection &GetConnection() { return *connection_; }
  TSSHConnection &GetSSHConnection() { return *ssh_; }
  const QString &DBType() const { return dbType_; }

  // Both raise "Can not via ini/cmd login database <db>. <reason>" when the
  // logon fails; they return whether the connection is open.
  bool LogonFromIni(const QString &fileName, const QString &section);
  bool LogonFromCmdLine(const QStringList &arguments);
  // Whether the connection works, opening it again when needed; a failure
  // to reopen is shown to the user.
  bool EnsureConnected();
  QString GetConnectionName() const;
  void CloseLogon();

  // Sends the connection through the SSH tunnel: the tunnel forwards to the
  // connection's port, and the connection goes to 127.0.0.1 and the tunnel's
  // local port.
  void OpenSshHop();

  // Where EnsureConnected shows its error (the windows install a message
  // box; by default it goes to the log).
  using ErrorReporter = std::function<void(const QString &message)>;
  static void SetErrorReporter(ErrorReporter reporter);

  // The statement that proves a connection works ("select getdate()" for SQL
  // Server), empty when the database has none.
  static QString TestQuery(const QString &dbType);

private:
  bool Connected(const QString &via, bool viaSsh);

  QString dbType_;
  std::unique_ptr<TUniProvider> provider_;
  std::unique_ptr<TUniConnection> connection_;
  std::unique_ptr<TSSHConnection> ssh_;
  std::unique_ptr<TDBLogonOption> option_;
};

} // namespace quorvane
