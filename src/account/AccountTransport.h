#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkRequest;
class QSslConfiguration;

namespace platform {
class Clock;
}

namespace account {

// What came of one request.
struct AccountReply {
  // No HTTP answer (no connection, refused TLS, a redirect that was not followed, a time-out, a
  // reply over the size bound): `errorText` says why.
  bool transportFailed = false;
  QNetworkReply::NetworkError error = QNetworkReply::NoError;
  QString errorText;
  int status = 0;
  QByteArray body;
};

// The server's own words in a reply: the string "error" of a JSON object, else its string
// "message"; nothing for any other body (HTML, empty, not JSON, neither key a text).
std::optional<QString> serverErrorText(const QJsonObject& body);
std::optional<QString> serverErrorText(const QByteArray& body);

// The user's text for a request that did not succeed: the transfer's error, else the server's own
// words (serverErrorText), else the operation's `fallback`; never the raw body or a decoder's
// message. Every client of the account server turns a failed reply into words through this one
// function.
QString failureText(const AccountReply& reply, const QString& fallback);

// The HTTPS transport of the account services. Certificates are verified (errors are never
// ignored); the CA list is the system's plus, when SSL_CERT_FILE names a PEM file, its
// certificates. Redirects are followed to the same origin only. Replies are bounded in size, and a
// request that has not finished after its time-out (on the platform clock) fails.
class AccountTransport : public QObject {
  Q_OBJECT
 public:
  static constexpr qint64 kMaxReplyBytes = 1024 * 1024;
  using Completion = std::function<void(const AccountReply&)>;

  explicit AccountTransport(platform::Clock& clock, QObject* parent = nullptr);
  ~AccountTransport() override;

  // A request for `url` with this transport's TLS and redirect rules.
  static QNetworkRequest request(const QUrl& url);
  static QSslConfiguration tlsConfiguration();

  // Sends one request ("POST" with `body`, or "GET"); `done` is called once on the main thread
  // unless `context` is gone by then.
  void send(const QNetworkRequest& request, const QByteArray& verb, const QByteArray& body, int64_t timeoutMs,
            QObject* context, Completion done);
  // Requests sent and not yet finished.
  int pendingExchanges() const { return pending_; }

  // Runs `step` on a later turn of the event loop (an answer known before anything is sent comes
  // like every other), unless `context` (when given) is gone by then.
  void later(QObject* context, std::function<void()> step);

 private:
  platform::Clock& clock_;
  QNetworkAccessManager* network_;
  int pending_ = 0;
};

}  // namespace account
