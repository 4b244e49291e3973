/*
 * Sends the account server's POST actions and turns each reply into a value or an ActionError.
 * Every action goes through `send`. It builds the request from the configured origin, sets either
 * the bearer header or the JSON content-type header, and reduces the transport's reply to an
 * Outcome. Each action's own callback then reads the 200 body into its result type or picks which
 * error to report.
 */
#include "account/NetworkManager.h"

#include "account/AccountConstants.h"
#include "account/AccountSettings.h"
#include "account/AccountTransport.h"
#include "model/JsonMemberReader.h"
#include "platform/Log.h"

#include <QJsonDocument>
#include <QNetworkRequest>

namespace account {
namespace {

using platform::dlog;

const QString kDomain = QStringLiteral("AuthenticationManager");

// These are errors the client makes itself: code -1 when no request was made, otherwise the HTTP
// status.
ActionError clientError(int code, const QString& text) { return {kDomain, code, text}; }

const QString kGoogleLoginFailed = QLatin1String(NetworkManager::kGoogleLoginFailed);
const QString kResetFailed = QLatin1String(NetworkManager::kResetFailed);
const QString kLogoutFailed = QLatin1String(NetworkManager::kLogoutFailed);
const QString kDeviceUpdateFailed = QLatin1String(NetworkManager::kDeviceUpdateFailed);

// A 200 body read as JSON: its object, an empty object for any other JSON value, or `fallback`
// when it is no JSON (the reader's message is only logged).
ActionResult<QJsonObject> readDictionary(const QByteArray& body, const QString& fallback) {
  QJsonParseError parseError{};
  const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
  if (parseError.error != QJsonParseError::NoError) {
    dlog(QStringLiteral("❌ JSON decode error: ") + parseError.errorString());
    // The parser's error code becomes the error's code, while the user sees the action's fallback
    // text. A body "oops" gives domain "JSON" with the fallback, while "[1]" succeeds with an
    // empty object.
    return {std::nullopt, {QStringLiteral("JSON"), parseError.error, fallback}};
  }
  return {doc.isObject() ? doc.object() : QJsonObject(), {}};
}

}  // namespace

// A request's result before its action reads the body: a status 200 body, or the error.
struct NetworkManager::Outcome {
  // Set only for status 200, and `error` is then empty; the action callbacks test this field to
  // tell success from failure.
  std::optional<QByteArray> body;
  std::optional<int> status;  // the HTTP status of a failed exchange that had one
  ActionError error;
};

NetworkManager::NetworkManager(AccountTransport& transport, const AccountSettings& settings, QObject* parent)
    : QObject(parent), transport_(transport), settings_(settings) {}

void NetworkManager::send(const char* path, const QByteArray& body, const std::optional<QByteArray>& bearer,
                          const QString& fallback, QObject* context, std::function<void(const Outcome&)> done) {
  const std::optional<QString> origin = settings_.serverOrigin();
  if (!origin) {
    dlog(QStringLiteral("❌ ") + QLatin1String(AccountSettings::kServerNotConfigured));
    transport_.later(context, [done = std::move(done)] {
      // With no origin configured, nothing is sent. The error still arrives through the
      // transport's `later` with the same context, not inside this call.
      done({std::nullopt, std::nullopt, clientError(-1, QLatin1String(AccountSettings::kServerNotConfigured))});
    });
    return;
  }
  QNetworkRequest request = AccountTransport::request(QUrl(*origin + QString::fromLatin1(path)));
  if (bearer) {
    // Bearer requests carry only the Authorization header and no content type; all other requests
    // send JSON bodies.
    request.setRawHeader("Authorization", "Bearer " + *bearer);
  } else {
    request.setRawHeader("Content-Type", "application/json");
  }
  transport_.send(request, "POST", body, kTimeoutMs, context, [fallback, done = std::move(done)](const AccountReply& reply) {
    if (reply.transportFailed) {
      return done({std::nullopt, std::nullopt, {QStringLiteral("QNetworkReply"), reply.error, reply.errorText}});
    }
    // Any status other than 200 fails. failureText picks the error's text from the reply, and
    // `fallback` stands in for a reply without the server's own words.
    if (reply.status != 200) {
      return done({std::nullopt, reply.status, clientError(reply.status, failureText(reply, fallback))});
    }
    done({reply.body, 200, {}});
  });
}

void NetworkManager::googleLogin(const QJsonObject& payload, QObject* context, Completion<QJsonObject> done) {
  send(wire::kGoogleLoginPath, QJsonDocument(payload).toJson(QJsonDocument::Compact), std::nullopt,
       kGoogleLoginFailed, context, [done = std::move(done)](const Outcome& outcome) {
         if (!outcome.body) return done({std::nullopt, outcome.error});
         done(readDictionary(*outcome.body, kGoogleLoginFailed));
       });
}

void NetworkManager::forgotPassword(const QString& email, QObject* context, Completion<ForgotPasswordResponse> done) {
  send(wire::kForgotPasswordPath, ForgotPasswordRequest{email}.encode(), std::nullopt, kResetFailed, context,
       [done = std::move(done)](const Outcome& outcome) {
         if (!outcome.body) return done({std::nullopt, outcome.error});
         QString error;
         std::optional<QJsonObject> object = model::parseJsonObject(*outcome.body, &error);
         std::optional<ForgotPasswordResponse> reply =
             object ? ForgotPasswordResponse::fromJson(*object, &error) : std::nullopt;
         if (!reply) {
           dlog(QStringLiteral("❌ JSON decode error: ") + error);
           // A 200 body that is not a reset reply fails with code -1. It shows the server's error
           // text from the body when there is one, and the reset fallback otherwise.
           return done({std::nullopt, {QStringLiteral("JSON"), -1, serverErrorText(*outcome.body).value_or(kResetFailed)}});
         }
         done({std::move(reply), {}});
       });
}

void NetworkManager::logout(const QString& accessToken, QObject* context, Completion<bool> done) {
  send(wire::kLogoutPath, {}, accessToken.toUtf8(), kLogoutFailed, context, [done = std::move(done)](const Outcome& outcome) {
    if (outcome.body) return done({true, {}});
    // A non-200 reply is reported with the generic logout text, whatever the server said. Transfer
    // errors and a missing origin keep their own error.
    if (outcome.status) return done({std::nullopt, clientError(*outcome.status, kLogoutFailed)});
    done({std::nullopt, outcome.error});
  });
}

void NetworkManager::updateDeviceUUID(const QString& accessToken, const QString& deviceUUID, QObject* context,
                                      Completion<QJsonObject> done) {
  const QByteArray body = UpdateDeviceUUIDRequest{accessToken, deviceUUID}.encode();
  const std::optional<QString> origin = settings_.serverOrigin();
  // The origin is logged as empty when it is unset; `send` then reports the missing origin itself.
  dlog(QStringLiteral("📱 Updating device UUID at: ") + origin.value_or(QString()) +
       QString::fromLatin1(wire::kUpdateDeviceUUIDPath));
  // The body carries the token: only its size is written.
  dlog(QStringLiteral("📱 Device UUID request body: ") + QString::number(body.size()) + QStringLiteral(" bytes"));
  send(wire::kUpdateDeviceUUIDPath, body, std::nullopt, kDeviceUpdateFailed, context,
       [done = std::move(done)](const Outcome& outcome) {
    if (!outcome.body) return done({std::nullopt, outcome.error});
    done(readDictionary(*outcome.body, kDeviceUpdateFailed));
  });
}

}  // namespace account
