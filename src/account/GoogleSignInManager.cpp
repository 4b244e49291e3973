#include "account/GoogleSignInManager.h"

#include "account/AccountConstants.h"
#include "account/AccountSettings.h"
#include "account/AccountTransport.h"
#include "account/ClientInfo.h"
#include "platform/Clock.h"
#include "platform/Log.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimeZone>
#include <QUrlQuery>

#include <memory>
#include <utility>

namespace account {
namespace {

using platform::dlog;

// Caps the bytes kept of one request up to its blank line; a longer head gets the socket aborted.
constexpr qsizetype kMaxRequestHead = 16 * 1024;
constexpr int kMaxConnections = 8;
// Each random secret is 32 bytes, which base64url without padding writes as 43 characters.
constexpr int kVerifierBytes = 32;
constexpr int kStateBytes = 32;

const QByteArray kDonePage =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Dravolin</title></head><body>"
    "<p>Dravolin has Google's answer. You can close this window and return to Dravolin.</p></body></html>";
const QByteArray kFailedPage =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Dravolin</title></head><body>"
    "<p>Google sign-in did not complete. You can close this window and return to Dravolin.</p></body></html>";

// Prefix for failures of the flow; the timeout's text is given without it.
QString failed(const QString& why) { return QStringLiteral("Google sign-in failed: ") + why; }

// An error word from outside (an OAuth "error"), kept to plain characters and a short length.
QString plainWord(const QString& text) {
  // Only the first 64 characters are examined, and only letters, digits, '_', '-' and '.' survive.
  // "access_denied" stays as it is, "<b>x</b>" becomes "bxb", and nothing left gives "unknown
  // error".
  QString out;
  for (const QChar c : text.left(64)) {
    if (c.isLetterOrNumber() || c == u'_' || c == u'-' || c == u'.') out += c;
  }
  return out.isEmpty() ? QStringLiteral("unknown error") : out;
}

QString claimText(const QJsonObject& claims, const char* key) {
  // A missing key or a non-string value, such as a boolean, reads as empty, so later checks treat
  // it as absent.
  const QJsonValue v = claims.value(QLatin1String(key));
  return v.isString() ? v.toString() : QString();
}

QByteArray httpAnswer(int status, const char* reason, const QByteArray& page) {
  // Content-Length is the page's byte count and the connection is declared closing, so the whole
  // answer goes out in this one write.
  return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
         "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nReferrer-Policy: no-referrer"
         "\r\nConnection: close\r\nContent-Length: " +
         QByteArray::number(page.size()) + "\r\n\r\n" + page;
}

}  // namespace

// One sign-in: its listener, its secrets and its requests. Ends once; then deletes itself.
class GoogleSignInManager::Attempt : public QObject {
 public:
  // Parented to the manager, so attempts still alive are deleted with it.
  Attempt(GoogleSignInManager& owner, AccountSettings::Google google, QString deviceUUID, Handler handler)
      : QObject(&owner), owner_(owner), google_(std::move(google)), deviceUUID_(std::move(deviceUUID)),
        handler_(std::move(handler)) {}

  // Cancels any scheduled timeout, also when the attempt is deleted without having ended.
  ~Attempt() override { cancelTimeout(); }

