/*
 * Implements the MongoDB source logon page. It keeps a reference to the TMongoLogon and a role_
 * under which the last entry used is remembered. Stored entries reach the controls through
 * FillRecent, LoadEntry and ShowOption. ReadOption copies the controls back and lets TakeUri
 * rework the connection string. ConnectWork applies the options on the GUI thread, and its closure
 * connects and pings on the worker; DatabaseListWork lists databases over a separate connection.
 */
#include "ui/logon/MongoLogonForm.h"

#include "mongo/source/MongoConnection.h"
#include "mongo/source/MongoDictionary.h"
#include "mongo/source/MongoLogon.h"
#include "mongo/source/MongoLogonOption.h"
#include "ui/dialogs/Dialogs.h"
#include "ui/widgets/UiPackage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>

#include <memory>

#include "ui_MongoLogonForm.h"

namespace quorvane {

namespace {

// The text of "operation completed successfully" a failed connect may carry
// on some systems: not a failure.
bool IsSuccessText(const QString &message) {
  // The text may appear anywhere in the message.
  return message.contains(QStringLiteral("The operation completed successfully"));
}

} // namespace

TMongoLogonForm::TMongoLogonForm(TMongoLogon &logon, const QString &role, QWidget *parent)
    : TLogonFormBase(parent), logon_(logon), role_(role) {
  Ui::TMongoLogonForm().setupUi(this);
  BindControls();
  edServer = FindControl<QLineEdit>(this, QStringLiteral("edServer"));
  edtPort = FindControl<QSpinBox>(this, QStringLiteral("edtPort"));
  edUsername = FindControl<QLineEdit>(this, QStringLiteral("edUsername"));
  edPassword = FindControl<QLineEdit>(this, QStringLiteral("edPassword"));
  edUri = FindControl<QLineEdit>(this, QStringLiteral("edUri"));
  chkSavePassword = FindControl<QCheckBox>(this, QStringLiteral("chkSavePassword"));
  SetFormUseMode(TFormUseMode::fumMultiLogon);
  InitControls();
}

TMongoLogonForm::~TMongoLogonForm() = default;

// The connection counts as made when it has a wire and the form is not busy.
bool TMongoLogonForm::IsConnected() const { return !Busy() && logon_.GetConnection().HasWire(); }

void TMongoLogonForm::Disconnect() { logon_.CloseLogon(); }

void TMongoLogonForm::InitControls() {
  TMongoLogonOption &option = logon_.GetMongoLogonOption();
  // The last entry is looked up per role_. With no entries only the server field is set to
  // localhost.
  if (!FillRecent(option.GetEntryList(), option.GetLastEntry(role_)))
    edServer->setText(QStringLiteral("localhost"));
}

void TMongoLogonForm::LoadEntry(const QString &entryName) {
  logon_.GetMongoLogonOption().LoadFromRegistry(entryName);
  ShowOption();
}

void TMongoLogonForm::ShowOption() {
  const TMongoLogonOption &option = logon_.GetMongoLogonOption();
  edUsername->setText(option.Username);
  edPassword->setText(option.Password);
  chkSavePassword->setChecked(option.SavePassword);
  edServer->setText(option.Host);
  edtPort->setValue(option.Port);
  cbbDatabase->setCurrentText(option.Database);
  edUri->setText(option.Uri);
}

bool TMongoLogonForm::CheckInput() {
  // Either a server or a connection string is enough.
  if (edServer->text().trimmed().isEmpty() && edUri->text().trimmed().isEmpty()) {
    ShowMessage(this, QStringLiteral("Please input Server."));
    edServer->setFocus();
    return false;
  }
  return true;
}

void TMongoLogonForm::ReadOption() {
  TMongoLogonOption &option = logon_.GetMongoLogonOption();
  option.Username = edUsername->text().trimmed();
  option.Password = edPassword->text().trimmed();
  option.SavePassword = chkSavePassword->isChecked();
  option.Host = edServer->text().trimmed();
  option.Port = edtPort->value();
  option.Database = cbbDatabase->currentText().trimmed();
  // A password typed into the string becomes the logon's password: the
  // field then shows the string without it.
  option.TakeUri(edUri->text().trimmed());
  // The trimmed input is compared with the URI after TakeUri; when they differ, the three fields
  // are refreshed from the option.
  if (edUri->text().trimmed() != option.Uri) {
    edUri->setText(option.Uri);
    edUsername->setText(option.Username);
    edPassword->setText(option.Password);
  }
}

std::function<void()> TMongoLogonForm::ConnectWork() {
  TMongoConnection &connection = logon_.GetConnection();
  // The options are applied on the GUI thread, and the closure keeps a reference to the logon's
  // connection for the worker.
  logon_.GetMongoLogonOption().ApplyToConnection(connection);
  return [&connection] {
    try {
      connection.Connect();
    } catch (const std::exception &e) {
      // Only an error carrying the success text is swallowed; the ping below still decides whether
      // the server answers.
      if (!IsSuccessText(QString::fromUtf8(e.what())))
        throw;
    }
    // A connect that returns without error is still checked: a silent server gives "The server at
    // localhost:27017 does not answer."
    if (!connection.Ping())
      throw Exception(QStringLiteral("The server at ") + connection.Host + QLatin1Char(':') +
                      QString::number(connection.Port) + QStringLiteral(" does not answer."));
  };
}

void TMongoLogonForm::AfterConnect() {
  // The name comes from the connection; the entry is saved and marked as last used for this role.
  const QString name = TMongoLogonOption::GetConnectionName(logon_.GetConnection());
  TMongoLogonOption &option = logon_.GetMongoLogonOption();
  option.SaveToRegistry(name);
  option.SetLastEntry(name, role_);
}

std::function<QStringList()> TMongoLogonForm::DatabaseListWork() {
  // A connection of its own, so that listing never closes the logon's.
  auto connection = std::make_shared<TMongoConnection>();
  logon_.GetMongoLogonOption().ApplyToConnection(*connection);
  // The list comes from "admin"; the user logs in where it is defined (the
  // database typed, else "admin").
  if (connection->AuthSource.isEmpty())
    connection->AuthSource = connection->Database.isEmpty() ? QStringLiteral("admin") : connection->Database;
  connection->Database = QStringLiteral("admin");
  // The shared pointer, captured by value, keeps the connection alive until the worker finishes.
  return [connection] {
    connection->Connect();
    const QStringList names = ListDatabaseNames(connection->Wire());
    // Only this separate connection is closed; the logon's own connection stays as it was.
    connection->Close();
    return names;
  };
}

} // namespace quorvane
