#include "browser/SafariIntegration.h"

#include "browser/BundleTaker.h"
#include "browser/DownloadsPlistMonitor.h"
#include "browser/HiddenWorkingFolders.h"
#include "browser/SafariDownloadStopper.h"
#include "platform/Paths.h"

namespace browser {
namespace {

class NoWebSocketServer final : public manager::WebSocketServerService {
 public:
  void start(quint16) override {}
  void stop() override {}
};

}  // namespace

// The monitors share one taker (and so one record of bundles taken) and one stop stand-in.
struct SafariIntegration::Monitors {
  Monitors(const QString& downloads, const QString& working, DownloadsFolderMonitor::Notifier notify)
      : stopper(makeSafariDownloadStopper()),
        taker(downloads, working),
        plist(downloads, taker, *stopper),
        folder(downloads, taker, *stopper, std::move(notify)) {}

  std::unique_ptr<SafariDownloadStopper> stopper;
  BundleTaker taker;
  DownloadsPlistMonitor plist;
  DownloadsFolderMonitor folder;
};

SafariIntegration::SafariIntegration() = default;
SafariIntegration::~SafariIntegration() = default;

void SafariIntegration::enableFolderMonitors(DownloadsFolderMonitor::Notifier notify) {
  monitorsEnabled_ = true;
  notify_ = std::move(notify);
}

std::unique_ptr<manager::WebSocketServerService> SafariIntegration::createWebSocketServer(
    manager::DownloadManagerViewModel*) {
  return std::make_unique<NoWebSocketServer>();
}

void SafariIntegration::createWorkingFolder() {
  if (workingFolderCreated_) return;
  workingFolderCreated_ = true;
  HiddenWorkingFolders::createHiddenTempFolder(HiddenWorkingFolders::appSupportTempFolderPath());
}

SafariIntegration::Monitors& SafariIntegration::monitors() {
  if (!monitors_) {
    createWorkingFolder();
    monitors_ = std::make_unique<Monitors>(platform::Paths::downloadsLocation(),
                                           HiddenWorkingFolders::appSupportTempFolderPath(), notify_);
  }
  return *monitors_;
}

void SafariIntegration::startPlistMonitor(std::function<void(const manager::DownloadInfo&)> onNewDownload) {
  if (!monitorsEnabled_) return;
  Monitors& m = monitors();
  m.plist.onNewDownload = std::move(onNewDownload);
  m.plist.start();
}

void SafariIntegration::stopPlistMonitor() {
  if (monitors_) monitors_->plist.stop();
}

void SafariIntegration::setupDownloadsFolderMonitor(manager::DownloadManagerViewModel*) {
  if (!monitorsEnabled_) {
    createWorkingFolder();
    return;
  }
  monitors().folder.setup();
}

void SafariIntegration::deleteCacheFile(const QString& fileName) { HiddenWorkingFolders::deleteCacheFile(fileName); }

}  // namespace browser