  void start() {
    connect(&server_, &QTcpServer::newConnection, this, [this] { accept(); });
    // Port 0 lets the system choose a free port, bound to the loopback interface only.
    if (!server_.listen(QHostAddress::LocalHost, 0)) {
      return endSoon({Outcome::Kind::failure, {}, failed(QStringLiteral("could not listen for the browser's answer"))});
    }
    verifier_ = randomUrlSafe(kVerifierBytes);
    state_ = randomUrlSafe(kStateBytes);
    redirectUri_ = QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(QLatin1String(kCallbackPath));

    QUrl url = google_.authorizationEndpoint;
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
    query.addQueryItem(QStringLiteral("client_id"), google_.clientId);
    query.addQueryItem(QStringLiteral("redirect_uri"), redirectUri_);
    query.addQueryItem(QStringLiteral("scope"), QLatin1String(kScopes));
    query.addQueryItem(QStringLiteral("state"), QString::fromLatin1(state_));
    // Only the SHA-256 challenge passes through the browser; the verifier itself goes later and
    // directly to the token endpoint.
    query.addQueryItem(QStringLiteral("code_challenge"), QString::fromLatin1(codeChallenge(verifier_)));
    query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    url.setQuery(query);

    platform::Clock& clock = owner_.clock_;
    // The weak life token lets cancelTimeout leave a destroyed clock alone.
    clockAlive_ = clock.lifeToken();
    timeoutId_ = clock.schedule(kAttemptTimeoutMs, this, [this] {
      // The id is cleared first, so the end() this triggers does not try to cancel a timer that
      // has already fired.
      timeoutId_ = 0;
      end({Outcome::Kind::failure, {}, QStringLiteral("Google sign-in timed out")});
    });
    dlog(QStringLiteral("🔐 Google Sign-In: waiting for the browser on 127.0.0.1:") +
         QString::number(server_.serverPort()));
    if (!owner_.opener_ || !owner_.opener_(url)) {
      end({Outcome::Kind::failure, {}, failed(QStringLiteral("the browser could not be opened"))});
    }
  }

  // Ends the attempt with `outcome`: the listener closes, requests are left, the handler hears it
  // once.
  void end(const Outcome& outcome) {
    // end can be reached from the timeout, the callback, the replies and supersession; the flag
    // lets only the first one act.
    if (ended_) return;
    ended_ = true;
    cancelTimeout();
    server_.close();
    // Sockets already answered were detached by answer(), so their page still goes out.
    for (QTcpSocket* socket : findChildren<QTcpSocket*>()) socket->abort();
    // The manager's pointer is cleared before the handler runs, so a handler that starts a new
    // sign-in finds no attempt under way.
    owner_.attemptEnded(this);
    deleteLater();
    // The handler is moved out first, so it runs at most once; deleteLater keeps this object valid
    // until control returns to the event loop.
    Handler handler = std::move(handler_);
    if (handler) handler(outcome);
  }

 private:
  // An outcome known before anything could happen: reported on the next turn, like the others.
  void endSoon(const Outcome& outcome) {
    QMetaObject::invokeMethod(this, [this, outcome] { end(outcome); }, Qt::QueuedConnection);
  }

  void cancelTimeout() {
    if (timeoutId_ != 0 && !clockAlive_.expired()) owner_.clock_.cancel(timeoutId_);
    timeoutId_ = 0;
  }

