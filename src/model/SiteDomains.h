#pragma once

#include <QString>

namespace model {

// The web sites the program recognises by name: the file host whose download pages are followed
// to the real file, the video site whose pages go to the conversion service, and the
// project-hosting site. One record for the whole program; tests point it at loopback servers.
struct SiteDomains {
  QString fileHostPrimary = QStringLiteral("akirabox.com");
  QString fileHostSecondary = QStringLiteral("akirabox.to");
  QString videoSite = QStringLiteral("youtube.com");
  QString videoWatchPath = QStringLiteral("/watch");
  QString videoShortLinks = QStringLiteral("youtu.be");
  QString projectHost = QStringLiteral("sourceforge.net");
  QString projectMirror = QStringLiteral("downloads.sourceforge.net");

  static const SiteDomains& current();
  static void setCurrent(const SiteDomains& domains);

  // A file host's download page: one of its two names directly followed by "/download/".
  bool isFileHostDownloadPage(const QString& url) const;
  // A video-site page: the site followed by its watch path, or the short-link name followed by "/".
  bool isVideoPage(const QString& url) const;
  // Any text that names the video site or its short-link name (exact letters, anywhere).
  bool mentionsVideoSite(const QString& text) const;
};

}  // namespace model
