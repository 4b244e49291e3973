#include "app/DownloadCompletionManager.h"

#include "platform/Dispatch.h"
#include "platform/Log.h"

#include <QCoreApplication>

namespace app {

DownloadCompletionManager& DownloadCompletionManager::shared() {
  // Kept for the life of the process; never destroyed after the application object.
  static auto* instance = [] {
    auto* manager = new DownloadCompletionManager;
    // Its steps run on the main thread, whichever thread asked first.
    if (auto* application = QCoreApplication::instance()) manager->moveToThread(application->thread());
    return manager;
  }();
  return *instance;
}

DownloadCompletionManager::DownloadCompletionManager(QObject* parent) : QObject(parent) {}

void DownloadCompletionManager::showCompletionWindow(const model::DownloadItemPtr& item) {
  if (!item) return;
  platform::Dispatch::async(this, [this, item] {
    platform::dlog(QStringLiteral("🎉 Showing completion window for: ") + item->fileName());
    emit completionWindowRequested(item);
    if (presenter_) presenter_->showCompletionWindow(item);
  });
}

}  // namespace app
