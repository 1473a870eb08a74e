#pragma once

#include "mongo/client/MongoUri.h"

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace quorvane {

// A service record: the host that offers the service and its port.
struct TSrvRecord {
  QString target;
  int port = 0;
};

// A DNS question that got no answer (the name does not exist, the server
// failed or did not answer); the message says which.
class EDnsError : public Exception {
public:
  using Exception::Exception;
};

// DNS look-ups for mongodb+srv; the system's resolver unless a test puts
// its own answers in place.
class TDnsResolver {
public:
  virtual ~TDnsResolver() = default;
  // The SRV records of the name; empty when the name has none. Raises
  // EDnsError when the name does not exist or the question failed.
  virtual std::vector<TSrvRecord> LookupSrv(const QString &name) = 0;
  // The TXT records of the name, each with its strings joined; empty when
  // there are none. Raises EDnsError as LookupSrv does.
  virtual QStringList LookupTxt(const QString &name) = 0;
};

// The resolver in use (the system's by default); a test may put its own in
// place and must put nullptr back, which restores the system's.
TDnsResolver &DnsResolver();
void SetDnsResolver(TDnsResolver *resolver);

// What a mongodb+srv string stands for, found the way MongoDB's drivers
// find it: the seed list from the SRV records of
// "_mongodb._tcp." + the host (each target in the host's domain), the
// options of its TXT record (authSource, replicaSet and loadBalanced only;
// the string's own win), and TLS unless the string or the record turns it
// off. Raises EMongoUriError with the reason.
struct TSrvResolution {
  std::vector<std::pair<QString, int>> Seeds;
  TMongoUri Uri; // the string's, with the record's options and tls added
};
TSrvResolution ResolveSrv(const TMongoUri &uri, TDnsResolver &resolver);

} // namespace quorvane
