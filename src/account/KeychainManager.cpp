/*
 * Keeps the token and the session as two keyed items of the secret store, encoding each record on
 * save and decoding it on load. Every call hands its work to the store and returns at once. The
 * store's answers come back through callbacks that log the outcome and turn a store error, or a
 * record that does not decode, into an empty answer.
 */
#include "account/KeychainManager.h"

#include "platform/Log.h"
#include "platform/SecretStore.h"

#include <memory>

namespace account {
namespace {

using platform::dlog;
using platform::SecretOutcome;

QString key(const char* name) { return QString::fromLatin1(name); }

}  // namespace

void KeychainManager::saveToken(const AuthToken& token) {
  // There is no context and no completion from the caller, so a failed write is only logged and
  // never reported.
  store_.write(key(tokenKey), token.encode(), nullptr, [](const SecretOutcome& outcome) {
    if (!outcome.ok()) dlog(QStringLiteral("Failed to store token in keychain: ") + outcome.errorText);
  });
}

void KeychainManager::loadToken(QObject* context, std::function<void(const std::optional<AuthToken>&)> done) {
  store_.read(key(tokenKey), context, [done = std::move(done)](const SecretOutcome& outcome) {
    // Any failed read, a missing item included, answers nothing without a log line.
    if (!outcome.ok()) return done(std::nullopt);
    QString error;
    std::optional<AuthToken> token = AuthToken::decode(outcome.data, &error);
    // A record that does not decode is logged and passed on as nothing, because `token` is then
    // empty.
    if (!token) dlog(QStringLiteral("Failed to decode token: ") + error);
    done(token);
  });
}

void KeychainManager::saveSession(const LocalUserSession& session, QObject* context, Stored done) {
  dlog(QStringLiteral("💾 Storing session for user: ") + session.user.displayName());
  const QByteArray json = session.encode();
  dlog(QStringLiteral("💾 Session data size: ") + QString::number(json.size()) + QStringLiteral(" bytes"));
  store_.write(key(sessionKey), json, context, [done = std::move(done)](const SecretOutcome& outcome) {
    if (outcome.ok()) {
      dlog(QStringLiteral("✅ Session stored successfully in keychain"));
    } else {
      dlog(QStringLiteral("❌ Failed to store session in keychain: ") + outcome.errorText);
    }
    // The completion is optional and hears only whether the write reached the store.
    if (done) done(outcome.ok());
  });
}

void KeychainManager::loadSession(QObject* context,
                                  std::function<void(const std::optional<LocalUserSession>&)> done) {
  dlog(QStringLiteral("🔍 Attempting to retrieve stored session from keychain..."));
  store_.read(key(sessionKey), context, [done = std::move(done)](const SecretOutcome& outcome) {
    if (!outcome.ok()) {
      dlog(QStringLiteral("❌ No session found in keychain (status: ") +
           (outcome.errorText.isEmpty() ? QStringLiteral("not found") : outcome.errorText) + QStringLiteral(")"));
      return done(std::nullopt);
    }
    dlog(QStringLiteral("✅ Session data found in keychain, size: ") + QString::number(outcome.data.size()) +
         QStringLiteral(" bytes"));
    QString error;
    std::optional<LocalUserSession> session = LocalUserSession::decode(outcome.data, &error);
    if (!session) {
      dlog(QStringLiteral("❌ Failed to decode session: ") + error);
      return done(std::nullopt);
    }
    dlog(QStringLiteral("✅ Session decoded successfully for user: ") + session->user.displayName());
    done(session);
  });
}

void KeychainManager::deleteAll(QObject* context, Stored done) {
  // The store runs the two removals in order: the second's answer comes last.
  auto removed = [](const SecretOutcome& outcome) {
    // Only a failed status counts against a removal, so an item that was already missing still
    // counts as gone.
    if (outcome.status != SecretOutcome::Status::failed) return true;
    dlog(QStringLiteral("❌ Failed to remove from keychain: ") + outcome.errorText);
    return false;
  };
  // Both callbacks share this flag. The token removal's answer writes it, and the session
  // removal's answer, which the store delivers after it, reads it so that one result covers both
  // items.
  auto tokenGone = std::make_shared<bool>(false);
  store_.remove(key(tokenKey), context,
                [removed, tokenGone](const SecretOutcome& outcome) { *tokenGone = removed(outcome); });
  store_.remove(key(sessionKey), context, [removed, tokenGone, done = std::move(done)](const SecretOutcome& outcome) {
    const bool sessionGone = removed(outcome);
    if (done) done(*tokenGone && sessionGone);
  });
}

}  // namespace account
