#pragma once

#include "manager/ports/NeighbourServices.h"

#include <QPointer>

#include <functional>

namespace sources {
class DownloadIntake;
}

namespace browser {

// The browser integration the download manager reaches through its port: the WebSocket server
// for browser extensions (created by the view model, which starts and stops it). The other
// bridges of the port are not served here and do nothing.
class BrowserBridge : public manager::BrowserIntegrationService {
 public:
  // `showMainWindow` brings the main window forward ("openApp"); empty where there is none.
  BrowserBridge(sources::DownloadIntake& intake, std::function<void()> showMainWindow);

  std::unique_ptr<manager::WebSocketServerService> createWebSocketServer(
      manager::DownloadManagerViewModel* viewModel) override;
  void setExtensionViewModel(manager::DownloadManagerViewModel*) override {}
  void startNativeMessagingHost(manager::DownloadManagerViewModel*) override {}
  void stopNativeMessagingHost() override {}
  void startPlistMonitor(std::function<void(const manager::DownloadInfo&)>) override {}
  void stopPlistMonitor() override {}
  void setupDownloadsFolderMonitor(manager::DownloadManagerViewModel*) override {}
  void deleteCacheFile(const QString&) override {}

 private:
  QPointer<sources::DownloadIntake> intake_;
  std::function<void()> showMainWindow_;
};

}  // namespace browser
