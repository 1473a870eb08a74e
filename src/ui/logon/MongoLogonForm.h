#pragma once

#include "ui/logon/LogonFormBase.h"

class QCheckBox;
class QLineEdit;
class QSpinBox;

namespace quorvane {

class TMongoLogon;

// The MongoDB logon: server, port, user, password, database (or a
// connection string), the remembered servers, and the connect button.
class TMongoLogonForm : public TLogonFormBase {
  Q_OBJECT

public:
  // role: "Source" for the application's MongoDB connection, "Dest" otherwise;
  // it names the remembered entry used last.
  TMongoLogonForm(TMongoLogon &logon, const QString &role, QWidget *parent = nullptr);
  ~TMongoLogonForm() override;

  bool IsConnected() const override;
  void Disconnect() override;
  void InitControls() override;
  // The settings into the controls and back.
  void ShowOption();

protected:
  bool CheckInput() override;
  void ReadOption() override;
  std::function<void()> ConnectWork() override;
  void AfterConnect() override;
  std::function<QStringList()> DatabaseListWork() override;
  QString HelpTopic() const override { return QStringLiteral("mongo_logon.html"); }
  void LoadEntry(const QString &entryName) override;

private:
  TMongoLogon &logon_;
  QString role_;
  QLineEdit *edServer, *edUsername, *edPassword, *edUri;
  QSpinBox *edtPort;
  QCheckBox *chkSavePassword;
};

} // namespace quorvane
