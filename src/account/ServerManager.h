#pragma once

#include "account/AccountMessages.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

namespace account {

class AccountSettings;
class AccountTransport;
class DeviceManager;

// The client of the account server's JSON interface for sign-in, registration, the user's server
// statistics, the session check and the profile change. Every outcome comes back as one envelope:
// a failure of any kind (no server configured, no connection, a status other than 200, an empty or
// unreadable body, the server's own failure) is an envelope with `success` false and no data. Its
// error is the transfer's description, or the server's own words ("error", else "message", of a
// JSON body, whatever the status), or none when the body has no such text: the caller then says
// what failed. Never a raw body or a decoder's message. Completions run on the main thread, unless
// their context object is gone by then.
class ServerManager : public QObject {
  Q_OBJECT
 public:
  static constexpr int64_t kTimeoutMs = 60000;
  template <typename T>
  using Completion = std::function<void(const ServerResponse<T>&)>;

  // `appVersion` goes out as "X-App-Version" and "appVersion" ("1.0.0" when empty).
  ServerManager(AccountTransport& transport, DeviceManager& devices, const AccountSettings& settings,
                QString appVersion, QObject* parent = nullptr);

  void login(const QString& email, const QString& password, QObject* context, Completion<UserLoginResponse> done);
  void registerUser(const QString& name, const QString& email, const QString& password, QObject* context,
                    Completion<UserRegistrationResponse> done);
  // Sent with the access token as the bearer authorization; read like the sign-in's reply.
  void userStats(const QString& accessToken, const QString& userId, QObject* context, Completion<UserStats> done);
  void validateSession(const QString& accessToken, const QString& deviceUUID, QObject* context,
                       Completion<SessionValidation> done);
  // Sent with the access token as the bearer authorization.
  void updateProfile(const QString& accessToken, const QString& firstName, const QString& lastName, QObject* context,
                     Completion<ProfileUpdateResponse> done);

  QString appVersion() const;

 private:
  enum class Variant { api, direct, authenticated };
  ServerLoginRequest loginRequest(const QString& email, const QString& password) const;
  template <typename T>
  void send(Variant variant, const char* path, const QByteArray& body, const QString& bearer, QObject* context,
            Completion<T> done);

  AccountTransport& transport_;
  DeviceManager& devices_;
  const AccountSettings& settings_;
  QString appVersion_;
};

}  // namespace account
