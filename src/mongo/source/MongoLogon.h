#pragma once

#include <QString>
#include <QStringList>

#include <memory>

namespace quorvane {

class TMongoConnection;
class TMongoLogonOption;

// The logon to MongoDB: its settings and the application's connection.
// Unattended runs log on from a session file's section or the command line.
class TMongoLogon {
public:
  TMongoLogon();
  ~TMongoLogon();
  TMongoLogon(const TMongoLogon &) = delete;
  TMongoLogon &operator=(const TMongoLogon &) = delete;

  TMongoLogonOption &GetMongoLogonOption() { return *option_; }
  TMongoConnection &GetConnection() { return *connection_; }

  // Both raise "Can not via ini/cmd login database <db>. <reason>" when the
  // logon fails; they return whether the server answers.
  bool LogonFromIni(const QString &fileName, const QString &section);
  bool LogonFromCmdLine(const QStringList &arguments);
  void CloseLogon();
  bool IsConnected();
  QString GetConnectionName() const;

private:
  bool Connected(const QString &via);

  std::unique_ptr<TMongoLogonOption> option_;
  std::unique_ptr<TMongoConnection> connection_;
};

} // namespace quorvane
