/*
 * Implements the destination logon page. logon_ points at the TDBLogon of the current database
 * type, and picking another type in cbbDBType asks switcher_ for that type's logon, rebuilds the
 * controls and emits DestinationChanged. Stored entries reach the controls through FillRecent,
 * LoadEntry and ShowOption. On connect, CheckInput and ReadOption copy the controls back into the
 * option, ConnectWork prepares the connection on the GUI thread and returns a closure for the
 * worker, and AfterConnect saves the entry. DatabaseListWork uses the logon's own connection
 * against the server's system database to list the databases, then closes it.
 */
#include "ui/logon/DBLogonForm.h"

#include "app/Log.h"
#include "app/Logger.h"
#include "app/SSHConnection.h"
#include "db/DBDictionary.h"
#include "db/DBLogon.h"
#include "db/DBLogonOption.h"
#include "db/DBObjectFactory.h"
#include "db/MsSqlDBLogonOption.h"
#include "db/OtherDBLogonOptions.h"
#include "platform/UniConnection.h"
#include "ui/dialogs/Dialogs.h"
#include "ui/widgets/UiPackage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include "ui_DBLogonForm.h"

namespace quorvane {

TDBLogonForm::TDBLogonForm(TDBLogon &logon, TDestinationSwitch switcher, QWidget *parent)
    : TLogonFormBase(parent), logon_(&logon), switcher_(std::move(switcher)) {
  Ui::TDBLogonForm().setupUi(this);
  // Must run before the lines below, because it sets cbbDatabase, which the browse handler and
  // InitControls use.
  BindControls();
  cbbDBType = FindControl<QComboBox>(this, QStringLiteral("cbbDBType"));
  cbbAuthentication = FindControl<QComboBox>(this, QStringLiteral("cbbAuthentication"));
  edServer = FindControl<QLineEdit>(this, QStringLiteral("edServer"));
  edtPort = FindControl<QSpinBox>(this, QStringLiteral("edtPort"));
  edUsername = FindControl<QLineEdit>(this, QStringLiteral("edUsername"));
  edPassword = FindControl<QLineEdit>(this, QStringLiteral("edPassword"));
  chkSavePassword = FindControl<QCheckBox>(this, QStringLiteral("chkSavePassword"));
  btnBrowse = FindControl<QPushButton>(this, QStringLiteral("btnBrowse"));
  grpSSH = FindControl<QGroupBox>(this, QStringLiteral("grpSSH"));
  edSSHHost = FindControl<QLineEdit>(this, QStringLiteral("edSSHHost"));
  edtSSHPort = FindControl<QSpinBox>(this, QStringLiteral("edtSSHPort"));
  edSSHUsername = FindControl<QLineEdit>(this, QStringLiteral("edSSHUsername"));
  edSSHPassword = FindControl<QLineEdit>(this, QStringLiteral("edSSHPassword"));
  chkSSHSavePassword = FindControl<QCheckBox>(this, QStringLiteral("chkSSHSavePassword"));
  // setCurrentText does not emit textActivated, which fires only on a user's choice, so SwitchTo
  // is not called here.
  cbbDBType->setCurrentText(ProviderName());
  connect(cbbDBType, &QComboBox::textActivated, this, &TDBLogonForm::SwitchTo);
  // Switching between Windows and server authentication turns the credential fields off or on.
  connect(cbbAuthentication, &QComboBox::currentIndexChanged, this, [this] { InitEnabledState(); });
  connect(btnBrowse, &QPushButton::clicked, this, [this] {
    const QString file =
        AskSaveFileName(this, QStringLiteral("SQLite Database"),
                        QStringLiteral("SQLite Database (*.db *.sqlite *.sqlite3)|*.db"), cbbDatabase->currentText());
    // An empty result leaves the database text unchanged.
    if (!file.isEmpty())
      cbbDatabase->setCurrentText(file);
  });
  // In multi-logon mode the connect button, the help button and the status label stay visible.
  SetFormUseMode(TFormUseMode::fumMultiLogon);
  InitControls();
}

TDBLogonForm::~TDBLogonForm() = default;

QString TDBLogonForm::ProviderName() const { return logon_->GetDBLogonOption().GetDBType(); }
bool TDBLogonForm::IsSqlite() const { return ProviderName() == QLatin1String("SQLite"); }
bool TDBLogonForm::IsSqlServer() const { return ProviderName() == QLatin1String("SQL Server"); }

// A form that is still working counts as not connected, even when the connection object already
// reports connected.
bool TDBLogonForm::IsConnected() const { return !Busy() && logon_->GetConnection().Connected(); }

void TDBLogonForm::Disconnect() { logon_->CloseLogon(); }

QString TDBLogonForm::HelpTopic() const {
  QString name = ProviderName().toLower();
  // "SQL Server" maps to "mssql_logon.html"; other providers use their lowercased name, for
  // example "postgresql_logon.html".
  if (name == QLatin1String("sql server"))
    name = QStringLiteral("mssql");
  return name + QStringLiteral("_logon.html");
}

void TDBLogonForm::SwitchTo(const QString &providerName) {
  // Ignored while a task runs, because the worker closures hold a reference to the current logon.
  // Choosing the type already shown does nothing.
  if (Busy() || providerName == ProviderName())
    return;
  // Only the address is kept, so the logon that switcher_ returns must outlive this form.
  logon_ = &switcher_(providerName);
  InitControls();
  emit DestinationChanged(ProviderName());
}

void TDBLogonForm::InitControls() {
  const bool sqlite = IsSqlite();
  const bool sqlServer = IsSqlServer();
  cbbDBType->setCurrentText(ProviderName());
  // SQLite needs only a file, so the server, port, credential and SSH controls are hidden for it.
  for (const char *name : {"lblServer", "edServer", "lblPort", "edtPort", "lblUsername", "edUsername", "lblPassword",
                           "edPassword", "chkSavePassword", "grpSSH"})
    findChild<QWidget *>(QLatin1String(name))->setVisible(!sqlite);
  for (const char *name : {"lblAuthentication", "cbbAuthentication"})
    findChild<QWidget *>(QLatin1String(name))->setVisible(sqlServer);
  btnBrowse->setVisible(sqlite);
  FindControl<QLabel>(this, QStringLiteral("lblDatabase"))
      ->setText(sqlite ? QStringLiteral("Database File") : QStringLiteral("Database"));
  TDBLogonOption &option = logon_->GetDBLogonOption();
  cbbDatabase->clear();
  // When entries exist, FillRecent loads the last entry into the controls. With no entries the
  // defaults are localhost, port 1433 and database "master" for SQL Server, or port 5432 and an
  // empty database otherwise.
  if (!FillRecent(option.GetEntryList(), option.GetLastEntry(QString()))) {
    edServer->setText(QStringLiteral("localhost"));
    edtPort->setValue(sqlServer ? 1433 : 5432);
    cbbDatabase->setCurrentText(sqlServer ? QStringLiteral("master") : QString());
    // Only the empty case needs this, because ShowOption already calls it after loading an entry.
    InitEnabledState();
  }
  // Resets the status label, also after a switch of database type.
  ShowNotConnected();
}

void TDBLogonForm::LoadEntry(const QString &entryName) {
  logon_->GetDBLogonOption().LoadFromRegistry(entryName);
  ShowOption();
}

void TDBLogonForm::ShowOption() {
  TDBLogonOption &option = logon_->GetDBLogonOption();
  edUsername->setText(option.Username);
  edPassword->setText(option.Password);
  chkSavePassword->setChecked(option.SavePassword);
  // The option's dynamic type decides which fields exist: server options have server, port and
  // database, and SQLite options have only a database file.
  if (auto *server = dynamic_cast<TServerDBLogonOption *>(&option)) {
    edServer->setText(server->Server);
    bool ok = false;
    const int port = server->Port.toInt(&ok);
    // The port is stored as text: "1433" gives 1433, while "", "abc" or "0" fall back to 1433 for
    // SQL Server or 5432 otherwise.
    edtPort->setValue(ok && port > 0 ? port : (IsSqlServer() ? 1433 : 5432));
    cbbDatabase->setCurrentText(server->Database);
  } else if (auto *sqlite = dynamic_cast<TSqliteDBLogonOption *>(&option)) {
    cbbDatabase->setCurrentText(sqlite->Database);
  }
  if (auto *msSql = dynamic_cast<TMsSqlDBLogonOption *>(&option))
    cbbAuthentication->setCurrentIndex(msSql->UsesServerAuthentication() ? 1 : 0);
  grpSSH->setChecked(option.UseSSH);
  edSSHHost->setText(option.SSHOptions.SSHHost);
  edtSSHPort->setValue(option.SSHOptions.SSHPort);
  edSSHUsername->setText(option.SSHOptions.SSHUserName);
  edSSHPassword->setText(option.SSHOptions.SSHPassword);
  chkSSHSavePassword->setChecked(option.SSHOptions.SSHSavePassword);
  InitEnabledState();
}

void TDBLogonForm::InitEnabledState() {
  // Windows authentication takes no user name or password.
  const bool credentials = !IsSqlServer() || cbbAuthentication->currentIndex() != 0;
  edUsername->setEnabled(credentials);
  edPassword->setEnabled(credentials);
  chkSavePassword->setEnabled(credentials);
}

bool TDBLogonForm::CheckInput() {
  // Text made only of spaces counts as empty. SQLite requires a database file; every other type
  // requires a server.
  if (IsSqlite() ? cbbDatabase->currentText().trimmed().isEmpty() : edServer->text().trimmed().isEmpty()) {
    ShowMessage(this,
                IsSqlite() ? QStringLiteral("Please input Database File.") : QStringLiteral("Please input Server."));
    (IsSqlite() ? static_cast<QWidget *>(cbbDatabase) : edServer)->setFocus();
    return false;
  }
  return true;
}

void TDBLogonForm::ReadOption() {
  TDBLogonOption &option = logon_->GetDBLogonOption();
  option.Username = edUsername->text().trimmed();
  option.Password = edPassword->text().trimmed();
  option.SavePassword = chkSavePassword->isChecked();
  if (auto *server = dynamic_cast<TServerDBLogonOption *>(&option)) {
    server->Server = edServer->text().trimmed();
    // The spin-box value is written back as text, matching how ShowOption parses it.
    server->Port = QString::number(edtPort->value());
    server->Database = cbbDatabase->currentText().trimmed();
  } else if (auto *sqlite = dynamic_cast<TSqliteDBLogonOption *>(&option)) {
    sqlite->Database = cbbDatabase->currentText().trimmed();
  }
  if (auto *msSql = dynamic_cast<TMsSqlDBLogonOption *>(&option))
    msSql->Authentication = cbbAuthentication->currentText();
  // SSH is forced off for SQLite even when the hidden group box is still checked from an earlier
  // type.
  option.UseSSH = !IsSqlite() && grpSSH->isChecked();
  option.SSHOptions.SSHHost = edSSHHost->text().trimmed();
  option.SSHOptions.SSHPort = edtSSHPort->value();
  option.SSHOptions.SSHUserName = edSSHUsername->text().trimmed();
  option.SSHOptions.SSHPassword = edSSHPassword->text();
  option.SSHOptions.SSHSavePassword = chkSSHSavePassword->isChecked();
}

// Runs on the GUI thread: it closes any open connection and applies the options to it. The
// returned closure captures the logon by reference, which is why SwitchTo refuses to switch while
// the form is busy.
std::function<void()> TDBLogonForm::ConnectWork() {
  TDBLogon &logon = *logon_;
  logon.CloseLogon();
  logon.GetDBLogonOption().ApplyToConnections(logon.GetConnection(), logon.GetSSHConnection());
  const bool viaSsh = logon.GetDBLogonOption().UseSSH;
  return [&logon, viaSsh] {
    // The SSH hop must be open before the database connect, which goes through it.
    if (viaSsh)
      logon.OpenSshHop();
    logon.GetConnection().Connect();
    logon.GetDBLogonOption().AfterConnect(logon.GetConnection());
  };
}

void TDBLogonForm::AfterConnect() {
  TDBLogonOption &option = logon_->GetDBLogonOption();
  // The connection name serves as the entry key; the entry is stored and marked as last used with
  // an empty role.
  const QString name = logon_->GetConnectionName();
  option.SaveToRegistry(name);
  option.SetLastEntry(name, QString());
  TLog::Global().Debug(option.Describe());
}

std::function<QStringList()> TDBLogonForm::DatabaseListWork() {
  // An empty function tells DropDownDatabases that this type has no list to fetch.
  if (IsSqlite())
    return {};
  TDBLogon &logon = *logon_;
  // This reuses the logon's own connection, so an existing connection is closed here.
  logon.CloseLogon();
  logon.GetDBLogonOption().ApplyToConnections(logon.GetConnection(), logon.GetSSHConnection());
  // The server's own database: every user may connect there to list the others.
  logon.GetConnection().Database = IsSqlServer() ? QStringLiteral("master") : QStringLiteral("postgres");
  const bool viaSsh = logon.GetDBLogonOption().UseSSH;
  return [&logon, viaSsh] {
    if (viaSsh)
      logon.OpenSshHop();
    TUniConnection &connection = logon.GetConnection();
    connection.Connect();
    QStringList names;
    try {
      // Only a TUniDBDictionary yields names; any other dictionary leaves the list empty.
      std::unique_ptr<TDBDictionary> dictionary = TDBObjectFactory::CreateDBDictionary(connection);
      if (auto *uni = dynamic_cast<TUniDBDictionary *>(dictionary.get()))
        names = uni->GetDatabases();
    } catch (...) {
      // The connection is closed before the exception is rethrown, so a failed listing never
      // leaves it open.
      logon.CloseLogon();
      throw;
    }
    // The logon ends up disconnected after a listing, so IsConnected is false afterwards.
    logon.CloseLogon();
    return names;
  };
}

} // namespace quorvane
