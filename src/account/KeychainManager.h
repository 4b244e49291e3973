#pragma once

#include "account/AccountRecords.h"

#include <QObject>

#include <functional>
#include <optional>

namespace platform {
class SecretStore;
}

namespace account {

// Keeps the signed-in user's token and session across runs, as two items of the desktop's secret
// store: service "com.dravolin.app", keys "auth_token" and "user_session", each holding the
// record's JSON. The only place account credentials are kept.
//
// Nothing waits for the store: saves and removals are queued and reported in diagnostics (and, for
// the session's save and the removal, to a completion if one is given); a load answers later
// through its completion. A completion is skipped when its `context` is gone. The store runs its
// jobs in order, so a load sees every save asked for before it. A missing item, a store error and
// an item that does not read all load as nothing.
class KeychainManager {
 public:
  static constexpr const char* service = "com.dravolin.app";
  static constexpr const char* tokenKey = "auth_token";
  static constexpr const char* sessionKey = "user_session";

  explicit KeychainManager(platform::SecretStore& store) : store_(store) {}

  // Whether a save or a removal reached the store; skipped when its context is gone.
  using Stored = std::function<void(bool)>;

  void saveToken(const AuthToken& token);
  void loadToken(QObject* context, std::function<void(const std::optional<AuthToken>&)> done);
  void saveSession(const LocalUserSession& session, QObject* context = nullptr, Stored done = {});
  void loadSession(QObject* context, std::function<void(const std::optional<LocalUserSession>&)> done);
  // Removes both items; a missing one is no error. `done` hears whether both are gone.
  void deleteAll(QObject* context = nullptr, Stored done = {});

 private:
  platform::SecretStore& store_;
};

}  // namespace account
