/*
 * Serves the download manager's browser hooks on this system. The WebSocket server it hands out
 * never listens, and the monitor setup only prepares the hidden working folder.
 */
#include "browser/SafariIntegration.h"

#include "browser/HiddenWorkingFolders.h"

namespace browser {
namespace {

// start ignores its port, so starting or stopping this server has no effect.
class NoWebSocketServer final : public manager::WebSocketServerService {
 public:
  void start(quint16) override {}
  void stop() override {}
};

}  // namespace

std::unique_ptr<manager::WebSocketServerService> SafariIntegration::createWebSocketServer(
    manager::DownloadManagerViewModel*) {
  return std::make_unique<NoWebSocketServer>();
}

void SafariIntegration::setupDownloadsFolderMonitor(manager::DownloadManagerViewModel*) {
  // The flag is per object, so a second integration object would prepare the folder again.
  if (monitorCreated_) return;
  monitorCreated_ = true;
  HiddenWorkingFolders::createHiddenTempFolder(HiddenWorkingFolders::appSupportTempFolderPath());
}

void SafariIntegration::deleteCacheFile(const QString& fileName) { HiddenWorkingFolders::deleteCacheFile(fileName); }

}  // namespace browser
