/*
 * Defers the completion-popup request for a finished download to the main queue and announces it
 * through a signal; a null record is dropped before anything is queued.
 */
#include "app/DownloadCompletionManager.h"

#include "platform/Dispatch.h"
#include "platform/Log.h"

namespace app {

void DownloadCompletionManager::showCompletionWindow(const model::DownloadItemPtr& item) {
  if (!item) return;
  platform::Dispatch::async(this, [this, item] {
    platform::dlog(QStringLiteral("🎉 Showing completion window for: ") + item->fileName());
    emit completionWindowRequested(item);
  });
}

}  // namespace app
