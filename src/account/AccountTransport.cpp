/*
 * Sends the account services' HTTPS requests and hands each caller one AccountReply. send makes an
 * Exchange, a QObject child of the transport that takes ownership of the QNetworkReply. The
 * Exchange is counted in pending_ until it is destroyed, and it starts a time-out on the platform
 * clock. It collects the body within kMaxReplyBytes and aborts on an oversize reply or a time-out.
 * When the reply finishes, it sorts the outcome into a transport failure or a status with a body,
 * schedules its own deletion, and calls the completion while its context still lives.
 */
#include "account/AccountTransport.h"

#include "platform/Clock.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QStringDecoder>

#include <memory>

namespace account {
namespace {

// HTTP answers that Qt reports as errors (400 is "invalid operation"); any other error means there
// was no HTTP answer.
bool isHttpStatusError(QNetworkReply::NetworkError error) {
  // Qt maps HTTP 4xx and 5xx statuses onto these codes. Such replies still carry a status and a
  // body, so the caller gets the server's answer rather than a transport failure.
  return error == QNetworkReply::ProtocolInvalidOperationError ||
         (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError) ||
         (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
}

// The certificates of the PEM file that SSL_CERT_FILE names (Qt's own TLS set-up leaves it aside).
QList<QSslCertificate> extraCertificates() {
  const QString path = qEnvironmentVariable("SSL_CERT_FILE");
  if (path.isEmpty()) return {};
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  // At most 4 MiB of the file is read. An unreadable file, or one without PEM certificates, adds
  // nothing.
  return QSslCertificate::fromData(file.read(4 * 1024 * 1024), QSsl::Pem);
}

// One request in flight: its reply, what has arrived, and its time-out.
class Exchange : public QObject {
 public:
  // hasContext_ tells "no context given" apart from "context destroyed", because a null QPointer
  // looks the same in both cases.
  Exchange(QObject* parent, QObject* context, AccountTransport::Completion done)
      : QObject(parent), context_(context), hasContext_(context != nullptr), done_(std::move(done)) {}
  ~Exchange() override {
    // The life token keeps the destructor from cancelling a time-out on a clock that has already
    // been destroyed.
    if (timeoutId_ != 0 && !clockAlive_.expired()) clock_->cancel(timeoutId_);
  }

  void start(QNetworkReply* reply, platform::Clock& clock, int64_t timeoutMs) {
    reply_ = reply;
    reply->setParent(this);
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
      const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
      // A declared Content-Length over the bound aborts the reply before any body is read. A
      // missing header is still caught by take().
      if (length.isValid() && length.toLongLong() > AccountTransport::kMaxReplyBytes) refuse(tooLarge);
    });
    connect(reply, &QNetworkReply::readyRead, this, [this] { take(); });
    connect(reply, &QNetworkReply::finished, this, [this] { finished(); });
    clock_ = &clock;
    clockAlive_ = clock.lifeToken();
    timeoutId_ = clock.schedule(timeoutMs, this, [this] {
      timeoutId_ = 0;
      refuse(timedOut);
    });
  }

 private:
  enum Refusal { none, tooLarge, timedOut };

  void take() {
    if (refusal_ != none) return;
    // The sum is checked before appending, so received_ never grows past the bound. For example,
    // 1,048,000 bytes held plus 1,000 available exceeds 1,048,576 and is refused.
    if (received_.size() + reply_->bytesAvailable() > AccountTransport::kMaxReplyBytes) return refuse(tooLarge);
    received_ += reply_->readAll();
  }

  void refuse(Refusal why) {
    // Only the first reason is kept. abort() ends the reply, so finished() runs and reports the
    // recorded reason instead of the abort error.
    if (refusal_ != none) return;
    refusal_ = why;
    reply_->abort();
  }

  void finished() {
    // Drains any bytes that arrived after the last readyRead.
    take();
    AccountReply out;
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply_->error();
    if (refusal_ == tooLarge) {
      out.transportFailed = true;
      out.error = QNetworkReply::UnknownContentError;
      out.errorText = QStringLiteral("The server's reply is too large");
    } else if (refusal_ == timedOut) {
      out.transportFailed = true;
      out.error = QNetworkReply::TimeoutError;
      out.errorText = QStringLiteral("The request timed out.");
    } else if (!status.isValid() || (error != QNetworkReply::NoError && !isHttpStatusError(error))) {
      out.transportFailed = true;
      out.error = error;
      out.errorText = reply_->errorString();
    } else {
      out.status = status.toInt();
      out.body = received_;
    }
    const bool deliver = done_ && (!hasContext_ || context_);
    // The completion is moved into a local before deleteLater. The callback then runs from that
    // local, and the Exchange is still alive until a later event-loop turn.
    auto done = std::move(done_);
    deleteLater();
    if (deliver) done(out);
  }

  QPointer<QObject> context_;
  bool hasContext_;
  AccountTransport::Completion done_;
  QNetworkReply* reply_ = nullptr;
  QByteArray received_;
  Refusal refusal_ = none;
  platform::Clock* clock_ = nullptr;
  std::weak_ptr<int> clockAlive_;
  uint64_t timeoutId_ = 0;
};

}  // namespace

std::optional<QString> serverErrorText(const QJsonObject& body) {
  for (const char* key : {"error", "message"}) {
    const QJsonValue text = body.value(QLatin1String(key));
    if (text.isString()) return text.toString();
  }
  return std::nullopt;
}

std::optional<QString> serverErrorText(const QByteArray& body) {
  const QJsonDocument document = QJsonDocument::fromJson(body);
  if (!document.isObject()) return std::nullopt;
  return serverErrorText(document.object());
}

QString failureText(const AccountReply& reply, const QString& fallback) {
  if (reply.transportFailed) return reply.errorText;
  return serverErrorText(reply.body).value_or(fallback);
}

AccountTransport::AccountTransport(platform::Clock& clock, QObject* parent)
    : QObject(parent), clock_(clock), network_(new QNetworkAccessManager(this)) {
  network_->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

AccountTransport::~AccountTransport() = default;

QSslConfiguration AccountTransport::tlsConfiguration() {
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
  const QList<QSslCertificate> extra = extraCertificates();
  if (!extra.isEmpty()) tls.addCaCertificates(extra);
  return tls;
}

QNetworkRequest AccountTransport::request(const QUrl& url) {
  QNetworkRequest request(url);
  request.setSslConfiguration(tlsConfiguration());
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
  return request;
}

void AccountTransport::send(const QNetworkRequest& request, const QByteArray& verb, const QByteArray& body,
                            int64_t timeoutMs, QObject* context, Completion done) {
  auto* exchange = new Exchange(this, context, std::move(done));
  ++pending_;
  // pending_ drops only when the Exchange is actually destroyed, after its deleteLater has run.
  // finishPendingWork therefore keeps waiting until then.
  connect(exchange, &QObject::destroyed, this, [this] { --pending_; });
  // Any verb other than "GET" is sent with sendCustomRequest and carries `body`.
  QNetworkReply* reply = verb == "GET" ? network_->get(request) : network_->sendCustomRequest(request, verb, body);
  exchange->start(reply, clock_, timeoutMs);
}

void AccountTransport::later(QObject* context, std::function<void()> step) {
  QPointer<QObject> guard(context);
  const bool hasContext = context != nullptr;
  // The step is queued on the transport itself, so it never runs inside the caller's own call
  // stack. If the transport is destroyed first, the queued step is dropped with it.
  QMetaObject::invokeMethod(
      this,
      [guard, hasContext, step = std::move(step)] {
        if (!hasContext || guard) step();
      },
      Qt::QueuedConnection);
}

}  // namespace account
