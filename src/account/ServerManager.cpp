/*
 * Builds the account server's JSON POST requests and turns each reply into a ServerResponse for
 * the caller's completion. Each public call encodes its request message and passes it to send with
 * a Variant. The Variant chooses the URL prefix, whether a bearer header is set, and the rule for
 * reading the reply. send checks that a server origin is set, adds the headers, and gives the
 * transport a callback. That callback turns transfer failures, statuses other than 200 and empty
 * bodies into refusals, and passes every other body to readReply. readReply tries the envelope
 * form first and the bare payload second.
 */
#include "account/ServerManager.h"

#include "account/AccountConstants.h"
#include "account/AccountSettings.h"
#include "account/AccountTransport.h"
#include "account/ClientInfo.h"
#include "account/DeviceManager.h"
#include "model/JsonMemberReader.h"
#include "platform/Log.h"

#include <QNetworkRequest>

namespace account {
namespace {

using platform::dlog;

// Wraps a Latin-1 wire constant as a QString.
QString text(const char* latin1) { return QString::fromLatin1(latin1); }

// The bare payload of a reply body.
template <typename T>
std::optional<T> readBare(const QByteArray& body, QString* error) {
  // A body that is not a JSON object gives nullopt, with the parser's reason in `error`; otherwise
  // the whole object is decoded as T, with no success flag or data member looked for.
  const std::optional<QJsonObject> object = model::parseJsonObject(body, error);
  if (!object) return std::nullopt;
  return T::fromJson(*object, error);
}

// A failure with the server's own words, or with no text when the body has none (the caller
// says what failed then).
template <typename T>
ServerResponse<T> refusal(const QByteArray& body) {
  // The reply has success false and no data, and carries whatever serverErrorText finds in the
  // body, which may be nothing.
  return {false, std::nullopt, serverErrorText(body)};
}

// A 200 reply with a body, read by its rule. The server's failure (success false without data) is
// taken as read, with its "error" (else "message") as the text.
template <typename T>
ServerResponse<T> readReply(const QByteArray& body, ReplyRule rule) {
  // An unparseable body leaves `envelope` empty, and its reason goes only to the log below.
  QString envelopeError;
  std::optional<ServerResponse<T>> envelope;
  if (const std::optional<QJsonObject> object = model::parseJsonObject(body, &envelopeError)) {
    envelope = readEnvelope<T>(*object, &envelopeError);
  }
  // An envelope with success false and no data is the server's refusal, so the bare form is never
  // tried for it.
  if (envelope && !envelope->success && !envelope->data) {
    dlog(QStringLiteral("⚠️ Server reported a failure"));
    return refusal<T>(body);
  }
  // Under anyEnvelope, an envelope is accepted even without data. Under envelopeWithData it needs
  // data: success true with no data is logged and falls through to decoding the whole object as T.
  if (envelope && (envelope->data || rule == ReplyRule::anyEnvelope)) {
    dlog(rule == ReplyRule::anyEnvelope ? QStringLiteral("✅ Server request successful (ServerResponse format)")
                                        : QStringLiteral("✅ Server request successful (ServerResponse wrapper format with data)"));
    return *envelope;
  }
  if (rule == ReplyRule::envelopeWithData) {
    if (envelope) {
      dlog(QStringLiteral("⚠️ ServerResponse decoded but data is nil, trying direct decode"));
    } else {
      dlog(QStringLiteral("⚠️ Failed to decode as ServerResponse wrapper: ") + envelopeError);
    }
  }
  // Last attempt: the body as T itself, which counts as success with no error text.
  QString bareError;
  if (std::optional<T> payload = readBare<T>(body, &bareError)) {
    dlog(QStringLiteral("✅ Server request successful (direct format)"));
    return {true, std::move(payload), std::nullopt};
  }
  if (rule == ReplyRule::envelopeWithData) dlog(QStringLiteral("❌ Failed to decode as direct format: ") + bareError);
  dlog(QStringLiteral("❌ JSON decode error: ") + bareError);
  // Neither form decoded, so only the server's own words go back, never bareError.
  return refusal<T>(body);
}

}  // namespace

// Holds references, so the transport, device manager and settings must outlive this object.
ServerManager::ServerManager(AccountTransport& transport, DeviceManager& devices, const AccountSettings& settings,
                             QString appVersion, QObject* parent)
    : QObject(parent), transport_(transport), devices_(devices), settings_(settings),
      appVersion_(std::move(appVersion)) {}

QString ServerManager::appVersion() const {
  // An empty version falls back to wire::kDefaultAppVersion on every call, for both the header and
  // the login body.
  return appVersion_.isEmpty() ? text(wire::kDefaultAppVersion) : appVersion_;
}

// Shared by login and registerUser: the credentials plus the device UUID and the client's
// platform, device, locale and time-zone details.
ServerLoginRequest ServerManager::loginRequest(const QString& email, const QString& password) const {
  ServerLoginRequest r;
  r.email = email;
  r.password = password;
  r.deviceUUID = devices_.getDeviceUUID();
  r.appVersion = appVersion();
  r.platform = text(wire::kPlatformHeader);
  r.platformType = text(wire::kPlatformType);
  r.deviceType = text(wire::kDeviceType);
  r.deviceModel = ClientInfo::deviceModel();
  r.osVersion = ClientInfo::osVersion();
  r.timezone = ClientInfo::timeZoneId();
  r.country = ClientInfo::countryCode();
  r.language = ClientInfo::languageCode();
  r.loginMethod = text(wire::kEmailLoginMethod);
  return r;
}

void ServerManager::login(const QString& email, const QString& password, QObject* context,
                          Completion<UserLoginResponse> done) {
  // Goes under the /api base with no bearer; the reply must bring data in an envelope or be the
  // bare payload.
  send<UserLoginResponse>(Variant::api, wire::kLoginPath, loginRequest(email, password).encode(), {}, context,
                          std::move(done));
}

void ServerManager::registerUser(const QString& name, const QString& email, const QString& password, QObject* context,
                                 Completion<UserRegistrationResponse> done) {
  // Registration sends the same login request, wrapped with the name.
  const RegistrationRequest request{name, loginRequest(email, password)};
  send<UserRegistrationResponse>(Variant::api, wire::kRegisterPath, request.encode(), {}, context, std::move(done));
}

void ServerManager::userStats(const QString& accessToken, const QString& userId, QObject* context,
                              Completion<UserStats> done) {
  // As an api request, the token is sent only because it is non-empty: an empty token sends no
  // Authorization header.
  const UserStatsRequest request{userId, devices_.getDeviceUUID()};
  send<UserStats>(Variant::api, wire::kUserStatsPath, request.encode(), accessToken, context, std::move(done));
}

void ServerManager::validateSession(const QString& accessToken, const QString& deviceUUID, QObject* context,
                                    Completion<SessionValidation> done) {
  // The token travels in the body, not as a header: send gets an empty bearer, there is no /api
  // prefix, and any envelope is accepted.
  const SessionValidationRequest request{accessToken, deviceUUID, text(wire::kPlatformType)};
  send<SessionValidation>(Variant::direct, wire::kValidateSessionPath, request.encode(), {}, context,
                          std::move(done));
}

void ServerManager::updateProfile(const QString& accessToken, const QString& firstName, const QString& lastName,
                                  QObject* context, Completion<ProfileUpdateResponse> done) {
  // The authenticated variant always sets Authorization, so an empty token goes out as "Bearer "
  // alone.
  const ProfileUpdateRequest request{firstName, lastName};
  send<ProfileUpdateResponse>(Variant::authenticated, wire::kUpdateProfilePath, request.encode(), accessToken, context,
                              std::move(done));
}

template <typename T>
void ServerManager::send(Variant variant, const char* path, const QByteArray& body, const QString& bearer,
                         QObject* context, Completion<T> done) {
  const std::optional<QString> origin = settings_.serverOrigin();
  if (!origin) {
    // Nothing is sent.
    dlog(QStringLiteral("❌ ") + QLatin1String(AccountSettings::kServerNotConfigured));
    // The failure is handed to transport_.later with the context, as a real reply would be,
    // instead of being passed to `done` inside this call.
    transport_.later(context, [done = std::move(done)] {
      done(ServerResponse<T>::failure(QLatin1String(AccountSettings::kServerNotConfigured)));
    });
    return;
  }
  // Only api requests get kApiBase: origin + kApiBase + kLoginPath, but origin +
  // kValidateSessionPath.
  const QUrl url(*origin + (variant == Variant::api ? text(wire::kApiBase) : QString()) + text(path));
  QNetworkRequest request = AccountTransport::request(url);
  request.setRawHeader("Content-Type", "application/json");
  // A request of the interface under "/api" carries the token when it has one (the statistics).
  if (variant == Variant::authenticated || !bearer.isEmpty()) {
    request.setRawHeader("Authorization", "Bearer " + bearer.toUtf8());
  }
  request.setRawHeader("X-App-Version", appVersion().toUtf8());
  request.setRawHeader("X-Platform", wire::kPlatformHeader);

  switch (variant) {
    case Variant::api:
      dlog(QStringLiteral("🌐 ServerManager: Making request to ") + url.toString(QUrl::FullyEncoded));
      // The body carries the password: only its size is written.
      dlog(QStringLiteral("📤 Request body: ") + QString::number(body.size()) + QStringLiteral(" bytes"));
      break;
    case Variant::direct:
      dlog(QStringLiteral("🌐 ServerManager: Making direct request to ") + url.toString(QUrl::FullyEncoded));
      break;
    case Variant::authenticated:
      dlog(QStringLiteral("🌐 ServerManager: Making authenticated direct request to ") +
           url.toString(QUrl::FullyEncoded));
      break;
  }
  // api replies need data in an envelope, or else the bare form; direct and authenticated replies
  // accept any envelope.
  const ReplyRule rule = variant == Variant::api ? ReplyRule::envelopeWithData : ReplyRule::anyEnvelope;
  transport_.send(request, "POST", body, kTimeoutMs, context,
                  [variant, rule, done = std::move(done)](const AccountReply& reply) {
                    // A transfer failure carries the transport's error text, and the status and
                    // body are not read.
                    if (reply.transportFailed) {
                      dlog((variant == Variant::direct ? QStringLiteral("❌ Server error: ")
                                                       : QStringLiteral("❌ Server request failed: ")) +
                           reply.errorText);
                      return done(ServerResponse<T>::failure(reply.errorText));
                    }
                    dlog(QStringLiteral("📥 HTTP status: ") + QString::number(reply.status));
                    dlog(QStringLiteral("📥 Response size: ") + QString::number(reply.body.size()) +
                         QStringLiteral(" bytes"));
                    // Any status other than 200, even another 2xx, is a refusal with the words
                    // found in the body.
                    if (reply.status != 200) return done(refusal<T>(reply.body));
                    if (reply.body.isEmpty()) {
                      dlog(QStringLiteral("⚠️ Server returned empty response"));
                      // An empty 200 body has no text, so the refusal's error is empty and the
                      // caller names the failure.
                      return done(refusal<T>(reply.body));
                    }
                    done(readReply<T>(reply.body, rule));
                  });
}

}  // namespace account