  void accept() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
      // Late or surplus connections are cut at once. The limit counts sockets held as children,
      // and answered ones are not among them.
      if (ended_ || callbackSeen_ || findChildren<QTcpSocket*>().size() > kMaxConnections) {
        socket->abort();
        socket->deleteLater();
        continue;
      }
      socket->setParent(this);
      struct Reading {
        QByteArray head;
        bool complete = false;
      };
      // Shared with the lambda, so each connection has its own buffer for as long as its handler
      // lives.
      auto reading = std::make_shared<Reading>();
      connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      connect(socket, &QTcpSocket::readyRead, this, [this, socket, reading] {
        if (reading->complete) return;
        // Reads no more than the room left under the cap plus one byte, so an overflowing head
        // shows up with at most 16385 bytes buffered.
        reading->head += socket->read(kMaxRequestHead + 1 - reading->head.size());
        if (reading->head.indexOf("\r\n\r\n") < 0) {
          if (reading->head.size() > kMaxRequestHead) socket->abort();
          return;
        }
        reading->complete = true;
        // Once the blank line is in, only the request line before the first CRLF is used; the
        // headers and any body are ignored.
        request(socket, reading->head.left(reading->head.indexOf("\r\n")));
      });
    }
  }

  // Answers the browser; the socket closes on its own once the answer is out, whatever becomes of
  // the attempt.
  void answer(QTcpSocket* socket, int status, const char* reason, const QByteArray& page) {
    // Detached from the attempt, so end()'s abort loop and the attempt's deletion leave it to
    // finish sending.
    socket->setParent(nullptr);
    socket->write(httpAnswer(status, reason, page));
    socket->disconnectFromHost();
    // disconnectFromHost can leave the socket unconnected at once, and in that case it is
    // scheduled for deletion here.
    if (socket->state() == QAbstractSocket::UnconnectedState) socket->deleteLater();
  }

  // One request of the browser; only "GET" of the callback path with a query counts.
  void request(QTcpSocket* socket, const QByteArray& requestLine) {
    const QList<QByteArray> parts = requestLine.split(' ');
    // A line such as "GET /p?state=s&code=c HTTP/1.1" splits into exactly three parts. Anything
    // else, or any request after the callback was taken, gets the 404 page.
    if (parts.size() != 3 || parts[0] != "GET" || !parts[1].startsWith('/') || ended_ || callbackSeen_) {
      return answer(socket, 404, "Not Found", kFailedPage);
    }
    // Strict parsing makes a malformed percent-encoding invalid, and the path must equal the
    // callback path exactly.
    const QUrl target(QStringLiteral("http://127.0.0.1") + QString::fromLatin1(parts[1]), QUrl::StrictMode);
    if (!target.isValid() || target.path() != QLatin1String(kCallbackPath)) {
      return answer(socket, 404, "Not Found", kFailedPage);
    }
    // From here this request decides the attempt: other sockets get 404, and no new connection is
    // accepted.
    callbackSeen_ = true;
    server_.close();  // one answer only
    const QUrlQuery query(target);
    const QString state = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    const QString error = query.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded);
    const QString code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    // The state must be ours before anything in the answer counts; with it, an error ends the
    // attempt; only then does a code go to the token endpoint.
    if (state.isEmpty() || state.toLatin1() != state_) {
      answer(socket, 400, "Bad Request", kFailedPage);
      dlog(QStringLiteral("❌ Google Sign-In: the browser's answer has a wrong state"));
      return end({Outcome::Kind::failure, {}, failed(QStringLiteral("the answer does not belong to this sign-in"))});
    }
    // Presence is tested, so "error=" with an empty value still fails, as "unknown error".
    if (query.hasQueryItem(QStringLiteral("error"))) {
      answer(socket, 200, "OK", kFailedPage);
      dlog(QStringLiteral("❌ Google Sign-In error: ") + plainWord(error));
      return end({Outcome::Kind::failure, {}, failed(plainWord(error))});
    }
    if (code.isEmpty()) {
      answer(socket, 400, "Bad Request", kFailedPage);
      return end({Outcome::Kind::failure, {}, failed(QStringLiteral("no authorization code"))});
    }
    // The browser gets the success page before the exchange; a later failure reaches only the
    // handler.
    answer(socket, 200, "OK", kDonePage);
    exchange(code);
  }

  void exchange(const QString& code) {
    QByteArray form;
    auto add = [&form](const char* key, const QString& value) {
      if (!form.isEmpty()) form += '&';
      // Only unreserved characters are kept, so the redirect URI's ':' and '/' become %3A and %2F.
      form += QByteArray(key) + '=' + QUrl::toPercentEncoding(value);
    };
    add("grant_type", QStringLiteral("authorization_code"));
    add("code", code);
    add("redirect_uri", redirectUri_);
    add("client_id", google_.clientId);
    add("code_verifier", QString::fromLatin1(verifier_));
    // The client secret is optional and is left out of the form when empty.
    if (!google_.clientSecret.isEmpty()) add("client_secret", google_.clientSecret);
    QNetworkRequest request = AccountTransport::request(google_.tokenEndpoint);
    request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
    request.setRawHeader("Accept", "application/json");
    dlog(QStringLiteral("🔐 Google Sign-In: exchanging the code at ") +
         google_.tokenEndpoint.toString(QUrl::FullyEncoded));
    owner_.transport_.send(request, "POST", form, kRequestTimeoutMs, this,
                           [this](const AccountReply& reply) { tokensReceived(reply); });
  }

  static QString replyFailure(const AccountReply& reply) {
    if (reply.transportFailed) return reply.errorText;
    const QJsonObject body = QJsonDocument::fromJson(reply.body).object();
    // An error word from the body is preferred, cleaned by plainWord; without one, a 401 reply
    // reads "HTTP status 401".
    if (body.value(QStringLiteral("error")).isString()) return plainWord(body.value(QStringLiteral("error")).toString());
    return QStringLiteral("HTTP status ") + QString::number(reply.status);
  }

  void tokensReceived(const AccountReply& reply) {
    // A reply that arrived with a status other than 200 fails too, with the text from
    // replyFailure.
    if (reply.transportFailed || reply.status != 200) {
      return end({Outcome::Kind::failure, {}, failed(replyFailure(reply))});
    }
    const QJsonObject tokens = QJsonDocument::fromJson(reply.body).object();
    const QString idToken = tokens.value(QStringLiteral("id_token")).toString();
    accessToken_ = tokens.value(QStringLiteral("access_token")).toString();
    if (idToken.isEmpty()) return end({Outcome::Kind::failure, {}, failed(QStringLiteral("no ID token"))});
    const std::optional<QJsonObject> claims = idTokenClaims(idToken);
    // A payload without a string "sub" cannot identify the user and is refused.
    if (!claims || claimText(*claims, "sub").isEmpty()) {
      return end({Outcome::Kind::failure, {}, failed(QStringLiteral("the ID token does not read"))});
    }
    idToken_ = idToken;
    claims_ = *claims;
    const bool complete = !claimText(claims_, "email").isEmpty() && !claimText(claims_, "name").isEmpty();
    // Userinfo is asked only when e-mail or name is missing, an endpoint is configured and an
    // access token came back; otherwise the claims succeed as they stand.
    if (complete || !google_.userInfoEndpoint || accessToken_.isEmpty()) return succeed();
    QNetworkRequest request = AccountTransport::request(*google_.userInfoEndpoint);
    request.setRawHeader("Authorization", "Bearer " + accessToken_.toUtf8());
    request.setRawHeader("Accept", "application/json");
    owner_.transport_.send(request, "GET", {}, kRequestTimeoutMs, this, [this](const AccountReply& reply) {
      // The profile is completed from userinfo when it answers for the same user; otherwise the ID
      // token's claims stand alone.
      const QJsonObject info = reply.status == 200 ? QJsonDocument::fromJson(reply.body).object() : QJsonObject();
      if (claimText(info, "sub") == claimText(claims_, "sub")) {
        for (const char* key : {"email", "name", "given_name", "family_name"}) {
          // Only claims the ID token lacks are filled; a value already in the token is never
          // replaced.
          if (claimText(claims_, key).isEmpty() && !claimText(info, key).isEmpty()) {
            claims_.insert(QLatin1String(key), claimText(info, key));
          }
        }
      }
      succeed();
    });
  }

  void succeed() {
    dlog(QStringLiteral("✅ Google Sign-In successful, calling success callback"));
    end({Outcome::Kind::success, owner_.userData(claims_, idToken_, deviceUUID_), {}});
  }

  GoogleSignInManager& owner_;
  AccountSettings::Google google_;
  QString deviceUUID_;
  Handler handler_;
  QTcpServer server_;
  QByteArray verifier_;
  QByteArray state_;
  QString redirectUri_;
  QString accessToken_;
  QString idToken_;
  QJsonObject claims_;
  // Set by the first request on the callback path, even when its state is then refused, so no
  // second try is answered.
  bool callbackSeen_ = false;
  bool ended_ = false;
  // Expires when the clock is destroyed, which tells cancelTimeout not to touch it.
  std::weak_ptr<int> clockAlive_;
  uint64_t timeoutId_ = 0;
};

