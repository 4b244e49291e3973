/*
 * Talks to the video-conversion service through one short-lived YtdownJob per call. fetchQualities
 * and getDirectLink each make a job parented to the client, start it, and hand back a YtdownCall
 * that holds only a guarded pointer to it. A job turns the configured origin into the proxy
 * endpoint, builds the form body once and posts it. The reply is collected under a size bound and
 * a per-request timeout, then read either as a listing (one answer) or as a conversion poll. A
 * poll re-sends the same body every poll interval until a file link, a service error or the
 * request cap. Every outcome goes through fail or complete, which mark the job finished, stop its
 * timers and reply, and schedule its deletion, so a completion runs at most once.
 */
#include "sources/video/YtdownClient.h"

#include "model/VideoServiceSettings.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/FileNames.h"
#include "platform/Log.h"
#include "sources/video/YtdownResponse.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>
#include <type_traits>

namespace sources {
namespace {

using platform::dlog;

// Sent as the User-Agent header of every service request, whatever the job's mode.
const QByteArray kUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36";

YtdownError makeError(YtdownError::Kind kind, int code, const QString& text) { return {kind, code, text}; }

// Where requests go: the endpoint and the origin text for the Origin and Referer headers.
struct Endpoint {
  QUrl proxy;
  QString origin;
};

bool isLoopbackHost(const QString& host) {
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}

// Accepts only a bare origin: it must parse strictly and have a host but no path, query, fragment
// or user info. The proxy is that origin plus /proxy.php. Plain http passes only for localhost or
// a loopback address; any other http host is badOrigin.
YtdownResult<Endpoint> endpointFor(const QString& configured) {
  QString text = configured.trimmed();
  if (text.isEmpty()) {
    return makeError(YtdownError::Kind::notConfigured, 0, QStringLiteral("Video service not configured"));
  }
  while (text.endsWith(QLatin1Char('/'))) text.chop(1);
  // The trailing slashes are already dropped here, which is what lets an origin written with a
  // final "/" pass the empty-path test below, since that slash would otherwise be its path.
  const QUrl url(text, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  const bool plainOrigin = url.isValid() && !url.host().isEmpty() && url.path().isEmpty() && !url.hasQuery() &&
                           !url.hasFragment() && url.userInfo().isEmpty();
  if (!plainOrigin || (scheme != QLatin1String("https") && scheme != QLatin1String("http"))) {
    return makeError(YtdownError::Kind::badOrigin, 0, QStringLiteral("Invalid video service address"));
  }
  if (scheme == QLatin1String("http") && !isLoopbackHost(url.host())) {
    return makeError(YtdownError::Kind::badOrigin, 0,
                     QStringLiteral("The video service must be reached over HTTPS"));
  }
  // The origin is rebuilt from the parsed URL in fully encoded form, so the Origin header, the
  // Referer and the proxy URL share one spelling.
  const QString origin = url.toString(QUrl::FullyEncoded);
  return Endpoint{QUrl(origin + QStringLiteral("/proxy.php")), origin};
}

// HTTP answers that Qt reports as errors; anything else with an error is a failed transfer.
bool isHttpStatusError(QNetworkReply::NetworkError error) {
  // These two enum ranges are Qt's 4xx-style content errors and 5xx server errors. Such a reply
  // still has a status and a body, so replyFinished hands it to the mode handler instead of
  // failing it as transport.
  return (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError) ||
         (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
}

// A deferred step on the platform clock that can be called off.
class ClockStep {
 public:
  // Cancelling on destruction keeps the scheduled lambda, which captures this, from running after
  // the step is gone.
  ~ClockStep() { cancel(); }
  // Replaces any pending step. The clock and its life token are captured now, so cancel can later
  // tell whether that clock still exists.
  void schedule(int64_t delayMs, QObject* owner, std::function<void()> step) {
    cancel();
    clock_ = &platform::Clock::current();
    life_ = clock_->lifeToken();
    id_ = clock_->schedule(delayMs, owner, [this, step = std::move(step)] {
      // Cleared before the step runs, so a reschedule or cancel from inside the step does not
      // cancel the id that just fired.
      id_ = 0;
      step();
    });
  }
  void cancel() {
    if (id_ != 0 && !life_.expired()) clock_->cancel(id_);
    id_ = 0;
  }

 private:
  platform::Clock* clock_ = nullptr;
  std::weak_ptr<int> life_;
  uint64_t id_ = 0;
};

}  // namespace

// One call: the listing, or a conversion with its polls.
class YtdownJob : public QObject {
 public:
  enum class Mode { listing, conversion };

  // The job is a child of the client and dies with it. hasContext_ separates "no context given"
  // from "context destroyed", since both leave context_ null.
  YtdownJob(YtdownClient& client, Mode mode, const QString& argument, QObject* context)
      : QObject(&client), client_(client), mode_(mode), argument_(argument), context_(context),
        hasContext_(context != nullptr) {
    // A destroyed context ends the job without calling any completion.
    if (context) connect(context, &QObject::destroyed, this, [this] { end(); });
  }
  // Covers a job destroyed with its client while a reply or timer is still live.
  ~YtdownJob() override { stopActivity(); }

  YtdownClient::QualitiesCompletion onQualities;
  YtdownClient::DirectLinkCompletion onLink;
  YtdownClient::ProgressHandler onProgress;

  // Called once, after the completion fields are set. A missing or bad origin is reported through
  // Dispatch::async, so the completion is not run from within start itself.
  void start() {
    const YtdownResult<Endpoint> endpoint = endpointFor(client_.origin());
    if (!endpoint.ok()) {
      dlog(QStringLiteral("❌ [VIDEO] ") + endpoint.error().localizedDescription);
      const YtdownError error = endpoint.error();
      platform::Dispatch::async(this, [this, error] { fail(error); });
      return;
    }
    endpoint_ = endpoint.value();
    // Built once and reused by every poll of a conversion.
    body_ = YtdownClient::formBody(argument_);
    send();
  }

  bool isRunning() const { return !finished_; }
  // A finished job ignores this, because fail returns early.
  void cancel() {
    fail(makeError(YtdownError::Kind::cancelled, 0, QStringLiteral("The operation was cancelled")));
  }

 private:
  void send() {
    // Each send resets the per-request state and starts a fresh timeout, so every poll gets its
    // own kRequestTimeoutMs.
    QNetworkRequest request(endpoint_.proxy);
    request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
    request.setRawHeader("X-Requested-With", "XMLHttpRequest");
    request.setRawHeader("Referer", (endpoint_.origin + QStringLiteral("/en16/")).toUtf8());
    request.setRawHeader("Origin", endpoint_.origin.toUtf8());
    request.setRawHeader("User-Agent", kUserAgent);
    received_.clear();
    tooLarge_ = false;
    timedOut_ = false;
    QNetworkReply* reply = client_.network().post(request, body_);
    reply_ = reply;
    // A declared Content-Length above kMaxReplyBytes aborts before any body is read. readFrom
    // still checks the bytes actually received, for replies that declare no length.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
      const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
      if (length.isValid() && length.toLongLong() > YtdownClient::kMaxReplyBytes) refuseTooLarge(reply);
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { readFrom(reply); });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { replyFinished(reply); });
    // The abort still leads to finished. timedOut_ lets replyFinished report a timeout instead of
    // the abort's own error.
    timeout_.schedule(YtdownClient::kRequestTimeoutMs, this, [this, reply] {
      timedOut_ = true;
      reply->abort();
    });
  }

