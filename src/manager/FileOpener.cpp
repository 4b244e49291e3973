/*
 * Opens a finished download through the given FileOpener, unless LaunchSafety judges the file
 * runnable; then it is only logged and revealed in its folder.
 */
#include "manager/FileOpener.h"

#include "manager/LaunchSafety.h"
#include "platform/Log.h"

namespace manager {

FileOpener::~FileOpener() = default;

void openDownloadedFile(FileOpener& opener, const QString& path) {
  if (LaunchSafety::isLaunchable(path)) {
    platform::dlog(QStringLiteral("🛡️ Showing a program or script in its folder instead of opening it: ") + path);
    opener.revealInFolder(path);
    return;
  }
  opener.openUrl(QUrl::fromLocalFile(path));
}

}  // namespace manager
