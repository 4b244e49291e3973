#include "sources/HeaderProbe.h"

#include "model/URLParts.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

namespace sources {
namespace {

// While the answer's headers are read, the reply buffers at most this much of a body.
constexpr qint64 kReadBuffer = 16 * 1024;

// One network manager for every probe of the process, on the main thread. It is deleted by the
// application's first clean-up step, while events are still delivered: its network thread then
// finishes tidying the requests that ended last before it stops. Deleted later with the
// application's other children, that thread would drop the tidying (and leak what it holds).
QNetworkAccessManager& network() {
  static QPointer<QNetworkAccessManager> manager;
  if (!manager) {
    manager = new QNetworkAccessManager(QCoreApplication::instance());
    qAddPostRoutine([] { delete manager.data(); });
  }
  return *manager;
}

constexpr int kMaxRedirects = 20;

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Redirects are followed here, one fresh request per hop: the network stack's own following loses
// answers after a few hops on this Qt version, and each hop's scheme is checked before it is sent.
class HeaderFetch : public Task<ResponseHead> {
 public:
  HeaderFetch(const HeaderProbe& probe, Completion completion) : Task(std::move(completion)), probe_(probe) {}

  void start() {
    setTimeLimit(probe_.timeLimitMs, [this] { answer(timedOutError()); });
    send(probe_.url);
  }

 private:
  void send(const QUrl& url) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    if (probe_.method == HeaderProbe::Method::firstByte) request.setRawHeader("Range", "bytes=0-0");
    // The request's own headers go where they may; elsewhere the probe asks as itself.
    const RequestHeaders& given = probe_.given;
    const bool own = given.mayGoTo(url);
    if (!own && !given.isEmpty() && !keptBack_) {
      keptBack_ = true;
      platform::dlog(QStringLiteral("🛡️ Probe of ") + url.host() + QStringLiteral(" sent without the request's headers"));
    }
    const bool ownAgent = own && !given.userAgent.isEmpty();
    request.setRawHeader("User-Agent", ownAgent ? headerBytes(given.userAgent) : probe_.userAgent);
    if (own && !given.cookie.isEmpty()) request.setRawHeader("Cookie", headerBytes(given.cookie));
    if (own && !given.referer.isEmpty()) request.setRawHeader("Referer", headerBytes(model::withoutUserInfo(given.referer)));
    // The size the engine will see: no transfer compression.
    request.setRawHeader("Accept-Encoding", "identity");
    // One exchange per connection: it is dropped after the headers anyway.
    request.setRawHeader("Connection", "close");

    reply_ = probe_.method == HeaderProbe::Method::head ? network().head(request) : network().get(request);
    reply_->setReadBufferSize(kReadBuffer);
    QObject::connect(reply_, &QNetworkReply::metaDataChanged, this, [this] { takeHead(false); });
    QObject::connect(reply_, &QNetworkReply::finished, this, [this] { takeHead(true); });
  }

  void takeHead(bool finished) {
    const QVariant statusAttribute = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttribute.isValid()) {
      if (!finished) return;
      answer(SourceError{QString::fromLatin1(kNetworkErrorDomain), static_cast<int>(reply_->error()),
                         reply_->errorString()});
      return;
    }
    const int status = statusAttribute.toInt();
    const QByteArray location = reply_->rawHeader("Location");
    if (isRedirect(status) && !location.isEmpty()) {
      redirectTo(reply_->url().resolved(QUrl::fromEncoded(location)));
      return;
    }
    ResponseHead head;
    head.status = status;
    head.url = reply_->url();
    head.headers = reply_->rawHeaderPairs();
    answer(head);
  }

  void redirectTo(const QUrl& target) {
    if (!model::isWebURL(target)) {
      platform::dlog(QStringLiteral("🚫 Redirect refused: ") + target.toString(QUrl::FullyEncoded));
      answer(unsupportedSchemeError(target));
      return;
    }
    if (++redirects_ > kMaxRedirects) {
      answer(SourceError{QString::fromLatin1(kNetworkErrorDomain), QNetworkReply::TooManyRedirectsError,
                         QStringLiteral("Too many redirects")});
      return;
    }
    release();
    send(target);
  }

  void release() override {
    if (!reply_) return;
    reply_->disconnect(this);
    // An error status is about to be reported by the reply itself; aborting it then reports a
    // second error, so such a reply is only deleted (which drops its connection too).
    const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply_->isRunning() && reply_->error() == QNetworkReply::NoError && status < 400) reply_->abort();
    reply_->deleteLater();
    reply_ = nullptr;
  }

  HeaderProbe probe_;
  QNetworkReply* reply_ = nullptr;
  int redirects_ = 0;
  bool keptBack_ = false;  // said once in the log
};

}  // namespace

SourceError unsupportedSchemeError(const QUrl& url) {
  return {QString::fromLatin1(kNetworkErrorDomain), QNetworkReply::ProtocolUnknownError,
          QStringLiteral("Only http and https links are supported: ") + url.toString(QUrl::RemoveQuery)};
}

SourceError timedOutError() {
  return {QString::fromLatin1(kNetworkErrorDomain), QNetworkReply::TimeoutError,
          QStringLiteral("The request timed out.")};
}

Request HeaderProbe::send(Task<ResponseHead>::Completion completion) const {
  auto* fetch = new HeaderFetch(*this, std::move(completion));
  if (!model::isWebURL(url)) {
    fetch->answerSoon(unsupportedSchemeError(url));
  } else {
    fetch->start();
  }
  return fetch->handle();
}

}  // namespace sources