  // Takes what has arrived, as long as the reply stays within its bound.
  void readFrom(QNetworkReply* reply) {
    // After an abort for size, later data is ignored.
    if (tooLarge_) return;
    // The check comes before reading, so received_ never grows past the bound. For example,
    // 1,048,000 bytes held plus 1,000 available is 1,049,000, which exceeds 1,048,576 and aborts.
    if (received_.size() + reply->bytesAvailable() > YtdownClient::kMaxReplyBytes) {
      refuseTooLarge(reply);
      return;
    }
    received_ += reply->readAll();
  }

  void refuseTooLarge(QNetworkReply* reply) {
    if (tooLarge_) return;
    tooLarge_ = true;
    reply->abort();
  }

  void replyFinished(QNetworkReply* reply) {
    // Only the reply this job is waiting for is handled.
    if (reply_ != reply) return;
    reply_ = nullptr;
    timeout_.cancel();
    reply->deleteLater();
    // An ended job still lets the reply be deleted, but reports nothing.
    if (finished_) return;
    // Picks up bytes left after the last readyRead; this can itself trip the size bound.
    readFrom(reply);
    // Size and timeout are tested before the status because both come from this job's own abort,
    // whose network error would otherwise read as a plain transport failure.
    if (tooLarge_) {
      return fail(makeError(YtdownError::Kind::replyTooLarge, 0, QStringLiteral("The video service's reply is too large")));
    }
    if (timedOut_) {
      return fail(makeError(YtdownError::Kind::transport, QNetworkReply::TimeoutError, QStringLiteral("The request timed out.")));
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    // No HTTP status, or a non-HTTP network error, is a transport failure carrying Qt's error
    // number. An HTTP error status goes on: a 500 listing becomes invalidResponse code 1.
    if (!status.isValid() || (error != QNetworkReply::NoError && !isHttpStatusError(error))) {
      return fail(makeError(YtdownError::Kind::transport, error, reply->errorString()));
    }
    if (mode_ == Mode::listing) {
      listingReceived(status.toInt());
    } else {
      conversionReplyReceived();
    }
  }

  // Only a 200 listing is decoded, and a decode failure passes on decode's reason. Items without a
  // mediaUrl are skipped, so the list can be shorter than mediaItems, or empty.
  void listingReceived(int status) {
    if (status != 200) {
      return fail(makeError(YtdownError::Kind::invalidResponse, 1, QStringLiteral("Invalid response from server")));
    }
    QString reason;
    const std::optional<YtdownResponse> response = YtdownResponse::decode(received_, &reason);
    if (!response) return fail(makeError(YtdownError::Kind::decoding, 0, reason));
    std::vector<YtdownQuality> qualities;
    if (response->api && response->api->mediaItems) {
      for (const YtdownMediaItem& item : *response->api->mediaItems) {
        if (!item.mediaUrl) continue;
        YtdownQuality q;
        q.mediaUrl = *item.mediaUrl;
        if (item.mediaQuality) q.mediaQuality = *item.mediaQuality;
        if (item.mediaRes) q.mediaRes = *item.mediaRes;
        q.mediaFileSize = item.mediaFileSize;
        if (item.mediaExtension) q.mediaExtension = *item.mediaExtension;
        if (item.type) q.mediaType = *item.type;
        qualities.push_back(std::move(q));
      }
    }
    dlog(QStringLiteral("🎬 [VIDEO] Service listed ") + QString::number(qualities.size()) + QStringLiteral(" qualities"));
    complete(YtdownResult<std::vector<YtdownQuality>>(std::move(qualities)));
  }

  void conversionReplyReceived() {
    // A reply that cannot be read counts as one without a link: the service is polled again.
    const std::optional<YtdownResponse> response = YtdownResponse::decode(received_);
    // The HTTP status is not consulted in conversion mode. Only the body decides whether the call
    // ends or is polled again.
    if (response && response->api) {
      const YtdownApiData& api = *response->api;
      // The case-insensitive prefix test admits both http and https links. An empty fileUrl or one
      // with another scheme counts as not ready.
      if (api.fileUrl && !api.fileUrl->isEmpty() && api.fileUrl->toLower().startsWith(QLatin1String("http"))) {
        const QString name = api.fileName.value_or(QString());
        // A blank fileName becomes video.mp4; any other name goes through FileNames::sanitize.
        YtdownClient::DirectLink link{*api.fileUrl, name.trimmed().isEmpty() ? QStringLiteral("video.mp4")
                                                                             : platform::FileNames::sanitize(name)};
        // attempt_ is zero-based, so the count includes the first request.
        dlog(QStringLiteral("✅ [VIDEO] Direct link ready after ") + QString::number(attempt_ + 1) +
             QStringLiteral(" requests"));
        return complete(YtdownResult<YtdownClient::DirectLink>(std::move(link)));
      }
      // percent is preferred when both percent and progress are present.
      const std::optional<QString> text = api.percent ? api.percent : api.progress;
      if (text && onProgress) {
        // The handler and the text are copied into the posted call, which is posted against the
        // context when one was given.
        platform::Dispatch::async(hasContext_ ? context_.data() : nullptr,
                                  [handler = onProgress, t = *text] { handler(t); });
      }
      // Progress is still forwarded before an error status ends the call.
      if (api.status == QStringLiteral("error")) {
        return fail(makeError(YtdownError::Kind::conversionFailed, 2,
                              api.message.value_or(QStringLiteral("Conversion failed"))));
      }
    }
    // The wait comes before the cap check. With kMaxRequests 30, attempt_ runs 0 to 29, so the
    // 30th reply without a link waits once more, then fails with timeout code 3 instead of sending
    // a 31st request.
    wait_.schedule(YtdownClient::kPollIntervalMs, this, [this] {
      if (attempt_ + 1 >= YtdownClient::kMaxRequests) {
        return fail(makeError(YtdownError::Kind::timeout, 3, QStringLiteral("Timeout waiting for direct link")));
      }
      ++attempt_;
      send();
    });
  }

  // Wraps the error in the result type this mode's completion expects. Once finished it does
  // nothing, so a late cancel or timer never reports twice.
  void fail(const YtdownError& error) {
    if (finished_) return;
    dlog(QStringLiteral("❌ [VIDEO] Service call failed: ") + error.localizedDescription);
    if (mode_ == Mode::listing) {
      complete(YtdownResult<std::vector<YtdownQuality>>(error));
    } else {
      complete(YtdownResult<YtdownClient::DirectLink>(error));
    }
  }

  template <typename Result>
  void complete(const Result& result) {
    // end() runs before the completion, so a call handle checked from inside the completion
    // already reads as not running. The result type picks the completion at compile time.
    if (finished_) return;
    end();
    if (hasContext_ && !context_) return;
    if constexpr (std::is_same_v<Result, YtdownResult<YtdownClient::DirectLink>>) {
      if (onLink) onLink(result);
    } else {
      if (onQualities) onQualities(result);
    }
  }

  // Stops whatever is under way; the job goes away soon after.
  void end() {
    // deleteLater rather than delete, because end is reached from this job's own signal handlers
    // and timer callbacks.
    if (finished_) return;
    finished_ = true;
    stopActivity();
    deleteLater();
  }

  // Disconnecting before the abort keeps the abort's finished signal from reaching replyFinished.
  void stopActivity() {
    timeout_.cancel();
    wait_.cancel();
    if (QNetworkReply* reply = reply_.data()) {
      reply_ = nullptr;
      reply->disconnect(this);
      reply->abort();
      reply->deleteLater();
    }
  }

  YtdownClient& client_;
  const Mode mode_;
  const QString argument_;
  // Guarded, so it becomes null when the context is destroyed.
  QPointer<QObject> context_;
  const bool hasContext_;
  Endpoint endpoint_;
  QByteArray body_;
  QPointer<QNetworkReply> reply_;
  QByteArray received_;
  bool tooLarge_ = false;
  bool timedOut_ = false;
  bool finished_ = false;
  // Zero-based index of the current request of a conversion.
  int attempt_ = 0;
  // timeout_ bounds one request; wait_ is the pause between polls.
  ClockStep timeout_;
  ClockStep wait_;
};

// ---- the call handle ------------------------------------------------------------------------------

void YtdownCall::cancel() {
  // When the job is already deleted, the guarded pointer is null and nothing happens.
  if (auto* job = static_cast<YtdownJob*>(job_.data())) job->cancel();
}

bool YtdownCall::isRunning() const {
  const auto* job = static_cast<const YtdownJob*>(job_.data());
  // False once the job is deleted, and also between end() and its deletion.
  return job && job->isRunning();
}

// ---- the client -----------------------------------------------------------------------------------

YtdownClient& YtdownClient::shared() {
  // Made on first use without a parent, so no QObject tree deletes it.
  static YtdownClient* client = new YtdownClient;  // lives for the whole run
  return *client;
}

YtdownClient::YtdownClient(QObject* parent) : QObject(parent) {}

YtdownClient::YtdownClient(const QString& origin, QObject* parent) : QObject(parent), fixedOrigin_(origin) {}

YtdownClient::~YtdownClient() = default;

QString YtdownClient::origin() const {
  // A fixed origin takes precedence, even an empty one, which then fails as notConfigured.
  // Otherwise the settings are read again at every call.
  return fixedOrigin_ ? *fixedOrigin_ : model::VideoServiceSettings::origin();
}

YtdownResult<QUrl> YtdownClient::proxyUrl() const {
  // Uses the same validation as a job start, so a caller can check the setting without making a
  // call.
  const YtdownResult<Endpoint> endpoint = endpointFor(origin());
  if (!endpoint.ok()) return endpoint.error();
  return endpoint.value().proxy;
}

QNetworkAccessManager& YtdownClient::network() {
  // Created on first use as a child of the client; every job of this client posts through it.
  if (!network_) network_ = new QNetworkAccessManager(this);
  return *network_;
}

YtdownCall YtdownClient::fetchQualities(const QString& pageUrl, QObject* context, QualitiesCompletion completion) {
  dlog(QStringLiteral("🎬 [VIDEO] Listing qualities of ") + pageUrl);
  // The job deletes itself when it ends; the returned handle only observes it.
  auto* job = new YtdownJob(*this, YtdownJob::Mode::listing, pageUrl, context);
  job->onQualities = std::move(completion);
  job->start();
  return YtdownCall(job);
}

YtdownCall YtdownClient::getDirectLink(const QString& mediaUrl, QObject* context, ProgressHandler progress,
                                       DirectLinkCompletion completion) {
  dlog(QStringLiteral("🎬 [VIDEO] Requesting conversion"));
  auto* job = new YtdownJob(*this, YtdownJob::Mode::conversion, mediaUrl, context);
  // progress may be empty; it is checked before each use.
  job->onProgress = std::move(progress);
  job->onLink = std::move(completion);
  job->start();
  return YtdownCall(job);
}

QByteArray YtdownClient::formBody(const QString& url) {
  QByteArray body("url=");
  static const char kHex[] = "0123456789ABCDEF";
  // start is 4, the length of "url=", which is what a lone surrogate cuts the body back to.
  const qsizetype start = body.size();
  for (qsizetype i = 0; i < url.size(); ++i) {
    const QChar c = url.at(i);
    char32_t code = c.unicode();
    // Surrogate pairs are joined into one code point; an unpaired high or low surrogate abandons
    // the encoding.
    if (c.isHighSurrogate()) {
      if (i + 1 >= url.size() || !url.at(i + 1).isLowSurrogate()) return body.left(start);
      code = QChar::surrogateToUcs4(c, url.at(++i));
    } else if (c.isLowSurrogate()) {
      return body.left(start);
    }
    // Letters, numbers and marks of any script are copied as raw UTF-8, so an accented letter
    // stays as its two bytes.
    if (QChar::isLetterOrNumber(code) || QChar::isMark(code)) {
      body += QString::fromUcs4(&code, 1).toUtf8();
      continue;
    }
    // Everything else, ASCII punctuation included, becomes %XX per UTF-8 byte: "a/b" gives
    // url=a%2Fb, and a space gives %20.
    for (const char byte : QString::fromUcs4(&code, 1).toUtf8()) {
      const auto b = static_cast<unsigned char>(byte);
      body += '%';
      body += kHex[b >> 4];
      body += kHex[b & 0x0F];
    }
  }
  return body;
}

}  // namespace sources
