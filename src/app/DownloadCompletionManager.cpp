#include "app/DownloadCompletionManager.h"

#include "platform/Dispatch.h"
#include "platform/Log.h"

namespace app {

DownloadCompletionManager& DownloadCompletionManager::shared() {
  // Kept for the life of the process; never destroyed after the application object.
  static auto* instance = new DownloadCompletionManager;
  return *instance;
}

void DownloadCompletionManager::showCompletionWindow(const model::DownloadItemPtr& item) {
  if (!item) return;
  platform::Dispatch::async(this, [this, item] {
    platform::dlog(QStringLiteral("🎉 Showing completion window for: ") + item->fileName());
    emit completionWindowRequested(item);
  });
}

}  // namespace app
