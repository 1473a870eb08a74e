/*
 * Opens an SSH session with libssh, checks the server key against a given known_hosts file,
 * optionally asks the caller to accept an unknown or changed key, and then authenticates by
 * password or by key. StartForwarding binds a loopback listener and starts a thread that runs
 * Pump. Pump accepts local clients, opens a forwarding channel to the destination for each one,
 * and copies bytes both ways within one poll loop. Close sets stop_, wakes the thread through a
 * pipe, joins it and frees the Session, which owns the libssh handle and all the descriptors.
 */
#include "platform/SshTunnel.h"

#include "platform/Exception.h"
#include "platform/FileStamp.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <libssh/libssh.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace quorvane {

namespace {

QString LibraryError(ssh_session session) { return QString::fromUtf8(ssh_get_error(session)); }

// Bits of the server key: the modulus length for RSA, the curve for the others.
int KeyBits(ssh_key key) {
  switch (ssh_key_type(key)) {
  case SSH_KEYTYPE_ED25519:
  case SSH_KEYTYPE_ECDSA_P256:
    return 256;
  case SSH_KEYTYPE_ECDSA_P384:
    return 384;
  case SSH_KEYTYPE_ECDSA_P521:
    return 521;
  case SSH_KEYTYPE_RSA: {
    char *base64 = nullptr;
    if (ssh_pki_export_pubkey_base64(key, &base64) != SSH_OK)
      return 0;
    const QByteArray blob = QByteArray::fromBase64(base64);
    ssh_string_free_char(base64);
    // string "ssh-rsa", mpint e, mpint n
    int pos = 0;
    int bits = 0;
    // The RSA key blob is a sequence of fields, each preceded by a 4-byte big-endian length. Only
    // the third field, the modulus, is measured.
    for (int field = 0; field < 3 && pos + 4 <= blob.size(); ++field) {
      const auto *p = reinterpret_cast<const unsigned char *>(blob.constData() + pos);
      const int length = (p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
      if (field == 2 && length > 0 && pos + 4 + length <= blob.size()) {
        // Leading zero bytes are skipped, and then one bit is taken off for each leading zero bit
        // of the first nonzero byte. For example, a 257-byte modulus that starts 00 C5 gives 256 *
        // 8 = 2048 bits.
        int skip = 0;
        while (skip < length && p[4 + skip] == 0)
          ++skip;
        bits = (length - skip) * 8;
        if (skip < length)
          for (unsigned top = p[4 + skip]; top < 0x80; top <<= 1)
            --bits;
      }
      pos += 4 + length;
    }
    return bits;
  }
  default:
    return 0;
  }
}

class Socket {
public:
  explicit Socket(int fd = -1) : fd_(fd) {}
  ~Socket() { Reset(); }
  Socket(Socket &&other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Socket &operator=(Socket &&other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  void Reset() {
    if (fd_ >= 0)
      ::close(fd_);
    fd_ = -1;
  }
  int Fd() const { return fd_; }

private:
  int fd_;
};

Socket BindLoopback(int port) {
  Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (s.Fd() < 0)
    return s;
  const int on = 1;
  ::setsockopt(s.Fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK); // never every interface
  // On failure the socket is closed, and the returned Socket holds -1, which StartForwarding
  // checks.
  if (::bind(s.Fd(), reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
    s.Reset();
  return s;
}

// Whether a known_hosts host field ("name,[name]:port" or "|1|salt|hash")
// names the host pattern.
bool NamesHost(const QByteArray &field, const QByteArray &pattern) {
  // A hashed entry stores a base64 salt and a base64 HMAC-SHA1 of the host pattern under that
  // salt. The pattern is hashed the same way and the two results are compared.
  if (field.startsWith("|1|")) {
    const QList<QByteArray> parts = field.split('|');
    if (parts.size() != 4)
      return false;
    const QByteArray salt = QByteArray::fromBase64(parts[2]);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (HMAC(EVP_sha1(), salt.constData(), static_cast<int>(salt.size()),
             reinterpret_cast<const unsigned char *>(pattern.constData()), static_cast<size_t>(pattern.size()), digest,
             &length) == nullptr)
      return false;
    return QByteArray(reinterpret_cast<const char *>(digest), static_cast<int>(length)).toBase64() == parts[3];
  }
  // Plain fields are comma-separated names, each compared byte for byte with the pattern.
  return field.split(',').contains(pattern);
}

// Takes the lines of the host out of the known_hosts file, so that the key
// written next is the only one trusted for it.
void ForgetHost(ssh_session ssh, const QString &fileName) {
  char *entry = nullptr;
  if (ssh_session_export_known_hosts_entry(ssh, &entry) != SSH_OK)
    throw Exception(LibraryError(ssh));
  // The first space-separated field of the entry libssh would write is the host pattern, so
  // removal matches exactly what gets written afterwards.
  const QByteArray pattern = QByteArray(entry).split(' ').value(0);
  ssh_string_free_char(entry);
  QFile file(fileName);
  if (!file.exists())
    return;
  if (!file.open(QIODevice::ReadOnly))
    throw Exception(QStringLiteral("Can not read %1: %2").arg(fileName, file.errorString()));
  QByteArray kept;
  for (const QByteArray &line : file.readAll().split('\n')) {
    const QByteArray field = line.trimmed().split(' ').value(0);
    // Blank lines are dropped. Lines starting with "#" are kept even when they mention the host.
    if (line.trimmed().isEmpty() || (!line.startsWith('#') && NamesHost(field, pattern)))
      continue;
    kept += line + '\n';
  }
  file.close();
  ReplaceFile(fileName, kept, false);
}

} // namespace

// Everything one connection owns. The destructor disconnects and frees the libssh session, and
// then the Socket members close their descriptors.
struct TSshTunnel::Session {
  ssh_session ssh = nullptr;
  Socket listener;
  Socket wakeRead;
  Socket wakeWrite;
  QByteArray destinationHost;
  int destinationPort = 0;

  ~Session() {
    if (ssh != nullptr) {
      if (ssh_is_connected(ssh))
        ssh_disconnect(ssh);
      ssh_free(ssh);
    }
  }
};

TSshTunnel::TSshTunnel() = default;

TSshTunnel::~TSshTunnel() { Close(); }

bool TSshTunnel::IsConnected() const { return connected_; }

void TSshTunnel::Connect(const Settings &settings, const TSshHostKeyQuestion &ask) {
  // Any earlier session and its forwarding thread are stopped first, so one tunnel object holds at
  // most one session.
  Close();
  // The session stays in a local pointer until authentication succeeds, so a throw before that
  // point frees it and leaves the tunnel unconnected.
  auto session = std::make_unique<Session>();
  session->ssh = ssh_new();
  if (session->ssh == nullptr)
    throw Exception(QStringLiteral("SSH: out of memory"));
  ssh_session ssh = session->ssh;
  const QByteArray host = settings.host.toUtf8();
  const QByteArray user = settings.user.toUtf8();
  const QByteArray knownHosts = QFile::encodeName(settings.knownHostsFile);
  const unsigned port = static_cast<unsigned>(settings.port);
  const long timeout = settings.timeoutSeconds;
  const char *noGlobalFile = "/dev/null";
  ssh_options_set(ssh, SSH_OPTIONS_HOST, host.constData());
  ssh_options_set(ssh, SSH_OPTIONS_PORT, &port);
  if (!user.isEmpty())
    ssh_options_set(ssh, SSH_OPTIONS_USER, user.constData());
  ssh_options_set(ssh, SSH_OPTIONS_TIMEOUT, &timeout);
  ssh_options_set(ssh, SSH_OPTIONS_KNOWNHOSTS, knownHosts.constData());
  // Pointing the global known_hosts file at /dev/null leaves the given file as the only record of
  // known servers.
  ssh_options_set(ssh, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, noGlobalFile);
  if (!settings.identityFile.isEmpty()) {
    const QByteArray identity = QFile::encodeName(settings.identityFile);
    ssh_options_set(ssh, SSH_OPTIONS_ADD_IDENTITY, identity.constData());
  }
  if (ssh_connect(ssh) != SSH_OK)
    throw Exception(LibraryError(ssh));

  const ssh_known_hosts_e known = ssh_session_is_known_server(ssh);
  // Every state other than OK, including unknown, not found and error, leads to the question or
  // the refusal below.
  if (known != SSH_KNOWN_HOSTS_OK) {
    ssh_key key = nullptr;
    if (ssh_get_server_publickey(ssh, &key) != SSH_OK)
      throw Exception(LibraryError(ssh));
    TSshHostKey shown;
    shown.host = settings.host;
    shown.bits = KeyBits(key);
    // OTHER, a stored key of a different type for this host, is treated as a change, just like
    // CHANGED.
    shown.changed = known == SSH_KNOWN_HOSTS_CHANGED || known == SSH_KNOWN_HOSTS_OTHER;
    unsigned char *hash = nullptr;
    size_t hashLength = 0;
    if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &hashLength) == SSH_OK) {
      char *text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, hashLength);
      shown.fingerprint = QString::fromUtf8(text);
      ssh_string_free_char(text);
      ssh_clean_pubkey_hash(&hash);
    }
    ssh_key_free(key);
    // Without a callback there is no one to ask, so the connection is refused. The message
    // distinguishes a changed key from an unknown one.
    if (!ask) {
      throw Exception(
          shown.changed
              ? QStringLiteral("The key of SSH server %1 is not the one in %2 (fingerprint %3). It may have been "
                               "replaced, or someone may be in between; check with its administrator and update "
                               "that file.")
                    .arg(settings.host, settings.knownHostsFile, shown.fingerprint)
              : QStringLiteral("The authenticity of SSH server %1 can not be verified: its key (fingerprint %2) is "
                               "not in %3. Log on once from the windows to accept it, or add it to that file.")
                    .arg(settings.host, shown.fingerprint, settings.knownHostsFile));
    }
    if (!ask(shown))
      throw Exception(QStringLiteral("The SSH server's key was not accepted."));
    // For a changed key the old lines are removed first, so the accepted key is the only one
    // recorded for the host afterwards.
    if (shown.changed)
      ForgetHost(ssh, settings.knownHostsFile);
    if (ssh_session_update_known_hosts(ssh) != SSH_OK)
      throw Exception(LibraryError(ssh));
  }

  int auth;
  // A non-empty password selects password authentication; otherwise libssh tries public-key
  // authentication on its own.
  if (!settings.password.isEmpty())
    auth = ssh_userauth_password(ssh, nullptr, settings.password.toUtf8().constData());
  else
    auth = ssh_userauth_publickey_auto(ssh, nullptr, nullptr);
  if (auth != SSH_AUTH_SUCCESS)
    throw Exception(QStringLiteral("SSH authentication failed for %1 at %2: %3")
                        .arg(settings.user, settings.host, LibraryError(ssh)));
  session_ = std::move(session);
  connected_ = true;
}

bool TSshTunnel::StartForwarding(int localPort, const QString &destinationHost, int destinationPort) {
  if (!session_)
    throw Exception(QStringLiteral("SSH: not connected"));
  // A session runs at most one forwarding thread.
  if (pump_.joinable())
    throw Exception(QStringLiteral("SSH: the tunnel is already forwarding"));
  session_->listener = BindLoopback(localPort);
  // A port that cannot be bound or listened on returns false rather than throwing, after the
  // listener is closed again. A failing pipe, by contrast, throws.
  if (session_->listener.Fd() < 0 || ::listen(session_->listener.Fd(), 16) != 0) {
    session_->listener.Reset();
    return false;
  }
  int pipeFds[2];
  // Pump's poll watches the read end of the pipe. Close writes one byte to it, so the thread wakes
  // at once instead of at the next 200 ms timeout.
  if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
    throw Exception(QStringLiteral("SSH: %1").arg(QString::fromLocal8Bit(strerror(errno))));
  session_->wakeRead = Socket(pipeFds[0]);
  session_->wakeWrite = Socket(pipeFds[1]);
  session_->destinationHost = destinationHost.toUtf8();
  session_->destinationPort = destinationPort;
  stop_ = false;
  // The thread uses session_ and stop_, so session_ must not be replaced or freed until Close has
  // joined the thread.
  pump_ = std::thread([this] { Pump(); });
  return true;
}

void TSshTunnel::Close() {
  if (pump_.joinable()) {
    // stop_ is set before the wake byte is written, so the thread sees it as soon as poll returns.
    stop_ = true;
    const char wake = 1;
    [[maybe_unused]] const auto written = ::write(session_->wakeWrite.Fd(), &wake, 1);
    pump_.join();
  }
  connected_ = false;
  // The session is freed only after the join, because Pump uses its handles until it returns.
  session_.reset();
}

void TSshTunnel::Pump() {
  struct Link {
    Socket client;
    ssh_channel channel;
  };
  std::vector<Link> links;
  // Sends EOF, closes and frees the channel; erasing the Link closes the client socket. Callers
  // pass i--, so the loop's ++i lands on the link that moved into slot i. For i = 0, the index
  // wraps and then returns to 0.
  const auto drop = [&](size_t i) {
    ssh_channel_send_eof(links[i].channel);
    ssh_channel_close(links[i].channel);
    ssh_channel_free(links[i].channel);
    links.erase(links.begin() + static_cast<std::ptrdiff_t>(i));
  };
  ssh_session ssh = session_->ssh;
  char buffer[16384];
  // The session's own input (channel data, window changes, keep-alives) is
  // read through libssh's event loop whenever its socket has some; left
  // unread it would keep poll returning at once.
  ssh_event event = ssh_event_new();
  // Without an event loop for the session, the thread ends at once and the tunnel reports itself
  // disconnected.
  if (event == nullptr || ssh_event_add_session(event, ssh) != SSH_OK) {
    if (event != nullptr)
      ssh_event_free(event);
    connected_ = false;
    return;
  }

  while (!stop_) {
    // Data already read into a channel is sent on without waiting.
    bool pending = false;
    for (const Link &link : links)
      pending = pending || ssh_channel_poll(link.channel, 0) > 0;
    std::vector<pollfd> fds;
    // Slots 0 to 2 hold the listener, the wake pipe and the session socket, followed by one slot
    // per link in links order.
    fds.push_back({session_->listener.Fd(), POLLIN, 0});
    fds.push_back({session_->wakeRead.Fd(), POLLIN, 0});
    fds.push_back({ssh_get_fd(ssh), POLLIN, 0});
    for (const Link &link : links)
      fds.push_back({link.client.Fd(), POLLIN, 0});
    ::poll(fds.data(), fds.size(), pending ? 0 : 200);
    if (stop_ || !ssh_is_connected(ssh))
      break;
    // A timeout of 0 processes the session input that poll reported without blocking, and an error
    // there ends the loop.
    if ((fds[2].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && ssh_event_dopoll(event, 0) == SSH_ERROR)
      break;

    if ((fds[0].revents & POLLIN) != 0) {
      sockaddr_in peer{};
      socklen_t peerLength = sizeof peer;
      Socket client(::accept4(session_->listener.Fd(), reinterpret_cast<sockaddr *>(&peer), &peerLength, SOCK_CLOEXEC));
      if (client.Fd() >= 0) {
        ssh_channel channel = ssh_channel_new(ssh);
        if (channel != nullptr &&
            ssh_channel_open_forward(channel, session_->destinationHost.constData(), session_->destinationPort,
                                     "127.0.0.1", ntohs(peer.sin_port)) == SSH_OK) {
          links.push_back({std::move(client), channel});
        } else if (channel != nullptr) {
          ssh_channel_free(channel); // the client sees its connection closed
        }
      }
    }
    // Client to server.
    for (size_t i = 0; i < links.size(); ++i) {
      const pollfd &fd = fds[3 + i];
      // After a drop moves later links down, slot 3 + i may hold the dropped client's descriptor.
      // The fd comparison then skips that link for this round instead of reading it on another
      // socket's events.
      if (fd.fd != links[i].client.Fd() || (fd.revents & (POLLIN | POLLHUP | POLLERR)) == 0)
        continue;
      // MSG_DONTWAIT keeps one client from stalling the loop. A read of 0 means the client closed,
      // and any error other than EAGAIN drops the link.
      const ssize_t n = ::recv(links[i].client.Fd(), buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) {
        if (ssh_channel_write(links[i].channel, buffer, static_cast<uint32_t>(n)) == SSH_ERROR)
          drop(i--);
      } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
        drop(i--);
      }
    }
    // Server to client.
    for (size_t i = 0; i < links.size(); ++i) {
      // Reads what the channel holds without blocking. A result of 0 without EOF simply means no
      // data yet.
      const int n = ssh_channel_read_nonblocking(links[i].channel, buffer, sizeof buffer, 0);
      if (n > 0) {
        ssize_t sent = 0;
        while (sent < n) {
          // Client sockets are blocking, so send can wait until the client takes the data, and a
          // short or failed send drops the link. MSG_NOSIGNAL turns a closed client into an error
          // instead of SIGPIPE.
          const ssize_t m = ::send(links[i].client.Fd(), buffer + sent, static_cast<size_t>(n - sent), MSG_NOSIGNAL);
          if (m <= 0)
            break;
          sent += m;
        }
        if (sent < n)
          drop(i--);
      } else if (n == SSH_ERROR || (n == 0 && ssh_channel_is_eof(links[i].channel))) {
        drop(i--);
      }
    }
  }
  // Remaining links are dropped from the back, so each erase moves nothing.
  while (!links.empty())
    drop(links.size() - 1);
  ssh_event_remove_session(event, ssh);
  ssh_event_free(event);
  // connected_ records whether the SSH session survived, so IsConnected reports a lost connection
  // once the thread has ended.
  connected_ = ssh_is_connected(ssh) != 0;
}

} // namespace quorvane
