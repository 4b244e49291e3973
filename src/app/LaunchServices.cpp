/*
 * Plain forms of the launch steps: most only log or do nothing, the device identifier is read from
 * or written to the standard defaults, and the folder and update steps hand off to their owners.
 */
#include "app/LaunchServices.h"

#include "app/UpdateManager.h"
#include "browser/HiddenWorkingFolders.h"
#include "platform/Defaults.h"
#include "platform/Log.h"

#include <QUuid>

namespace app {

void LaunchServices::configureSignIn() {
  // No sign-in settings exist yet, so the built-in client applies.
  platform::dlog(QStringLiteral("✅ Google Sign-In initialized for macOS with fallback client ID"));
}

QString LaunchServices::ensureUUIDConsistency() {
  auto& defaults = platform::Defaults::standard();
  const QString stored = defaults.string(QStringLiteral("device_uuid"));
  // A stored identifier is kept only when it parses to a non-null UUID; anything else is replaced
  // by a new one, written in upper case without braces.
  if (!QUuid::fromString(stored).isNull()) return stored;
  const QString created = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
  defaults.setString(QStringLiteral("device_uuid"), created);
  return created;
}

void LaunchServices::setupMainMenu() {}

void LaunchServices::createProcessCleanupManager() {}

void LaunchServices::ensureTempDirectories() { browser::HiddenWorkingFolders::ensureTempDirectories(); }

void LaunchServices::scheduleBackgroundUpdateCheck() {
  if (updates_) updates_->scheduleBackgroundCheck();
}

}  // namespace app
