/*
 * Follows a download page hop by hop: resolve creates an object parented to the caller's owner and
 * arms the deadline, fetch sends one GET with scoped headers, and headersReceived either fetches
 * the redirect target or ends. Every exit goes through finish, which runs the completion once and
 * tears down the reply, the timer and the object; reply_ decides which reply's signals still
 * count.
 */
#include "sources/WrapperURLResolver.h"

#include "model/URLParts.h"
#include "platform/HeaderScope.h"
#include "sources/RequestHeaders.h"

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace sources {
namespace {

// Caps how much body Qt buffers before the reply is dropped.
constexpr qint64 kReadBufferBytes = 64 * 1024;

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

const char* const WrapperURLResolver::kDefaultUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.2 "
    "Safari/605.1.15";

void WrapperURLResolver::resolve(const Request& request, QObject* owner, Completion completion) {
  // Parented to owner, so the owner's deletion ends it mid-chain without a completion.
  auto* resolver = new WrapperURLResolver(request, owner, std::move(completion));
  resolver->deadline_.setSingleShot(true);
  resolver->deadline_.onTimeout = [resolver] { resolver->finish(std::nullopt, QStringLiteral("The request timed out")); };
  resolver->deadline_.start(kTimeoutMs);
  resolver->fetch(request.url);
}

WrapperURLResolver::WrapperURLResolver(const Request& request, QObject* owner, Completion completion)
    : QObject(owner),
      request_(request),
      completion_(std::move(completion)),
      network_(new QNetworkAccessManager(this)),
      deadline_(platform::Clock::current()) {
  // A jar of its own: cookies that the hops set reach the later hops they belong to, and nothing
  // else; none is kept afterwards.
  network_->setCookieJar(new QNetworkCookieJar(network_));
  // Manual redirects send every hop through fetch, where the URL check, header scoping and hop
  // count apply.
  network_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

void WrapperURLResolver::fetch(const QUrl& url) {
  if (!model::isWebURL(url)) {
    finish(std::nullopt, QStringLiteral("Unsupported URL: ") + url.toString(QUrl::FullyEncoded));
    return;
  }
  QNetworkRequest request(url);
  // Qt adds no jar cookies itself; they are joined by hand below with the request's own into one
  // header.
  request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  // Judged against the first URL: after a redirect to another host, only the default user agent
  // and the jar's cookies go.
  const bool ownHost = platform::headersMayGo(request_.url, url);

  QByteArray userAgent(kDefaultUserAgent);
  if (ownHost && request_.userAgent) userAgent = headerBytes(*request_.userAgent);
  request.setRawHeader("User-Agent", userAgent);

  QList<QByteArray> cookies;
  if (ownHost && request_.cookie && !request_.cookie->isEmpty()) cookies << headerBytes(*request_.cookie);
  for (const QNetworkCookie& cookie : network_->cookieJar()->cookiesForUrl(url)) {
    cookies << cookie.toRawForm(QNetworkCookie::NameAndValueOnly);
  }
  if (!cookies.isEmpty()) request.setRawHeader("Cookie", cookies.join("; "));

  if (ownHost && request_.referer && !request_.referer->isEmpty()) {
    request.setRawHeader("Referer", headerBytes(model::withoutUserInfo(*request_.referer)));
  }

  reply_ = network_->get(request);
  reply_->setReadBufferSize(kReadBufferBytes);
  QNetworkReply* reply = reply_;
  connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] { headersReceived(reply); });
  connect(reply, &QNetworkReply::finished, this, [this, reply] { finished(reply); });
}

void WrapperURLResolver::headersReceived(QNetworkReply* reply) {
  if (reply != reply_) return;
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // Metadata can change before a status exists; a later signal or finished decides.
  if (!status.isValid()) return;
  const QUrl url = reply->url();
  const QByteArray location = reply->rawHeader("Location").trimmed();
  if (isRedirect(status.toInt()) && !location.isEmpty()) {
    const QUrl next = url.resolved(QUrl::fromEncoded(location));
    dropReply();
    // The sixteenth redirect is still followed; the seventeenth fails.
    if (++redirects_ > kMaxRedirects) {
      finish(std::nullopt, QStringLiteral("Too many redirects"));
      return;
    }
    fetch(next);
    return;
  }
  // The final answer: its headers are all that is needed.
  finish(url, QString());
}

void WrapperURLResolver::finished(QNetworkReply* reply) {
  if (reply != reply_) return;
  // A finished reply with a status is judged like its headers, so even a 404 ends the chain with
  // its URL.
  if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
    headersReceived(reply);
  } else {
    finish(std::nullopt, reply->errorString());
  }
}

void WrapperURLResolver::dropReply() {
  if (!reply_) return;
  QNetworkReply* reply = std::exchange(reply_, nullptr);
  // Disconnected before abort so its finished signal cannot reenter; deleteLater since this may
  // run inside that reply's own signal.
  reply->disconnect(this);
  reply->abort();
  reply->deleteLater();
}

void WrapperURLResolver::finish(std::optional<QUrl> finalUrl, const QString& error) {
  // Later calls, from the deadline or a late signal, find the completion gone.
  if (!completion_) return;
  Completion completion = std::exchange(completion_, nullptr);
  dropReply();
  deadline_.stop();
  deleteLater();
  // Nothing of this object is touched after the call: the owner may end inside it.
  completion(std::move(finalUrl), error);
}

}  // namespace sources
