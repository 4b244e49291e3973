#include "model/SiteDomains.h"

namespace model {
namespace {
SiteDomains& storage() {
  static SiteDomains domains;
  return domains;
}
}  // namespace

const SiteDomains& SiteDomains::current() { return storage(); }

void SiteDomains::setCurrent(const SiteDomains& domains) { storage() = domains; }

bool SiteDomains::isFileHostDownloadPage(const QString& url) const {
  return url.contains(fileHostPrimary + QStringLiteral("/download/")) ||
         url.contains(fileHostSecondary + QStringLiteral("/download/"));
}

bool SiteDomains::isVideoPage(const QString& url) const {
  return url.contains(videoSite + videoWatchPath) || url.contains(videoShortLinks + QStringLiteral("/"));
}

bool SiteDomains::mentionsVideoSite(const QString& text) const {
  return (!videoSite.isEmpty() && text.contains(videoSite)) || (!videoShortLinks.isEmpty() && text.contains(videoShortLinks));
}

}  // namespace model
