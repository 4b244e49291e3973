#pragma once

#include "account/AccountMessages.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace account {

class AccountSettings;
class AccountTransport;

// Why an action of the account server failed: the client's own errors have the domain
// "AuthenticationManager" (code -1, or the HTTP status); a transfer error keeps its own domain and
// code; a reply that does not read has the domain "JSON".
struct ActionError {
  QString domain;
  int code = 0;
  QString localizedDescription;
};

// A value, or the error of the action.
template <typename T>
struct ActionResult {
  std::optional<T> value;
  ActionError error;
  bool ok() const { return value.has_value(); }
};

// The second client of the account server: the actions under "/api.php" (completing a Google
// sign-in, asking for a password-reset mail, signing out, reporting the device identifier). Only
// status 200 succeeds. Requests carry only the header of their action. Completions run on the main
// thread, unless their context object is gone by then.
class NetworkManager : public QObject {
  Q_OBJECT
 public:
  static constexpr int64_t kTimeoutMs = 30000;
  // What an action says when it failed and the server's reply has no words of its own.
  static constexpr const char* kGoogleLoginFailed = "Google login failed";
  static constexpr const char* kResetFailed = "Failed to send reset email";
  static constexpr const char* kLogoutFailed = "Logout failed";
  static constexpr const char* kDeviceUpdateFailed = "Device update failed";
  template <typename T>
  using Completion = std::function<void(const ActionResult<T>&)>;

  NetworkManager(AccountTransport& transport, const AccountSettings& settings, QObject* parent = nullptr);

  // The payload is sent as it is; the reply's object is handed back as it is (an empty one for a
  // reply that is JSON but no object).
  void googleLogin(const QJsonObject& payload, QObject* context, Completion<QJsonObject> done);
  void forgotPassword(const QString& email, QObject* context, Completion<ForgotPasswordResponse> done);
  void logout(const QString& accessToken, QObject* context, Completion<bool> done);
  void updateDeviceUUID(const QString& accessToken, const QString& deviceUUID, QObject* context,
                        Completion<QJsonObject> done);

 private:
  struct Outcome;
  // `fallback`: the action's text for a failed reply without the server's own words.
  void send(const char* path, const QByteArray& body, const std::optional<QByteArray>& bearer,
            const QString& fallback, QObject* context, std::function<void(const Outcome&)> done);
  AccountTransport& transport_;
  const AccountSettings& settings_;
};

}  // namespace account
