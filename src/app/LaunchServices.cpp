#include "app/LaunchServices.h"

#include "app/UpdateManager.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/Paths.h"

#include <QFileInfo>
#include <QUuid>

namespace app {

void LaunchServices::configureSignIn() {
  // No sign-in settings exist yet, so the built-in client applies.
  platform::dlog(QStringLiteral("✅ Google Sign-In initialized for macOS with fallback client ID"));
}

QString LaunchServices::ensureUUIDConsistency() {
  auto& defaults = platform::Defaults::standard();
  const QString stored = defaults.string(QStringLiteral("device_uuid"));
  if (!QUuid::fromString(stored).isNull()) return stored;
  const QString created = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
  defaults.setString(QStringLiteral("device_uuid"), created);
  return created;
}

void LaunchServices::setupMainMenu() {}

void LaunchServices::createProcessCleanupManager() {}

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

void LaunchServices::scheduleBackgroundUpdateCheck() {
  if (updates_) updates_->scheduleBackgroundCheck();
}

}  // namespace app
