/*
 * Builds one program's account services from an Environment, owns them, and waits out their queued
 * work when the program quits. Members are initialised in declaration order, so every collaborator
 * passed by reference to a later one already exists. The secret store comes before the keychain
 * items on it, and the transport before both server clients and the Google sign-in. The
 * authentication manager is made in the constructor body, once every reference it takes is live,
 * and it is destroyed first.
 */
#include "account/AccountServices.h"

#include "platform/KeychainSecretBackend.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <algorithm>

namespace account {

AccountServices::AccountServices(Environment e)
    : settings_(e.defaults),
      localization_(e.locale),
      secretStore_(std::make_unique<platform::SecretStore>(std::move(e.secrets), e.clock)),
      keychain_(*secretStore_),
      devices_(e.defaults, std::move(e.machineId)),
      transport_(std::make_unique<AccountTransport>(e.clock)),
      server_(std::make_unique<ServerManager>(*transport_, devices_, settings_, e.appVersion)),
      network_(std::make_unique<NetworkManager>(*transport_, settings_)),
      google_(std::make_unique<GoogleSignInManager>(*transport_, settings_, e.clock, std::move(e.openUrl),
                                                    e.appVersion)) {
  // The manager's constructor starts loading the stored session at once, so every collaborator
  // must be ready before this line runs.
  authentication_ = std::make_unique<AuthenticationManager>(AuthenticationManager::Collaborators{
      keychain_, *server_, *network_, devices_, *google_, localization_, e.defaults, e.clock, e.notifications});
}

AccountServices::~AccountServices() {
  // The manager first: nothing may answer it once its collaborators are going.
  authentication_.reset();
}

std::unique_ptr<platform::SecretBackend> AccountServices::desktopSecrets() {
  return std::make_unique<platform::KeychainSecretBackend>(QString::fromLatin1(KeychainManager::service));
}

bool AccountServices::finishPendingWork(int maxMs) {
  auto busy = [this] { return secretStore_->pendingJobs() > 0 || transport_->pendingExchanges() > 0; };
  // When nothing is queued, the function returns at once and logs nothing.
  if (!busy()) return true;
  platform::dlog(QStringLiteral("💾 Waiting for the keychain and the account server before quitting..."));
  const QDeadlineTimer deadline(maxMs);
  while (busy() && !deadline.hasExpired()) {
    // Each turn processes events for 1 to 20 ms, so the counts are checked again often. With 5000
    // ms left the slice is 20 ms; with 3 ms left it is 3 ms.
    QCoreApplication::processEvents(QEventLoop::AllEvents,
                                    static_cast<int>(std::clamp<qint64>(deadline.remainingTime(), 1, 20)));
  }
  // The result is read again after the loop, because the deadline and the last jobs can end on the
  // same turn.
  if (busy()) platform::dlog(QStringLiteral("⚠️ Quitting with account work unfinished"));
  return !busy();
}

}  // namespace account
