#pragma once

#include "account/AccountMessages.h"
#include "account/AccountRecords.h"
#include "model/Settings.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace platform {
class Clock;
class Defaults;
class NotificationCenter;
class Timer;
}  // namespace platform

namespace account {

class DeviceManager;
class GoogleSignInManager;
class KeychainManager;
class LocalizationManager;
class NetworkManager;
class ServerManager;

// The account state of the program: whether a user is signed in, who, whether an account operation
// is under way and the text of the last failure. It registers and signs users in (e-mail and
// password, or Google), asks for password-reset mail, signs out, changes the profile name and
// reports the device identifier; it keeps the token and the session in the keychain, brings a
// stored session back when it is created, and has the server confirm the session every 60 s while
// a user is signed in.
//
// Operations never wait for the keychain: the state changes at once and the keychain's jobs follow
// in order. The session's token stays in memory for the run and every request that needs it takes
// it from there, so a sign-in lasts until the program quits even when the keychain keeps nothing.
// A sign-out whose removal from the keychain does not succeed is remembered (a flag in the
// defaults, nothing of the session): the next launch removes that session instead of restoring
// it. Each operation reports through the published properties (`changed` follows every
// assignment) and calls its `done` once when it has ended. Lives on the main thread.
class AuthenticationManager : public QObject {
  Q_OBJECT
 public:
  static constexpr int64_t kSessionCheckIntervalMs = 60000;
  static constexpr int64_t kEmailTokenLifetimeSeconds = 2592000;  // 30 days
  static constexpr int64_t kTokenLifetimeSeconds = 604800;        // 7 days: registration, Google
  static constexpr const char* kCurrentUserKey = model::keys::currentUser;
  static constexpr const char* kSignOutPendingKey = model::keys::accountSignOutPending.name;

  struct Collaborators {
    KeychainManager& keychain;
    ServerManager& server;
    NetworkManager& network;
    DeviceManager& devices;
    GoogleSignInManager& google;
    const LocalizationManager& localization;
    platform::Defaults& defaults;
    platform::Clock& clock;
    platform::NotificationCenter& notifications;
  };
  using Done = std::function<void()>;
  using Accepted = std::function<void(bool)>;

  // Starts bringing a stored session back (or removing it, when a sign-out's removal is owed).
  explicit AuthenticationManager(Collaborators collaborators, QObject* parent = nullptr);
  ~AuthenticationManager() override;

  bool isAuthenticated() const { return isAuthenticated_; }
  const std::optional<User>& currentUser() const { return currentUser_; }
  bool isLoading() const { return isLoading_; }
  const std::optional<QString>& errorMessage() const { return errorMessage_; }
  // The signed-in session's token (none while signed out); held in memory only.
  const std::optional<AuthToken>& token() const { return token_; }

  void registerUser(const QString& email, const QString& password, const QString& name, Done done = {});
  void login(const QString& email, const QString& password, Done done = {});
  // Ends when the attempt has ended: signed in, failed, or replaced by a newer attempt (which ends
  // this one without touching the state).
  void loginWithGoogle(Done done = {});
  void forgotPassword(const QString& email, Done done = {});
  // Signs out at once: the server is told and the keychain cleared in the background.
  void logout(Done done = {});
  // Whether the server accepted the new name.
  void updateProfile(const QString& firstName, const QString& lastName, Accepted done = {});
  // Whether the server confirmed this device's identifier.
  void updateDeviceUUIDOnServer(Accepted done = {});

  // The session check.
  void startSessionValidationMonitoring();
  void stopSessionValidationMonitoring();
  bool isSessionValidationRunning() const;
  // One check, as a tick of the timer runs it; skipped while the previous one is still under way.
  void validateSession();
  bool isSessionCheckInFlight() const { return checkInFlight_; }
  // Verdicts received, those ignored included; and those ignored because the token they were
  // asked about is no longer the stored one.
  int sessionVerdicts() const { return sessionVerdicts_; }
  int ignoredSessionVerdicts() const { return ignoredSessionVerdicts_; }

  // The `User` of a registration or an e-mail sign-in; a time that is not an internet date-time
  // becomes `now`.
  static User userFromServer(const ServerUser& server, const QDateTime& now);
  // The `User` of a Google sign-in from the reply's "user" object.
  static User userFromGoogle(const QJsonObject& user, const QString& deviceUUID, const QDateTime& now);
  // Whether a verdict ends the session (a failed check never does).
  static bool sessionEnds(const ServerResponse<SessionValidation>& reply);

 signals:
  void changed();

 private:
  void loadStoredSession();
  void storeUserData(const AuthToken& token, const User& user);
  void processGoogleLogin(const QString& token, const QJsonObject& user);
  void clearLocalSession();
  // Removes the stored session from the keychain; until that succeeds, the next launch owes it.
  void removeStoredSession();
  void setSignOutPending(bool pending);
  void handleSessionExpired();
  AuthToken makeToken(const QString& text, const User& user, int64_t lifetimeSeconds) const;

  void setAuthenticated(bool value);
  void setCurrentUser(const std::optional<User>& user);
  void setLoading(bool value);
  void setErrorMessage(const std::optional<QString>& text);

  Collaborators c_;
  std::unique_ptr<platform::Timer> sessionValidationTimer_;
  bool isAuthenticated_ = false;
  std::optional<User> currentUser_;
  bool isLoading_ = false;
  std::optional<QString> errorMessage_;
  std::optional<AuthToken> token_;
  // Changes whenever the stored session is replaced or removed (sign-in, registration, sign-out),
  // so a keychain answer that arrives later can tell it is out of date.
  uint64_t generation_ = 0;
  uint64_t googleAttempt_ = 0;
  bool checkInFlight_ = false;
  int sessionVerdicts_ = 0;
  int ignoredSessionVerdicts_ = 0;
};

}  // namespace account
