/*
 * Shows an SSH server's host key question in a message box and registers that question with
 * TSSHConnection, so the connection code asks the user through this dialog.
 */
#include "ui/HostKeyQuestion.h"

#include "app/SSHConnection.h"

#include <QApplication>
#include <QMessageBox>

namespace quorvane {

bool AskAboutHostKey(const TSshHostKey &key) {
  QString text = TSSHConnection::HostKeyQuestionText(key);
  // A key that differs from the stored one gets a warning put before the question text.
  if (key.changed)
    text.prepend(QStringLiteral("WARNING: the server's key is not the one stored for it before. Someone may be "
                                "between you and the server.\r\n\r\n"));
  // Cancel is the default button, so pressing Enter rejects the key; only Ok accepts it.
  return QMessageBox::question(QApplication::activeWindow(), QStringLiteral("Quorvane"), text,
                               QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel) == QMessageBox::Ok;
}

void InstallHostKeyQuestion() { TSSHConnection::SetHostKeyQuestion(AskAboutHostKey); }

} // namespace quorvane
