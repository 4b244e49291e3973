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

ActionError clientError(int code, const QString& text) { return {kDomain, code, text}; }

// A 200 body read as JSON: its object, an empty object for any other JSON value, or the reader's
// error.
ActionResult<QJsonObject> readDictionary(const QByteArray& body) {
  QJsonParseError parseError{};
  const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
  if (parseError.error != QJsonParseError::NoError) {
    return {std::nullopt, {QStringLiteral("JSON"), parseError.error, parseError.errorString()}};
  }
  return {doc.isObject() ? doc.object() : QJsonObject(), {}};
}

}  // namespace

// A request's result before its action reads the body: a status 200 body, or the error.
struct NetworkManager::Outcome {
  std::optional<QByteArray> body;
  std::optional<int> status;  // the HTTP status of a failed exchange that had one
  ActionError error;
};

NetworkManager::NetworkManager(AccountTransport& transport, const AccountSettings& settings, QObject* parent)
    : QObject(parent), transport_(transport), settings_(settings) {}

void NetworkManager::send(const char* path, const QByteArray& body, const std::optional<QByteArray>& bearer,
                          QObject* context, std::function<void(const Outcome&)> done) {
  const std::optional<QString> origin = settings_.serverOrigin();
  if (!origin) {
    dlog(QStringLiteral("❌ ") + QLatin1String(AccountSettings::kServerNotConfigured));
    transport_.later(context, [done = std::move(done)] {
      done({std::nullopt, std::nullopt, clientError(-1, QLatin1String(AccountSettings::kServerNotConfigured))});
    });
    return;
  }
  QNetworkRequest request = AccountTransport::request(QUrl(*origin + QString::fromLatin1(path)));
  if (bearer) {
    request.setRawHeader("Authorization", "Bearer " + *bearer);
  } else {
    request.setRawHeader("Content-Type", "application/json");
  }
  transport_.send(request, "POST", body, kTimeoutMs, context, [done = std::move(done)](const AccountReply& reply) {
    if (reply.transportFailed) {
      return done({std::nullopt, std::nullopt, {QStringLiteral("QNetworkReply"), reply.error, failureText(reply)}});
    }
    if (reply.status != 200) return done({std::nullopt, reply.status, clientError(reply.status, failureText(reply))});
    done({reply.body, 200, {}});
  });
}

void NetworkManager::googleLogin(const QJsonObject& payload, QObject* context, Completion<QJsonObject> done) {
  send(wire::kGoogleLoginPath, QJsonDocument(payload).toJson(QJsonDocument::Compact), std::nullopt, context,
       [done = std::move(done)](const Outcome& outcome) {
         if (!outcome.body) return done({std::nullopt, outcome.error});
         done(readDictionary(*outcome.body));
       });
}

void NetworkManager::forgotPassword(const QString& email, QObject* context, Completion<ForgotPasswordResponse> done) {
  send(wire::kForgotPasswordPath, ForgotPasswordRequest{email}.encode(), std::nullopt, context,
       [done = std::move(done)](const Outcome& outcome) {
         if (!outcome.body) return done({std::nullopt, outcome.error});
         QString error;
         std::optional<QJsonObject> object = model::parseJsonObject(*outcome.body, &error);
         std::optional<ForgotPasswordResponse> reply =
             object ? ForgotPasswordResponse::fromJson(*object, &error) : std::nullopt;
         if (!reply) return done({std::nullopt, {QStringLiteral("JSON"), -1, error}});
         done({std::move(reply), {}});
       });
}

void NetworkManager::logout(const QString& accessToken, QObject* context, Completion<bool> done) {
  send(wire::kLogoutPath, {}, accessToken.toUtf8(), context, [done = std::move(done)](const Outcome& outcome) {
    if (outcome.body) return done({true, {}});
    if (outcome.status) return done({std::nullopt, clientError(*outcome.status, QStringLiteral("Logout failed"))});
    done({std::nullopt, outcome.error});
  });
}

void NetworkManager::updateDeviceUUID(const QString& accessToken, const QString& deviceUUID, QObject* context,
                                      Completion<QJsonObject> done) {
  const QByteArray body = UpdateDeviceUUIDRequest{accessToken, deviceUUID}.encode();
  const std::optional<QString> origin = settings_.serverOrigin();
  dlog(QStringLiteral("📱 Updating device UUID at: ") + origin.value_or(QString()) +
       QString::fromLatin1(wire::kUpdateDeviceUUIDPath));
  // The body carries the token: only its size is written.
  dlog(QStringLiteral("📱 Device UUID request body: ") + QString::number(body.size()) + QStringLiteral(" bytes"));
  send(wire::kUpdateDeviceUUIDPath, body, std::nullopt, context, [done = std::move(done)](const Outcome& outcome) {
    if (!outcome.body) return done({std::nullopt, outcome.error});
    done(readDictionary(*outcome.body));
  });
}

}  // namespace account
