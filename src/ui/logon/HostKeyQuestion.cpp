/*
 * Routes SSH host-key checks to the user. InstallHostKeyQuestion registers AskAboutHostKey with
 * TSSHConnection, which shows the key text in a message box and puts a warning in front when the
 * stored key has changed.
 */
#include "ui/logon/HostKeyQuestion.h"

#include "app/SSHConnection.h"
#include "ui/widgets/BackgroundTask.h"

#include <QApplication>
#include <QMessageBox>

namespace quorvane {

bool AskAboutHostKey(const TSshHostKey &key) {
  QString text = TSSHConnection::HostKeyQuestionText(key);
  if (key.changed)
    text.prepend(QStringLiteral("WARNING: the server's key is not the one stored for it before. Someone may be "
                                "between you and the server.\r\n\r\n"));
  // Logons run off the GUI thread; the question is put on it.
  bool trusted = false;
  RunOnGuiThread([&] {
    // Cancel is the default button, so pressing Enter refuses the key; only Ok counts as trust.
    trusted = QMessageBox::question(QApplication::activeWindow(), QStringLiteral("Quorvane"), text,
                                    QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel) == QMessageBox::Ok;
  });
  return trusted;
}

void InstallHostKeyQuestion() { TSSHConnection::SetHostKeyQuestion(AskAboutHostKey); }

} // namespace quorvane
