#include "app/LaunchServices.h"

#include "account/AccountSettings.h"
#include "account/DeviceManager.h"
#include "app/UpdateManager.h"
#include "browser/HiddenWorkingFolders.h"
#include "platform/Defaults.h"
#include "platform/Log.h"

namespace app {

void LaunchServices::configureSignIn() {
  // The sign-in reads its settings at every attempt; this only tells whether there are any.
  const bool configured = account::AccountSettings(platform::Defaults::standard()).google().has_value();
  platform::dlog(configured ? QStringLiteral("✅ Google Sign-In configured from the settings")
                            : QStringLiteral("⚠️ Google sign-in not configured"));
}

QString LaunchServices::ensureUUIDConsistency() {
  return account::DeviceManager(platform::Defaults::standard()).ensureUUIDConsistency();
}

void LaunchServices::setupMainMenu() {}

void LaunchServices::createProcessCleanupManager() {}

void LaunchServices::ensureTempDirectories() { browser::HiddenWorkingFolders::ensureTempDirectories(); }

void LaunchServices::scheduleBackgroundUpdateCheck() {
  if (updates_) updates_->scheduleBackgroundCheck();
}

}  // namespace app
