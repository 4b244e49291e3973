// URL events: every URL that reaches the program from outside (its command line, a later launch,
// the desktop's handler of the "dravolin" scheme) is turned here into a window action or a
// download request.
#include "app/URLEvents.h"

#include "app/MainAppDelegate.h"
#include "app/WrapperURLResolver.h"
#include "model/NotificationNames.h"
#include "model/SiteDomains.h"
#include "platform/FileNames.h"
#include "platform/HeaderScope.h"
#include "platform/Log.h"

#include <QPointer>

namespace app {
namespace {

using platform::dlog;

const QString kFallbackName = QStringLiteral("download");

bool isSchemeStart(QChar c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isSchemeChar(QChar c) {
  return isSchemeStart(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The last component of the URL's path, still percent-encoded: "" without a path, "/" for a path
// of slashes only; a trailing slash does not end the path ("/a/b/" gives "b").
QString lastPathComponent(const QUrl& url) {
  QString path = url.path(QUrl::FullyEncoded);
  if (path.isEmpty()) return {};
  while (path.endsWith('/')) path.chop(1);
  if (path.isEmpty()) return QStringLiteral("/");
  return path.mid(path.lastIndexOf('/') + 1);
}

QString normalizedHost(QString host) {
  host = host.toLower();
  while (host.endsWith('.')) host.chop(1);
  return host;
}

bool isHttpScheme(const QString& scheme) {
  return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// A file request of the scheme, as the download manager's intake reads it. Without a name the
// request names no file: the window takes the URL's as a stand-in. `headersOrigin`, when given, is
// the URL the cookie, referer and user agent came with (otherwise they came with `url`).
QVariantMap fileRequest(const QString& url, const QString& fileName, const std::optional<QString>& cookie,
                        const std::optional<QString>& referer, const std::optional<QString>& userAgent,
                        const QString& headersOrigin = {}) {
  QVariantMap request{{QStringLiteral("url"), url},
                      {QStringLiteral("cookie"), cookie.value_or(QString())},
                      {QStringLiteral("referer"), referer.value_or(QString())},
                      {QStringLiteral("userAgent"), userAgent.value_or(QString())},
                      {QStringLiteral("source"), QStringLiteral("browser_extension")},
                      {QStringLiteral("showAddDownloadOnly"), true}};
  if (!fileName.isEmpty()) request.insert(QStringLiteral("fileName"), fileName);
  if (!headersOrigin.isEmpty()) request.insert(QStringLiteral("headersOrigin"), headersOrigin);
  return request;
}

std::optional<QString> parameter(const QMap<QString, QString>& parameters, const QString& name) {
  const auto it = parameters.constFind(name);
  if (it == parameters.constEnd()) return std::nullopt;
  return *it;
}

// Downloads are fetched over http and https only; anything else never becomes a request.
bool acceptedDownloadURL(const QString& url) {
  if (isWebURL(url)) return true;
  dlog(QStringLiteral("❌ Download request refused: not an http or https URL: ") + url);
  return false;
}

}  // namespace

RawURL RawURL::split(const QString& text) {
  RawURL parts;
  QStringView rest(text);
  qsizetype colon = 0;
  while (colon < rest.size() && (colon == 0 ? isSchemeStart(rest[colon]) : isSchemeChar(rest[colon]))) ++colon;
  if (colon > 0 && colon < rest.size() && rest[colon] == ':') {
    parts.scheme = rest.left(colon).toString();
    rest = rest.mid(colon + 1);
  }
  const qsizetype hash = rest.indexOf('#');
  if (hash >= 0) rest = rest.left(hash);
  if (rest.startsWith(QLatin1String("//"))) {
    rest = rest.mid(2);
    qsizetype end = 0;
    while (end < rest.size() && rest[end] != '/' && rest[end] != '?') ++end;
    QStringView authority = rest.left(end);
    rest = rest.mid(end);
    const qsizetype at = authority.lastIndexOf('@');
    if (at >= 0) authority = authority.mid(at + 1);
    if (authority.startsWith('[')) {
      const qsizetype close = authority.indexOf(']');
      if (close >= 0) authority = authority.left(close + 1);
    } else if (const qsizetype port = authority.indexOf(':'); port >= 0) {
      authority = authority.left(port);
    }
    parts.host = authority.toString();
  }
  const qsizetype question = rest.indexOf('?');
  if (question >= 0) parts.query = rest.mid(question + 1).toString();
  return parts;
}

QMap<QString, QString> queryParameters(const QString& query) {
  QMap<QString, QString> parameters;
  for (const QString& item : query.split('&', Qt::SkipEmptyParts)) {
    const qsizetype equals = item.indexOf('=');
    const QString name = QUrl::fromPercentEncoding(item.left(equals).toUtf8());
    if (equals < 0) {
      parameters.remove(name);
    } else {
      parameters.insert(name, QUrl::fromPercentEncoding(item.mid(equals + 1).toUtf8()));
    }
  }
  return parameters;
}

QString fileNameFromURL(const QString& text) {
  if (text.isEmpty() || !QUrl(text, QUrl::StrictMode).isValid()) return kFallbackName;
  return platform::FileNames::fromUrl(text);
}

QString fileNameFromResolvedURL(const QUrl& finalUrl, const QString& requested) {
  const QString component = finalUrl.isValid() ? lastPathComponent(finalUrl) : QString();
  if (component.isEmpty() || component == QLatin1String("/") || component.size() <= 3) return requested;
  return platform::FileNames::sanitize(QUrl::fromPercentEncoding(component.toUtf8()));
}

bool isWebURL(const QString& text) { return isWebURL(QUrl(text, QUrl::StrictMode)); }

bool isWebURL(const QUrl& url) { return url.isValid() && isHttpScheme(url.scheme()) && !url.host().isEmpty(); }

bool isWrapperPage(const QUrl& url, const model::SiteDomains& sites) {
  if (!isWebURL(url) || !url.path(QUrl::FullyEncoded).startsWith(QLatin1String("/download/"))) return false;
  const QString host = normalizedHost(url.host());
  for (const QString& configured : {sites.fileHostPrimary, sites.fileHostSecondary}) {
    const QString domain = normalizedHost(configured);
    if (!domain.isEmpty() && (host == domain || host.endsWith(QLatin1Char('.') + domain))) return true;
  }
  return false;
}

// ---- the delegate's URL handling -----------------------------------------------------------

void MainAppDelegate::handleURLEvent(const QString& text) {
  if (text.isEmpty() || !QUrl(text, QUrl::StrictMode).isValid()) return;
  dlog(QStringLiteral("🔗 Received URL event: ") + text);
  // Sign-in answers come back to the sign-in flow's own loopback listener, never as URL events.
  if (RawURL::split(text).scheme == QLatin1String(kURLScheme)) {
    handleDravolinURL(text);
    return;
  }
  if (!acceptedDownloadURL(text)) return;
  postDownloadRequest(QString::fromLatin1(model::kNewDownload),
                      {{QStringLiteral("url"), text}, {QStringLiteral("source"), QStringLiteral("url_event")}});
}

void MainAppDelegate::handleDravolinURL(const QString& text) {
  dlog(QStringLiteral("🔗 Received URL: ") + text);
  const RawURL url = RawURL::split(text);

  if (url.host == QLatin1String("open")) {
    activateMainWindow();
    return;
  }

  if (url.host == QLatin1String("youtube")) {
    if (!url.query) return;
    const QMap<QString, QString> parameters = queryParameters(*url.query);
    const auto video = parameter(parameters, QStringLiteral("url"));
    const auto title = parameter(parameters, QStringLiteral("title"));
    const auto quality = parameter(parameters, QStringLiteral("quality"));
    if (!video || !title || !quality || !acceptedDownloadURL(*video)) return;
    postDownloadRequest(QString::fromLatin1(model::kYoutubeDownloadRequest),
                        {{QStringLiteral("url"), *video},
                         {QStringLiteral("title"), *title},
                         {QStringLiteral("quality"), *quality},
                         {QStringLiteral("source"), QStringLiteral("safari_extension")},
                         {QStringLiteral("isYouTube"), true}});
    return;
  }

  if (!url.query) return;
  const QMap<QString, QString> parameters = queryParameters(*url.query);
  const auto target = parameter(parameters, QStringLiteral("url"));
  if (!target) return;
  std::optional<QString> givenName = parameter(parameters, QStringLiteral("filename"));
  if (!givenName) givenName = parameter(parameters, QStringLiteral("fileName"));
  // Empty when the link names no file.
  const QString fileName = givenName ? platform::FileNames::sanitize(*givenName) : QString();
  const auto cookie = parameter(parameters, QStringLiteral("cookie"));
  const auto referer = parameter(parameters, QStringLiteral("referer"));
  const auto userAgent = parameter(parameters, QStringLiteral("userAgent"));

  dlog(QStringLiteral("📥 Download request received:"));
  dlog(QStringLiteral("   URL: ") + *target);
  dlog(QStringLiteral("   Filename: ") + (givenName ? fileName : fileNameFromURL(*target)));
  dlog(QStringLiteral("   Cookie: ") + (cookie ? cookie->left(50) : QStringLiteral("nil")) + QStringLiteral("..."));
  dlog(QStringLiteral("   Referer: ") + referer.value_or(QStringLiteral("nil")));
  if (!acceptedDownloadURL(*target)) return;

  if (isWrapperPage(QUrl(*target, QUrl::StrictMode), model::SiteDomains::current())) {
    dlog(QStringLiteral("🔄 Akirabox wrapper URL detected - resolving redirect..."));
    resolveWrapperURLAndPost(*target, fileName, cookie, referer, userAgent);
    return;
  }
  postDownloadRequest(QString::fromLatin1(model::kNewDownload), fileRequest(*target, fileName, cookie, referer, userAgent));
}

void MainAppDelegate::resolveWrapperURLAndPost(const QString& url, const QString& fileName,
                                               const std::optional<QString>& cookie,
                                               const std::optional<QString>& referer,
                                               const std::optional<QString>& userAgent) {
  const QUrl parsed(url, QUrl::StrictMode);
  if (!parsed.isValid()) {
    dlog(QStringLiteral("❌ Invalid URL for redirect resolution: ") + url);
    return;
  }
  if (cookie && !cookie->isEmpty()) dlog(QStringLiteral("🍪 Using cookies for redirect resolution"));
  dlog(QStringLiteral("🔄 Starting redirect resolution for: ") + url);
  QPointer<MainAppDelegate> self(this);
  WrapperURLResolver::resolve({parsed, cookie, referer, userAgent}, this,
                              [self, url, fileName, cookie, referer, userAgent](std::optional<QUrl> finalUrl,
                                                                                const QString& error) {
                                if (!self) return;
                                QString resolvedUrl = url;
                                QString resolvedName = fileName;
                                // The link's headers belong to the link's host: they go with the
                                // URL it led to only when they may go there.
                                bool headersGo = true;
                                if (!finalUrl) {
                                  dlog(QStringLiteral("❌ Redirect resolution error: ") + error);
                                } else {
                                  resolvedUrl = finalUrl->toString(QUrl::FullyEncoded);
                                  dlog(QStringLiteral("✅ Resolved final URL: ") + resolvedUrl);
                                  if (!fileName.isEmpty()) resolvedName = fileNameFromResolvedURL(*finalUrl, fileName);
                                  headersGo = platform::headersMayGo(QUrl(url, QUrl::StrictMode), *finalUrl);
                                }
                                if (!headersGo) {
                                  dlog(QStringLiteral("🛡️ Request headers kept back: they belong to another host than ") +
                                       finalUrl->host());
                                }
                                const std::optional<QString> none;
                                self->postDownloadRequest(
                                    QString::fromLatin1(model::kNewDownload),
                                    fileRequest(resolvedUrl, resolvedName, headersGo ? cookie : none,
                                                headersGo ? referer : none, headersGo ? userAgent : none, url));
                              });
}

}  // namespace app
