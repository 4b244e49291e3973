#pragma once

#include "manager/ports/NeighbourServices.h"

namespace browser {

// The browser integration that the download manager calls, without the WebSocket server (which
// BrowserBridge adds): the hidden working folder of the Downloads-folder monitor (created and
// cleared when the monitor is set up; it watches nothing yet) and the removal of a download's kept
// bundle copy. The native-messaging host and the bundle monitor are not served yet and do nothing.
class SafariIntegration : public manager::BrowserIntegrationService {
 public:
  std::unique_ptr<manager::WebSocketServerService> createWebSocketServer(
      manager::DownloadManagerViewModel* viewModel) override;
  void setExtensionViewModel(manager::DownloadManagerViewModel*) override {}
  void startNativeMessagingHost(manager::DownloadManagerViewModel*) override {}
  void stopNativeMessagingHost() override {}
  void startPlistMonitor(std::function<void(const manager::DownloadInfo&)>) override {}
  void stopPlistMonitor() override {}
  // Creates the monitor's working folder and clears it of everything but resume files; once per
  // process, like the monitor itself.
  void setupDownloadsFolderMonitor(manager::DownloadManagerViewModel* viewModel) override;
  void deleteCacheFile(const QString& fileName) override;

 private:
  bool monitorCreated_ = false;
};

}  // namespace browser
