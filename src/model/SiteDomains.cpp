/*
 * Keeps one SiteDomains record for the whole process, replaced whole by setCurrent and read by
 * reference through current(). Host tests compare the parsed host with hostIsOrIsUnder. The video
 * tests search the raw text.
 */
#include "model/SiteDomains.h"

#include "model/URLParts.h"

namespace model {
namespace {
SiteDomains& storage() {
  // Built from the member defaults on first use.
  static SiteDomains domains;
  return domains;
}
}  // namespace

const SiteDomains& SiteDomains::current() { return storage(); }

// Assigns into the same object, so references from current() see the new names.
void SiteDomains::setCurrent(const SiteDomains& domains) { storage() = domains; }

bool SiteDomains::isFileHost(const QUrl& url) const {
  return hostIsOrIsUnder(url.host(), fileHostPrimary) || hostIsOrIsUnder(url.host(), fileHostSecondary);
}

bool SiteDomains::isFileServer(const QUrl& url) const {
  // Names under both domains count as pages of the first, not as file servers.
  return hostIsOrIsUnder(url.host(), fileHostSecondary) && !hostIsOrIsUnder(url.host(), fileHostPrimary);
}

bool SiteDomains::isFileHostDownloadPage(const QUrl& url) const {
  // The path is compared in its encoded form and must start with the whole "/download/" folder.
  return isWebURL(url) && url.path(QUrl::FullyEncoded).startsWith(QLatin1String("/download/")) && isFileHost(url);
}

bool SiteDomains::isFileHostDownloadPage(const QString& text) const {
  return isFileHostDownloadPage(QUrl(text, QUrl::StrictMode));
}

bool SiteDomains::isProjectHost(const QUrl& url) const { return hostIsOrIsUnder(url.host(), projectHost); }

bool SiteDomains::isVideoPage(const QString& url) const {
  return url.contains(videoSite + videoWatchPath) || url.contains(videoShortLinks + QStringLiteral("/"));
}

bool SiteDomains::mentionsVideoSite(const QString& text) const {
  // The emptiness checks stop a blanked name from matching every text.
  return (!videoSite.isEmpty() && text.contains(videoSite)) || (!videoShortLinks.isEmpty() && text.contains(videoShortLinks));
}

}  // namespace model