// Holds references to the transport, settings and clock; attempts reach them through owner_, so
// these must outlive the manager and its attempts.
GoogleSignInManager::GoogleSignInManager(AccountTransport& transport, const AccountSettings& settings,
                                         platform::Clock& clock, UrlOpener opener, QString appVersion, QObject* parent)
    : QObject(parent), transport_(transport), settings_(settings), clock_(clock), opener_(std::move(opener)),
      appVersion_(std::move(appVersion)) {}

GoogleSignInManager::~GoogleSignInManager() {
  // An attempt under way ends without a word: its owner is going.
  delete attempt_;
}

// Returns false for every URL.
bool GoogleSignInManager::handleURL(const QUrl&) { return false; }

void GoogleSignInManager::attemptEnded(Attempt* attempt) {
  // A superseded attempt ends after attempt_ already points at its successor, so only the current
  // attempt clears the pointer.
  if (attempt_ == attempt) attempt_ = nullptr;
}

void GoogleSignInManager::signIn(const QString& deviceUUID, Handler handler) {
  dlog(QStringLiteral("🔐 Google Sign-In for device: ") + deviceUUID);
  // The attempt under way keeps its port until the new one listens, so the new listener never gets
  // the old one's port, nor a late answer meant for it; then it ends.
  Attempt* previous = std::exchange(attempt_, nullptr);
  const std::optional<AccountSettings::Google> google = settings_.google();
  if (!google) {
    // Even without settings, the attempt under way ends as superseded, so every call to signIn
    // stops the old attempt.
    if (previous) previous->end({Outcome::Kind::superseded, {}, {}});
    dlog(QStringLiteral("❌ ") + QLatin1String(AccountSettings::kGoogleNotConfigured));
    transport_.later(nullptr, [handler = std::move(handler)] {
      handler({Outcome::Kind::failure, {}, QLatin1String(AccountSettings::kGoogleNotConfigured)});
    });
    return;
  }
  attempt_ = new Attempt(*this, *google, deviceUUID, std::move(handler));
  attempt_->start();
  if (previous) previous->end({Outcome::Kind::superseded, {}, {}});
}

