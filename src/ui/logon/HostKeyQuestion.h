#pragma once

#include "platform/SshTunnel.h"

namespace quorvane {

// Asks the user in a message box whether to trust an SSH server's key.
bool AskAboutHostKey(const TSshHostKey &key);
// Makes SSH logons in this process ask the user instead of failing.
void InstallHostKeyQuestion();

} // namespace quorvane
