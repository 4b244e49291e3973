#include "account/KeychainManager.h"

#include "platform/Log.h"
#include "platform/SecretStore.h"

namespace account {
namespace {

using platform::dlog;
using platform::SecretOutcome;

QString key(const char* name) { return QString::fromLatin1(name); }

}  // namespace

void KeychainManager::saveToken(const AuthToken& token) {
  store_.write(key(tokenKey), token.encode(), nullptr, [](const SecretOutcome& outcome) {
    if (!outcome.ok()) dlog(QStringLiteral("Failed to store token in keychain: ") + outcome.errorText);
  });
}

void KeychainManager::loadToken(QObject* context, std::function<void(const std::optional<AuthToken>&)> done) {
  store_.read(key(tokenKey), context, [done = std::move(done)](const SecretOutcome& outcome) {
    if (!outcome.ok()) return done(std::nullopt);
    QString error;
    std::optional<AuthToken> token = AuthToken::decode(outcome.data, &error);
    if (!token) dlog(QStringLiteral("Failed to decode token: ") + error);
    done(token);
  });
}

void KeychainManager::saveSession(const LocalUserSession& session) {
  dlog(QStringLiteral("💾 Storing session for user: ") + session.user.displayName());
  const QByteArray json = session.encode();
  dlog(QStringLiteral("💾 Session data size: ") + QString::number(json.size()) + QStringLiteral(" bytes"));
  store_.write(key(sessionKey), json, nullptr, [](const SecretOutcome& outcome) {
    if (outcome.ok()) {
      dlog(QStringLiteral("✅ Session stored successfully in keychain"));
    } else {
      dlog(QStringLiteral("❌ Failed to store session in keychain: ") + outcome.errorText);
    }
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

void KeychainManager::deleteAll() {
  store_.remove(key(tokenKey));
  store_.remove(key(sessionKey));
}

}  // namespace account
