#include "app/LaunchServices.h"

#include "account/AccountSettings.h"
#include "account/DeviceManager.h"

#include "app/ProcessCleanupManager.h"
#include "app/UpdateManager.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/Paths.h"

#include <QFileInfo>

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

void LaunchServices::createProcessCleanupManager() { ProcessCleanupManager::shared(); }

void LaunchServices::ensureTempDirectories() {
  const struct {
    QString path;
    const char* which;
  } folders[] = {{platform::Paths::downloads() + QStringLiteral("/.dravolin_temp"), "old"},
                 {platform::Paths::applicationSupport() + QStringLiteral("/.dravolin_temp"), "new"}};
  for (const auto& folder : folders) {
    const bool existed = QFileInfo(folder.path).isDir();
    if (platform::Paths::ensureDir(folder.path, 0755)) {
      platform::dlog((existed ? QStringLiteral("✅ .dravolin_temp directory exists: ")
                              : QStringLiteral("✅ Created .dravolin_temp directory: ")) +
                     folder.path);
    } else {
      platform::dlog(QStringLiteral("❌ Failed to create ") + QLatin1String(folder.which) +
                     QStringLiteral(" .dravolin_temp directory: ") + folder.path);
    }
  }
}

void LaunchServices::scheduleBackgroundUpdateCheck() { UpdateManager::shared().scheduleBackgroundCheck(); }

}  // namespace app