QByteArray GoogleSignInManager::randomUrlSafe(int bytes) {
  QByteArray random(bytes, Qt::Uninitialized);
  // Fills bytes/4 32-bit words; with the 32 bytes both callers ask for, that is 8 words covering
  // the whole buffer.
  QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(random.data()),
                                       reinterpret_cast<quint32*>(random.data()) + bytes / 4);
  return random.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray GoogleSignInManager::codeChallenge(const QByteArray& verifier) {
  // The verifier's 43 characters hash to 32 bytes, written again as 43 base64url characters, which
  // makes the S256 challenge.
  return QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
      .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

std::optional<QJsonObject> GoogleSignInManager::idTokenClaims(const QString& idToken) {
  // For "a.b.c", the middle segment must be base64url of a JSON object; "a.b", "a..c" or bad
  // base64 give nothing.
  const QStringList parts = idToken.split(QLatin1Char('.'));
  if (parts.size() != 3 || parts[1].isEmpty()) return std::nullopt;
  const auto decoded = QByteArray::fromBase64Encoding(
      parts[1].toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(*decoded, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  return doc.object();
}

QJsonObject GoogleSignInManager::userData(const QJsonObject& claims, const QString& idToken,
                                          const QString& deviceUUID) const {
  // The subject is sent as both google_id and google_user_id, and the device identifier goes under
  // three keys.
  const QString id = claimText(claims, "sub");
  const QString email = claimText(claims, "email");
  const QLocale locale = QLocale::system();
  // The timestamp is in seconds with a fraction: 1234567 ms gives 1234.567. An empty app version
  // falls back to the default constant, and ip_address is the literal "unknown".
  return {
      {"google_id", id},
      {"id_token", idToken},
      {"email", email},
      {"name", claimText(claims, "name")},
      {"given_name", claimText(claims, "given_name")},
      {"family_name", claimText(claims, "family_name")},
      {"device_uuid", deviceUUID},
      {"hardware_uuid", deviceUUID},
      {"mac_uuid", deviceUUID},
      {"login_method", QLatin1String(wire::kGoogleLoginMethod)},
      {"platform", QLatin1String(wire::kGooglePlatform)},
      {"app_version", appVersion_.isEmpty() ? QLatin1String(wire::kGoogleDefaultAppVersion) : appVersion_},
      {"bundle_id", QLatin1String(wire::kBundleIdentifier)},
      {"device_model", ClientInfo::deviceModel()},
      {"os_version", ClientInfo::osVersion()},
      {"timestamp", static_cast<double>(clock_.now().toMSecsSinceEpoch()) / 1000.0},
      {"timezone", ClientInfo::timeZoneId()},
      {"locale", locale.name()},
      {"user_agent", QLatin1String(wire::kGoogleUserAgent)},
      {"registration_source", QLatin1String(wire::kGoogleRegistrationSource)},
      {"ip_address", QStringLiteral("unknown")},
      {"country", ClientInfo::countryCode(locale)},
      {"language", ClientInfo::languageCode(locale)},
      {"has_email", !email.isEmpty()},
      {"google_user_id", id},
  };
}

}  // namespace account
