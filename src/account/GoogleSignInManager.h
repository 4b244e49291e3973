#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <optional>

namespace platform {
class Clock;
}

namespace account {

class AccountSettings;
class AccountTransport;

// Sign-in with Google in the system browser: the OAuth authorization-code flow with PKCE (S256) and
// a random `state`, answered to a one-shot listener on 127.0.0.1. The browser gets Google's consent
// page; its answer comes back to the listener, the code is exchanged for the tokens, and the user's
// claims (from the ID token, or the userinfo endpoint for what it lacks) become the payload that the
// account server's Google sign-in takes. The payload carries the ID token, never the access token.
//
// One attempt at a time: a new attempt ends the one under way, whose handler then hears
// `superseded` once. An attempt ends after the browser's answer, after `kAttemptTimeoutMs` (on the
// platform clock), or when superseded; its handler is called exactly once.
class GoogleSignInManager : public QObject {
  Q_OBJECT
 public:
  static constexpr int64_t kAttemptTimeoutMs = 5 * 60 * 1000;
  static constexpr int64_t kRequestTimeoutMs = 30000;
  static constexpr const char* kScopes = "openid email profile";
  static constexpr const char* kCallbackPath = "/callback";

  struct Outcome {
    enum class Kind { success, failure, superseded };
    Kind kind = Kind::failure;
    QJsonObject userData;  // success: the payload for the account server
    QString error;         // failure: the user's text
  };
  using Handler = std::function<void(const Outcome&)>;
  // Shows a URL in the system browser; false when it could not.
  using UrlOpener = std::function<bool(const QUrl&)>;

  GoogleSignInManager(AccountTransport& transport, const AccountSettings& settings, platform::Clock& clock,
                      UrlOpener opener, QString appVersion, QObject* parent = nullptr);
  ~GoogleSignInManager() override;

  // Starts one sign-in for this device; the outcome reaches `handler` later, on the main thread.
  void signIn(const QString& deviceUUID, Handler handler);
  bool isSignInRunning() const { return attempt_ != nullptr; }

  // A URL handed to the program from outside (the URL scheme, a later launch) never belongs to
  // this sign-in, whose answer comes to its own listener.
  static bool handleURL(const QUrl& url);

  // A new random text of `bytes` random bytes, base64url without padding.
  static QByteArray randomUrlSafe(int bytes);
  // The S256 challenge of a verifier.
  static QByteArray codeChallenge(const QByteArray& verifier);
  // The claims in an ID token's payload (its signature is not checked: it came over verified TLS
  // and the account server checks it), or nothing when it is no token of a JSON object.
  static std::optional<QJsonObject> idTokenClaims(const QString& idToken);
  // The account server's payload for a signed-in Google user.
  QJsonObject userData(const QJsonObject& claims, const QString& idToken, const QString& deviceUUID) const;

 private:
  class Attempt;
  friend class Attempt;
  void attemptEnded(Attempt* attempt);

  AccountTransport& transport_;
  const AccountSettings& settings_;
  platform::Clock& clock_;
  UrlOpener opener_;
  QString appVersion_;
  Attempt* attempt_ = nullptr;
};

}  // namespace account
