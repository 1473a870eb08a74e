#pragma once

#include "ui/logon/LogonFormBase.h"

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QSpinBox;

namespace quorvane {

class TDBLogon;

// The destination logon: the database type (SQL Server, PostgreSQL or
// SQLite), server, port, authentication, user, password and database (for
// SQLite the database file), the optional SSH tunnel, the remembered
// databases and the connect button.
class TDBLogonForm : public TLogonFormBase {
  Q_OBJECT

public:
  // Makes a database type the destination and returns its logon.
  using TDestinationSwitch = std::function<TDBLogon &(const QString &dbType)>;

  TDBLogonForm(TDBLogon &logon, TDestinationSwitch switcher, QWidget *parent = nullptr);
  ~TDBLogonForm() override;

  TDBLogon &Logon() const { return *logon_; }
  // The provider name of the destination ("SQL Server").
  QString ProviderName() const;
  bool IsConnected() const override;
  void Disconnect() override;
  void InitControls() override;
  void ShowOption();

signals:
  void DestinationChanged(const QString &providerName);

protected:
  bool CheckInput() override;
  void ReadOption() override;
  std::function<void()> ConnectWork() override;
  void AfterConnect() override;
  void InitEnabledState() override;
  std::function<QStringList()> DatabaseListWork() override;
  QString HelpTopic() const override;
  void LoadEntry(const QString &entryName) override;

private:
  void SwitchTo(const QString &providerName);
  bool IsSqlite() const;
  bool IsSqlServer() const;

  TDBLogon *logon_;
  TDestinationSwitch switcher_;
  QComboBox *cbbDBType, *cbbAuthentication;
  QLineEdit *edServer, *edUsername, *edPassword;
  QSpinBox *edtPort;
  QCheckBox *chkSavePassword;
  QPushButton *btnBrowse;
  QGroupBox *grpSSH;
  QLineEdit *edSSHHost, *edSSHUsername, *edSSHPassword;
  QSpinBox *edtSSHPort;
  QCheckBox *chkSSHSavePassword;
};

} // namespace quorvane
