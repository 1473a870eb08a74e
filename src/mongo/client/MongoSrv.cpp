#include "mongo/client/MongoSrv.h"

#include <QUrl>

#include <algorithm>
#include <arpa/nameser.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <random>
#include <resolv.h>

namespace quorvane {

namespace {

// The resolver's answer to one question: the records' data, or none.
// A name that does not exist has no records when missingNameIsEmpty, and
// raises otherwise.
std::vector<QByteArray> Query(const QString &name, int type, bool missingNameIsEmpty, std::vector<int> *offsets = nullptr,
                              QByteArray *message = nullptr) {
  std::vector<QByteArray> records;
  unsigned char answer[NS_PACKETSZ * 16];
  const int length = res_query(QUrl::toAce(name).constData(), ns_c_in, type, answer, sizeof answer);
  if (length <= 0) {
    // The name exists without a record of the type: no records. Anything
    // else is a failure with its reason.
    switch (h_errno) {
    case NO_DATA:
      return records;
    case HOST_NOT_FOUND:
      if (missingNameIsEmpty)
        return records;
      throw EDnsError(QStringLiteral("the name %1 does not exist").arg(name));
    case TRY_AGAIN:
      throw EDnsError(QStringLiteral("the DNS server failed or did not answer for %1 (try again later)").arg(name));
    case NO_RECOVERY:
      throw EDnsError(QStringLiteral("the DNS server refused the question for %1").arg(name));
    default:
      throw EDnsError(QStringLiteral("no DNS server could be asked about %1 (%2)")
                          .arg(name, QString::fromLocal8Bit(std::strerror(errno))));
    }
  }
  ns_msg handle;
  if (ns_initparse(answer, length, &handle) != 0)
    return records;
  if (message)
    *message = QByteArray(reinterpret_cast<const char *>(answer), length);
  for (int i = 0; i < ns_msg_count(handle, ns_s_an); ++i) {
    ns_rr rr;
    if (ns_parserr(&handle, ns_s_an, i, &rr) != 0 || ns_rr_type(rr) != type)
      continue;
    records.emplace_back(reinterpret_cast<const char *>(ns_rr_rdata(rr)), ns_rr_rdlen(rr));
    if (offsets)
      offsets->push_back(static_cast<int>(ns_rr_rdata(rr) - answer));
  }
  return records;
}

class TSystemDnsResolver : public TDnsResolver {
public:
  std::vector<TSrvRecord> LookupSrv(const QString &name) override {
    std::vector<TSrvRecord> found;
    std::vector<int> offsets;
    QByteArray message;
    const std::vector<QByteArray> records = Query(name, ns_t_srv, false, &offsets, &message);
    const auto *start = reinterpret_cast<const unsigned char *>(message.constData());
    for (size_t i = 0; i < records.size(); ++i) {
      if (records[i].size() < 7)
        continue;
      const auto *data = reinterpret_cast<const unsigned char *>(records[i].constData());
      char target[NS_MAXDNAME];
      // Priority and weight come first; the target may be compressed
      // against the whole message.
      if (dn_expand(start, start + message.size(), start + offsets[i] + 6, target, sizeof target) < 0)
        continue;
      found.push_back({QUrl::fromAce(QByteArray(target)), (data[4] << 8) | data[5]});
    }
    return found;
  }
  QStringList LookupTxt(const QString &name) override {
    QStringList found;
    // A host without a TXT record of its own may not exist as a name at all.
    for (const QByteArray &record : Query(name, ns_t_txt, true)) {
      QByteArray text;
      for (qsizetype at = 0; at < record.size();) {
        const int n = static_cast<unsigned char>(record[at]);
        text += record.mid(at + 1, n);
        at += 1 + n;
      }
      found << QString::fromUtf8(text);
    }
    return found;
  }
};

TDnsResolver *current = nullptr;

// A name's labels, lower case, without a trailing dot.
QStringList Labels(QString name) {
  if (name.endsWith(QLatin1Char('.')))
    name.chop(1);
  return name.toLower().split(QLatin1Char('.'));
}

// A target must lie in the host's domain: below the host's parent (the
// host itself when it has fewer than three labels) and not the host.
void CheckTarget(const QString &host, const QString &target) {
  const QStringList hostLabels = Labels(host);
  const QStringList domain = hostLabels.size() >= 3 ? hostLabels.mid(1) : hostLabels;
  const QStringList targetLabels = Labels(target);
  const bool below = targetLabels.size() > domain.size() &&
                     targetLabels.mid(targetLabels.size() - domain.size()) == domain && targetLabels != hostLabels;
  if (!below)
    throw EMongoUriError(QStringLiteral("The SRV record of %1 names %2, which is not in the domain %3")
                             .arg(host, target, domain.join(QLatin1Char('.'))));
}

} // namespace

TDnsResolver &DnsResolver() {
  static TSystemDnsResolver system;
  return current != nullptr ? *current : system;
}

void SetDnsResolver(TDnsResolver *resolver) { current = resolver; }

TSrvResolution ResolveSrv(const TMongoUri &uri, TDnsResolver &resolver) {
  TSrvResolution result;
  result.Uri = uri;
  const QString host = uri.Hosts.front().host;
  const QString service = uri.HasOption(QStringLiteral("srvservicename"))
                              ? uri.Option(QStringLiteral("srvservicename")).toString()
                              : QStringLiteral("mongodb");
  const QString name = QStringLiteral("_%1._tcp.%2").arg(service, host);
  std::vector<TSrvRecord> records;
  try {
    records = resolver.LookupSrv(name);
  } catch (const EDnsError &e) {
    throw EMongoUriError(QStringLiteral("The SRV record %1 could not be looked up: %2").arg(name, e.Message()));
  }
  if (records.empty())
    throw EMongoUriError(QStringLiteral("DNS has no SRV record %1").arg(name));
  for (const TSrvRecord &record : records) {
    CheckTarget(host, record.target);
    QString target = record.target.toLower();
    if (target.endsWith(QLatin1Char('.')))
      target.chop(1);
    result.Seeds.emplace_back(target, record.port);
  }

  // The record may hold authSource: a look-up that failed is not taken for
  // a record that is not there.
  QStringList texts;
  try {
    texts = resolver.LookupTxt(host);
  } catch (const EDnsError &e) {
    throw EMongoUriError(QStringLiteral("The TXT record of %1 could not be looked up: %2").arg(host, e.Message()));
  }
  if (texts.size() > 1)
    throw EMongoUriError(
        QStringLiteral("DNS has %1 TXT records for %2; a mongodb+srv host may have one").arg(texts.size()).arg(host));
  TMongoUri fromTxt;
  if (!texts.isEmpty()) {
    for (const QString &pair : texts.front().split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
      const qsizetype eq = pair.indexOf(QLatin1Char('='));
      const QString key = pair.left(eq).toLower();
      if (eq <= 0 || !QStringList({"authsource", "replicaset", "loadbalanced"}).contains(key))
        throw EMongoUriError(QStringLiteral("The TXT record of %1 holds \"%2\": it may give only authSource, "
                                            "replicaSet and loadBalanced")
                                 .arg(host, pair));
      TakeUriOption(QUrl::fromPercentEncoding(pair.left(eq).toUtf8()),
                    QUrl::fromPercentEncoding(pair.mid(eq + 1).toUtf8()), fromTxt);
    }
  }
  // The string's own options win over the record's.
  for (auto it = fromTxt.Options.cbegin(); it != fromTxt.Options.cend(); ++it)
    if (!result.Uri.Options.contains(it.key()))
      result.Uri.Options.insert(it.key(), it.value());
  result.Uri.Warnings << fromTxt.Warnings;
  if (!result.Uri.HasOption(QStringLiteral("tls")) && !result.Uri.HasOption(QStringLiteral("ssl")))
    result.Uri.Options.insert(QStringLiteral("tls"), true);
  CheckSrvMaxHosts(result.Uri);
  // At most srvMaxHosts of them, chosen at random.
  const int most = result.Uri.Option(QStringLiteral("srvmaxhosts")).toInt();
  if (most > 0 && static_cast<int>(result.Seeds.size()) > most) {
    std::shuffle(result.Seeds.begin(), result.Seeds.end(), std::mt19937(std::random_device()()));
    result.Seeds.resize(static_cast<size_t>(most));
  }
  return result;
}

} // namespace quorvane
