#pragma once

#include "browser/SafariIntegration.h"

#include <QPointer>

#include <functional>

namespace sources {
class DownloadIntake;
}

namespace browser {

class ExtensionHost;

// The browser integration the download manager reaches through its port, with the WebSocket
// server for browser extensions (created by the view model, which starts and stops it). The rest
// of the port is served as without the bridge.
class BrowserBridge : public SafariIntegration {
 public:
  // `showMainWindow` brings the main window forward ("openApp"); empty where there is none.
  BrowserBridge(sources::DownloadIntake& intake, std::function<void()> showMainWindow);

  // What an extension's requests reach: the view model (held weakly) through the intake.
  std::unique_ptr<ExtensionHost> hostFor(manager::DownloadManagerViewModel* viewModel) const;

  std::unique_ptr<manager::WebSocketServerService> createWebSocketServer(
      manager::DownloadManagerViewModel* viewModel) override;

 private:
  QPointer<sources::DownloadIntake> intake_;
  std::function<void()> showMainWindow_;
};

}  // namespace browser
