// URL events: every URL that reaches the program from outside (its command line, a later launch,
// the desktop's handler of the "dravolin" scheme) is turned here into a window action or a
// download request.
#include "account/GoogleSignInManager.h"
#include "app/MainAppDelegate.h"
#include "app/URLEvents.h"
#include "manager/ManagerServices.h"
#include "model/NotificationNames.h"
#include "model/SiteDomains.h"
#include "model/URLParts.h"
#include "platform/FileNames.h"
#include "platform/HeaderScope.h"
#include "platform/Log.h"
#include "sources/AddDownloadFlow.h"
#include "sources/IntakeRequests.h"
#include "sources/WrapperURLResolver.h"

#include <QPointer>

namespace app {
namespace {

using model::fileNameFromResolvedURL;
using model::fileNameFromURL;
using model::queryParameters;
using model::RawURL;
using platform::dlog;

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

// A link from outside as the log shows it: percent-encoded where it holds white space, quotes,
// controls or characters beyond ASCII, as the links the program takes are written, so that the
// masking of its query reaches the query's end.
QString logged(const QString& link) {
  return QString::fromLatin1(QUrl::toPercentEncoding(link, QByteArrayLiteral("!$&'()*+,;=:/?#[]@%~")));
}

void tellRefused(const QString& reason) {
  manager::ManagerServices::shared().notifications().sendAnnouncement(QStringLiteral("Download Refused"), reason);
}

// Downloads are fetched over http and https only, from links without credentials: anything else
// never becomes a request. The user who asked for it (`tell`) is told why, in the words the
// add-download windows use.
bool acceptedDownloadURL(const QString& url, bool tell = true) {
  const std::optional<QString> refusal = sources::AddDownloadFlow::refusal(url);
  if (!refusal) return true;
  dlog(QStringLiteral("❌ Download request refused (") + *refusal + QStringLiteral("): ") + logged(url));
  if (tell) tellRefused(*refusal);
  return false;
}

// A download request of a link, with what the intake makes of it: a request it drops (the quick
// download window has too many waiting already) is told to the user like any other refusal.
QVariantMap toldWhenDropped(QVariantMap request) {
  request.insert(QLatin1String(sources::kIntakeReceiptKey),
                 QVariant::fromValue(sources::IntakeReceipt([](std::optional<QString> refusal) {
                   if (refusal) tellRefused(*refusal);
                 })));
  return request;
}

}  // namespace

// ---- the delegate's URL handling -----------------------------------------------------------

void MainAppDelegate::handleURLEvent(const QString& text) {
  if (text.isEmpty() || !QUrl(text, QUrl::StrictMode).isValid()) return;
  dlog(QStringLiteral("🔗 Received URL event: ") + text);
  // Sign-in answers come back to the sign-in flow's own loopback listener, never as URL events: the
  // sign-in is asked first all the same, and always declines.
  if (account::GoogleSignInManager::handleURL(QUrl(text))) {
    dlog(QStringLiteral("🔐 URL handled by Google Sign-In"));
    return;
  }
  const QString scheme = RawURL::split(text).scheme;
  if (scheme == QLatin1String(kURLScheme)) {
    handleDravolinURL(text);
    return;
  }
  // A text without a scheme (a path, a word) is no link: it is only noted.
  if (!acceptedDownloadURL(text, !scheme.isEmpty())) return;
  postDownloadRequest(QString::fromLatin1(model::kNewDownload),
                      toldWhenDropped({{QStringLiteral("url"), text}, {QStringLiteral("source"), QStringLiteral("url_event")}}));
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
  // A referer goes without the user information of its page's URL, as browsers send it.
  std::optional<QString> referer = parameter(parameters, QStringLiteral("referer"));
  if (referer) referer = model::withoutUserInfo(*referer);
  const auto userAgent = parameter(parameters, QStringLiteral("userAgent"));

  dlog(QStringLiteral("📥 Download request received:"));
  dlog(QStringLiteral("   URL: ") + logged(*target));
  dlog(QStringLiteral("   Filename: ") + (givenName ? fileName : fileNameFromURL(*target)));
  dlog(QStringLiteral("   Cookie: ") + (cookie ? cookie->left(50) : QStringLiteral("nil")) + QStringLiteral("..."));
  dlog(QStringLiteral("   Referer: ") + (referer ? logged(*referer) : QStringLiteral("nil")));
  if (!acceptedDownloadURL(*target)) return;

  if (model::SiteDomains::current().isFileHostDownloadPage(QUrl(*target, QUrl::StrictMode))) {
    dlog(QStringLiteral("🔄 Akirabox wrapper URL detected - resolving redirect..."));
    resolveWrapperURLAndPost(*target, fileName, cookie, referer, userAgent);
    return;
  }
  postDownloadRequest(QString::fromLatin1(model::kNewDownload),
                      toldWhenDropped(fileRequest(*target, fileName, cookie, referer, userAgent)));
}

void MainAppDelegate::resolveWrapperURLAndPost(const QString& url, const QString& fileName,
                                               const std::optional<QString>& cookie,
                                               const std::optional<QString>& referer,
                                               const std::optional<QString>& userAgent) {
  const QUrl parsed(url, QUrl::StrictMode);
  if (!parsed.isValid()) {
    dlog(QStringLiteral("❌ Invalid URL for redirect resolution: ") + logged(url));
    return;
  }
  if (cookie && !cookie->isEmpty()) dlog(QStringLiteral("🍪 Using cookies for redirect resolution"));
  dlog(QStringLiteral("🔄 Starting redirect resolution for: ") + logged(url));
  QPointer<MainAppDelegate> self(this);
  sources::WrapperURLResolver::resolve({parsed, cookie, referer, userAgent}, this,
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
                                    toldWhenDropped(fileRequest(resolvedUrl, resolvedName, headersGo ? cookie : none,
                                                                headersGo ? referer : none,
                                                                headersGo ? userAgent : none, url)));
                              });
}

}  // namespace app
