#pragma once

#include <QString>
#include <QUrl>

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

  // A page of the file host: its parsed host is one of the host's two names or below one.
  bool isFileHost(const QUrl& url) const;
  // One of the file host's file servers: under its second name, not under its first.
  bool isFileServer(const QUrl& url) const;
  // The one rule for a file host's download page, which is followed to the real file before a
  // download starts: http or https, a file-host page (by its parsed host, never by a substring of
  // the text), and a path in the "/download/" folder.
  bool isFileHostDownloadPage(const QUrl& url) const;
  bool isFileHostDownloadPage(const QString& text) const;
  // A page of the project-hosting site (by its parsed host).
  bool isProjectHost(const QUrl& url) const;
  // A video-site page: the site followed by its watch path, or the short-link name followed by "/".
  bool isVideoPage(const QString& url) const;
  // Any text that names the video site or its short-link name (exact letters, anywhere).
  bool mentionsVideoSite(const QString& text) const;
};

}  // namespace model
