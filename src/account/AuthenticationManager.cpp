/*
 * Holds the signed-in state of the account and publishes every change through changed.
 * Registration, e-mail and Google sign-in, password reset, profile and device updates call the
 * server clients with this object as context, so a reply that arrives after the manager is gone is
 * dropped. generation_ counts session changes. Asynchronous keychain and server answers capture it
 * and act only while it is unchanged, so an older sign-in's or sign-out's answer cannot overwrite
 * a newer state. A sign-out records a pending removal in the defaults before deleting the keychain
 * items, and a periodic timer checks the current token with the server while signed in.
 */
#include "account/AuthenticationManager.h"

#include "account/AccountConstants.h"
#include "account/AccountTransport.h"
#include "account/DeviceManager.h"
#include "account/GoogleSignInManager.h"
#include "account/KeychainManager.h"
#include "account/LocalizationManager.h"
#include "account/NetworkManager.h"
#include "account/ServerManager.h"
#include "model/NotificationNames.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"

#include <QPointer>

#include <cmath>

namespace account {
namespace {

using platform::dlog;

// Fallback texts of the account services, in Arabic whatever the interface language.
const QString kRegistrationFailed = QStringLiteral("فشل في إنشاء الحساب. تحقق من بياناتك وحاول مرة أخرى.");
const QString kLoginFailed = QStringLiteral("فشل في تسجيل الدخول. تحقق من بياناتك وحاول مرة أخرى.");
const QString kSignedInElsewhere = QStringLiteral("تم تسجيل الدخول من جهاز آخر. يرجى تسجيل الدخول مرة أخرى.");

// These let every path end with call(done), whether or not the caller passed a callback.
void call(const AuthenticationManager::Done& done) {
  if (done) done();
}
void call(const AuthenticationManager::Accepted& done, bool accepted) {
  if (done) done(accepted);
}

}  // namespace

AuthenticationManager::AuthenticationManager(Collaborators collaborators, QObject* parent)
    : QObject(parent), c_(collaborators), sessionValidationTimer_(std::make_unique<platform::Timer>(c_.clock)) {
  // The timer exists before loadStoredSession runs, so a restored session can start monitoring.
  // The load answers asynchronously, so the restored state appears only after the keychain
  // replies.
  sessionValidationTimer_->onTimeout = [this] { validateSession(); };
  loadStoredSession();
}

AuthenticationManager::~AuthenticationManager() = default;

// --- Published properties: every assignment is announced.

void AuthenticationManager::setAuthenticated(bool value) {
  isAuthenticated_ = value;
  emit changed();
}

void AuthenticationManager::setCurrentUser(const std::optional<User>& user) {
  currentUser_ = user;
  emit changed();
}

void AuthenticationManager::setLoading(bool value) {
  isLoading_ = value;
  emit changed();
}

void AuthenticationManager::setErrorMessage(const std::optional<QString>& text) {
  errorMessage_ = text;
  emit changed();
}

// --- Records made from the server's replies.

User AuthenticationManager::userFromServer(const ServerUser& server, const QDateTime& now) {
  User user;
  user.id = server.id;
  user.email = server.email;
  user.name = server.name;
  user.loginMethod = LoginMethod::email;
  user.deviceUUID = server.deviceUUID;
  // A server date that is missing or cannot be parsed falls back to `now`.
  user.createdAt = parseInternetDateTime(server.createdAt).value_or(now);
  user.lastLoginAt = parseInternetDateTime(server.lastLoginAt).value_or(now);
  return user;
}

User AuthenticationManager::userFromGoogle(const QJsonObject& data, const QString& deviceUUID, const QDateTime& now) {
  User user;
  const QJsonValue id = data.value(QStringLiteral("id"));
  if (id.isString()) {
    user.id = id.toString();
  } else if (id.isDouble() && std::trunc(id.toDouble()) == id.toDouble() && std::fabs(id.toDouble()) < 9.0e15) {
    user.id = QString::number(id.toInteger());
  } else {
    user.id = QStringLiteral("0");
  }
  const QJsonValue email = data.value(QStringLiteral("email"));
  user.email = email.isString() ? email.toString() : QString();
  const QJsonValue name = data.value(QStringLiteral("name"));
  if (name.isString()) user.name = name.toString();
  user.loginMethod = LoginMethod::google;
  user.deviceUUID = deviceUUID;
  user.createdAt = now;
  user.lastLoginAt = now;
  return user;
}

AuthToken AuthenticationManager::makeToken(const QString& text, const User& user, int64_t lifetimeSeconds) const {
  // The same text fills both the access and the refresh token. The expiry is the clock's now plus
  // the lifetime in seconds.
  return {text, text, c_.clock.now().addSecs(lifetimeSeconds), user};
}

// --- Registration and sign-in.

void AuthenticationManager::registerUser(const QString& email, const QString& password, const QString& name,
                                         Done done) {
  setLoading(true);
  setErrorMessage(std::nullopt);
  // A validation message ends the attempt before any request is made; loading is reset and the
  // callback still runs.
  if (const auto message =
          LocalizationManager::validateRegistrationInput(email, password, name, c_.localization.currentLanguage())) {
    setErrorMessage(message);
    setLoading(false);
    return call(done);
  }
  dlog(QStringLiteral("📝 Registering a new account"));
  c_.server.registerUser(name, email, password, this, [this, done](const ServerResponse<UserRegistrationResponse>& reply) {
    if (reply.success && reply.data) {
      const User user = userFromServer(reply.data->user, c_.clock.now());
      const AuthToken token = makeToken(reply.data->token, user, kTokenLifetimeSeconds);
      // Registration bumps generation_ and saves the token, plus a user record under
      // kCurrentUserKey. It does not do the session save or start the monitoring that
      // storeUserData does.
      ++generation_;
      token_ = token;
      setCurrentUser(user);
      setAuthenticated(true);
      c_.keychain.saveToken(token);
      c_.defaults.setData(QString::fromLatin1(kCurrentUserKey), user.encode());
      dlog(QStringLiteral("✅ Registration successful for user: ") + user.displayName());
    } else {
      setErrorMessage(reply.error.value_or(kRegistrationFailed));
      dlog(QStringLiteral("❌ Registration failed"));
    }
    setLoading(false);
    call(done);
  });
}

void AuthenticationManager::login(const QString& email, const QString& password, Done done) {
  setLoading(true);
  setErrorMessage(std::nullopt);
  if (const auto message = LocalizationManager::validateLoginInput(email, password, c_.localization.currentLanguage())) {
    setErrorMessage(message);
    setLoading(false);
    return call(done);
  }
  dlog(QStringLiteral("🔐 Signing in with e-mail"));
  c_.server.login(email, password, this, [this, done](const ServerResponse<UserLoginResponse>& reply) {
    if (reply.success && reply.data) {
      const User user = userFromServer(reply.data->user, c_.clock.now());
      // E-mail sign-in uses kEmailTokenLifetimeSeconds, while registration and Google sign-in use
      // kTokenLifetimeSeconds.
      storeUserData(makeToken(reply.data->token, user, kEmailTokenLifetimeSeconds), user);
      dlog(QStringLiteral("✅ Login successful for user: ") + user.displayName());
    } else {
      setErrorMessage(reply.error.value_or(kLoginFailed));
      dlog(QStringLiteral("❌ Login failed"));
    }
    setLoading(false);
    call(done);
  });
}

void AuthenticationManager::loginWithGoogle(Done done) {
  setLoading(true);
  setErrorMessage(std::nullopt);
  // Each Google attempt takes a new number. Both callbacks compare it with googleAttempt_, so only
  // the latest attempt changes the error or the loading flag.
  const uint64_t attempt = ++googleAttempt_;
  const QString device = c_.devices.ensureUUIDConsistency();
  // signIn takes no context object, so this QPointer is how the callback notices that the manager
  // has been destroyed.
  QPointer<AuthenticationManager> self(this);
  c_.google.signIn(device, [self, attempt, done](const GoogleSignInManager::Outcome& outcome) {
    // An attempt that a newer one replaced ends without touching the state.
    if (!self || outcome.kind == GoogleSignInManager::Outcome::Kind::superseded || attempt != self->googleAttempt_) {
      return call(done);
    }
    if (outcome.kind == GoogleSignInManager::Outcome::Kind::failure) {
      self->setErrorMessage(outcome.error);
      self->setLoading(false);
      return call(done);
    }
    self->c_.network.googleLogin(outcome.userData, self, [self, attempt, done](const ActionResult<QJsonObject>& result) {
      // self is not checked for null again here, because the network call was given self as its
      // context and runs only while the manager lives.
      if (attempt != self->googleAttempt_) return call(done);
      if (!result.ok()) {
        self->setErrorMessage(result.error.localizedDescription);
      } else {
        const QJsonValue token = result.value->value(QStringLiteral("token"));
        const QJsonValue user = result.value->value(QStringLiteral("user"));
        // A reply without a string token and an object user is reported in the server's own words
        // when there are any, else with the generic Google failure text.
        if (token.isString() && user.isObject()) {
          self->processGoogleLogin(token.toString(), user.toObject());
        } else {
          self->setErrorMessage(serverErrorText(*result.value).value_or(QLatin1String(NetworkManager::kGoogleLoginFailed)));
        }
      }
      self->setLoading(false);
      call(done);
    });
  });
}

void AuthenticationManager::processGoogleLogin(const QString& token, const QJsonObject& data) {
  const QString device = c_.devices.ensureUUIDConsistency();
  const User user = userFromGoogle(data, device, c_.clock.now());
  storeUserData(makeToken(token, user, kTokenLifetimeSeconds), user);
  dlog(QStringLiteral("✅ Google login successful for user: ") + user.displayName());
}

void AuthenticationManager::storeUserData(const AuthToken& token, const User& user) {
  const QString device = c_.devices.ensureUUIDConsistency();
  // The generation is captured here so the save's callback can tell whether a sign-out or a newer
  // sign-in happened in between.
  const uint64_t generation = ++generation_;
  token_ = token;
  // The token is saved on its own first, and the full session (user, token, now, device) is saved
  // after the published state is set.
  c_.keychain.saveToken(token);
  setCurrentUser(user);
  setAuthenticated(true);
  c_.keychain.saveSession({user, token, c_.clock.now(), device}, this, [this, generation](bool saved) {
    // The new session has taken the place of one whose removal was owed, unless it was itself
    // signed out meanwhile.
    if (saved && generation == generation_) setSignOutPending(false);
  });
  startSessionValidationMonitoring();
}

// --- Password reset, sign-out, profile, device.

void AuthenticationManager::forgotPassword(const QString& email, Done done) {
  setLoading(true);
  setErrorMessage(std::nullopt);
  c_.network.forgotPassword(email, this, [this, done](const ActionResult<ForgotPasswordResponse>& result) {
    if (!result.ok()) {
      setErrorMessage(result.error.localizedDescription);
    } else if (result.value->success) {
      setErrorMessage(std::nullopt);
    } else {
      setErrorMessage(result.value->error.value_or(result.value->message.value_or(QLatin1String(NetworkManager::kResetFailed))));
    }
    setLoading(false);
    call(done);
  });
}

void AuthenticationManager::logout(Done done) {
  setLoading(true);
  // The token is copied before clearLocalSession erases it, so the server can still be told which
  // token to end.
  const std::optional<AuthToken> token = token_;
  clearLocalSession();
  // The server is told in the background; its answer changes nothing here.
  if (token) {
    // The answer is only logged; the local sign-out has already happened and does not wait for it.
    c_.network.logout(token->accessToken, this, [](const ActionResult<bool>& result) {
      if (!result.ok()) dlog(QStringLiteral("⚠️ Logout request failed: ") + result.error.localizedDescription);
    });
  }
  setLoading(false);
  call(done);
}

void AuthenticationManager::updateProfile(const QString& firstName, const QString& lastName, Accepted done) {
  if (!isAuthenticated_) return call(done, false);
  if (!token_) {
    dlog(QStringLiteral("❌ Profile update: no authentication token"));
    return call(done, false);
  }
  // The generation at request time decides later whether the reply still belongs to the current
  // session.
  const uint64_t generation = generation_;
  c_.server.updateProfile(
      token_->accessToken, firstName, lastName, this,
      [this, token = *token_, generation, done](const ServerResponse<ProfileUpdateResponse>& reply) {
        if (!reply.success || !reply.data) {
          dlog(QStringLiteral("❌ Profile update failed: ") + reply.error.value_or(QStringLiteral("Unknown error")));
          return call(done, false);
        }
        // Only the session the change was asked for takes the new name.
        if (currentUser_ && generation == generation_) {
          User updated = *currentUser_;
          updated.name = reply.data->user.name;
          setCurrentUser(updated);
          AuthToken stored = token;
          stored.user = updated;
          token_ = stored;
          c_.keychain.saveToken(stored);
          // The stored session takes the new name too, so it comes back after a restart.
          c_.keychain.loadSession(this, [this, generation, updated, stored](const std::optional<LocalUserSession>& session) {
            if (!session || generation != generation_) return;
            LocalUserSession renamed = *session;
            renamed.user = updated;
            renamed.token = stored;
            c_.keychain.saveSession(renamed);
          });
        }
        dlog(QStringLiteral("✅ Profile updated"));
        call(done, true);
      });
}

void AuthenticationManager::updateDeviceUUIDOnServer(Accepted done) {
  if (!token_) return call(done, false);
  const QString device = c_.devices.ensureUUIDConsistency();
  c_.network.updateDeviceUUID(token_->accessToken, device, this, [done](const ActionResult<QJsonObject>& result) {
    // Only a JSON true under "success" counts. A missing key, a false, or the string "true" is
    // reported as not confirmed.
    const bool confirmed = result.ok() && result.value->value(QStringLiteral("success")) == QJsonValue(true);
    dlog(confirmed ? QStringLiteral("✅ Device UUID updated on server")
                   : QStringLiteral("⚠️ Device UUID update not confirmed"));
    call(done, confirmed);
  });
}

// --- The stored session.

void AuthenticationManager::loadStoredSession() {
  // A removal owed from an earlier run comes before any restore: the keychain is cleared again and
  // nothing is loaded.
  if (c_.defaults.boolValue(QString::fromLatin1(kSignOutPendingKey))) {
    dlog(QStringLiteral("🗑️ The keychain may still hold a signed-out session; removing it instead of restoring it"));
    return removeStoredSession();
  }
  const uint64_t generation = generation_;
  c_.keychain.loadSession(this, [this, generation](const std::optional<LocalUserSession>& session) {
    if (!session) return;
    // A sign-in or sign-out made while the keychain was answering has bumped generation_, and it
    // wins over the stored session.
    if (generation != generation_) {
      dlog(QStringLiteral("⚠️ Stored session arrived after a newer sign-in or sign-out: left aside"));
      return;
    }
    dlog(QStringLiteral("🔧 Device UUID for the restored session: ") + c_.devices.ensureUUIDConsistency());
    token_ = session->token;
    setCurrentUser(session->user);
    setAuthenticated(true);
    startSessionValidationMonitoring();
    // The device id is sent without a callback, so its outcome only appears in the log.
    updateDeviceUUIDOnServer();
  });
}

void AuthenticationManager::clearLocalSession() {
  // Bumping generation_ first makes every answer still in flight for the old session stale before
  // anything is removed.
  ++generation_;
  token_.reset();
  removeStoredSession();
  setCurrentUser(std::nullopt);
  setAuthenticated(false);
  stopSessionValidationMonitoring();
}

void AuthenticationManager::removeStoredSession() {
  // Owed first, so a removal that never answers (a locked keyring, a quit before it is done) is
  // still owed at the next launch.
  setSignOutPending(true);
  const uint64_t generation = generation_;
  // A failed removal leaves the mark set, so the next launch deletes again instead of restoring.
  c_.keychain.deleteAll(this, [this, generation](bool removed) {
    if (!removed) {
      dlog(QStringLiteral("⚠️ The signed-out session is still in the keychain: the next launch removes it"));
      return;
    }
    // A session stored since then clears the mark once its own save has landed.
    if (generation == generation_) setSignOutPending(false);
  });
}

void AuthenticationManager::setSignOutPending(bool pending) {
  const QString key = QString::fromLatin1(kSignOutPendingKey);
  // The defaults are written only on a change. Setting the mark also synchronises the defaults
  // (unless held) so it survives a quit; clearing it just removes the key.
  if (c_.defaults.boolValue(key) == pending) return;
  if (pending) {
    c_.defaults.setBool(key, true);
    c_.defaults.synchronizeUnlessHeld();
  } else {
    c_.defaults.remove(key);
  }
}

// --- The session check.

void AuthenticationManager::startSessionValidationMonitoring() {
  // Stopping first makes a restart begin a full interval from now.
  stopSessionValidationMonitoring();
  sessionValidationTimer_->start(kSessionCheckIntervalMs);
}

void AuthenticationManager::stopSessionValidationMonitoring() { sessionValidationTimer_->stop(); }

bool AuthenticationManager::isSessionValidationRunning() const { return sessionValidationTimer_->isActive(); }

bool AuthenticationManager::sessionEnds(const ServerResponse<SessionValidation>& reply) {
  // A failed request, from the network or the server, keeps the session. Only a received verdict
  // can end it.
  if (!reply.success) {
    dlog(QStringLiteral("❌ Session validation failed: ") + reply.error.value_or(QStringLiteral("Unknown error")));
    dlog(QStringLiteral("⚠️ Not logging out due to validation failure - could be network issue"));
    return false;
  }
  // A successful reply with no data counts as a valid session.
  if (!reply.data) {
    dlog(QStringLiteral("✅ Session validation successful - server response indicates valid session"));
    return false;
  }
  if (reply.data->valid) {
    dlog(QStringLiteral("✅ Session is valid"));
    return false;
  }
  if (!reply.data->reason) {
    dlog(QStringLiteral("❌ Session is invalid: Unknown reason"));
    return true;
  }
  const QString& reason = *reply.data->reason;
  static const char* const kLines[] = {
      "⚠️ Session validation skipped - table not created yet (backward compatibility)",
      "⚠️ Session not found in database - allowing access (backward compatibility)",
      "✅ Token is valid but not in sessions table - allowing access"};
  // kLines is indexed in step with wire::kKeptSessionReasons, so the two lists must keep the same
  // length and order. A reason that contains any of those texts keeps the session.
  for (size_t i = 0; i < std::size(wire::kKeptSessionReasons); ++i) {
    if (reason.contains(QLatin1String(wire::kKeptSessionReasons[i]))) {
      dlog(QString::fromUtf8(kLines[i]));
      return false;
    }
  }
  dlog(QStringLiteral("❌ Session is invalid: ") + reason);
  return true;
}

void AuthenticationManager::validateSession() {
  // At most one check runs at a time; a timer tick during a check is skipped, not queued.
  if (checkInFlight_) {
    dlog(QStringLiteral("⏭️ Session check skipped: the previous one is still under way"));
    return;
  }
  if (!isAuthenticated_ || !token_) return;
  checkInFlight_ = true;
  // The verdict is about this token, whatever session there is by the time it comes.
  const QString checked = token_->accessToken;
  c_.server.validateSession(
      checked, c_.devices.getDeviceUUID(), this, [this, checked](const ServerResponse<SessionValidation>& reply) {
        // Every verdict is counted, and changed is emitted on every path, so observers can read
        // the counters.
        ++sessionVerdicts_;
        checkInFlight_ = false;
        // A sign-out or a new sign-in since the request has replaced or cleared the token, so this
        // verdict no longer applies to the session.
        if (!token_ || token_->accessToken != checked) {
          ++ignoredSessionVerdicts_;
          dlog(QStringLiteral("⚠️ Session verdict for a token that is no longer the session's: ignored"));
          emit changed();
          return;
        }
        if (sessionEnds(reply)) return handleSessionExpired();
        emit changed();
      });
}

void AuthenticationManager::handleSessionExpired() {
  stopSessionValidationMonitoring();
  clearLocalSession();
  // The message is set after clearing, because clearLocalSession leaves errorMessage untouched.
  // Observers see it together with the signed-out state before the notification goes out.
  setErrorMessage(kSignedInElsewhere);
  c_.notifications.post(QString::fromLatin1(model::kSessionExpired));
}

}  // namespace account
