/*
 * Classifies URLs as web links and by which configured site hosts them, matching a host by its
 * exact name or as a subdomain.
 */
#include "sources/WebLinks.h"

namespace sources {

bool isWebUrl(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
         !url.host().isEmpty();
}

bool hostIsOrIsUnder(const QString& host, const QString& domain) {
  if (host.isEmpty() || domain.isEmpty()) return false;
  // The leading dot keeps "cdn.example.org" under "example.org" but not "myexample.org".
  return host.compare(domain, Qt::CaseInsensitive) == 0 ||
         host.endsWith(QLatin1Char('.') + domain, Qt::CaseInsensitive);
}

bool isProjectHostUrl(const QUrl& url, const model::SiteDomains& sites) {
  return hostIsOrIsUnder(url.host(), sites.projectHost);
}

bool isFileHostUrl(const QUrl& url, const model::SiteDomains& sites) {
  return hostIsOrIsUnder(url.host(), sites.fileHostPrimary) || hostIsOrIsUnder(url.host(), sites.fileHostSecondary);
}

bool isFileServerUrl(const QUrl& url, const model::SiteDomains& sites) {
  // A host under both domains counts as a file host but never as a file server.
  return hostIsOrIsUnder(url.host(), sites.fileHostSecondary) && !hostIsOrIsUnder(url.host(), sites.fileHostPrimary);
}

}  // namespace sources
