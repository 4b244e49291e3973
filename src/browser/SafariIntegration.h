#pragma once

#include "browser/DownloadsFolderMonitor.h"
#include "manager/ports/NeighbourServices.h"

#include <memory>

namespace browser {

// The browser integration that the download manager calls, without the WebSocket server (which
// BrowserBridge adds): the two monitors that take the browser's own downloads over from the
// Downloads folder (only once enabled; otherwise the folder monitor's set-up only creates and
// clears its working folder), and the removal of a download's kept bundle copy. The
// native-messaging host is not served yet and does nothing.
class SafariIntegration : public manager::BrowserIntegrationService {
 public:
  SafariIntegration();
  ~SafariIntegration() override;

  // Lets both monitors run when the view model starts them; `notify` shows the folder monitor's
  // desktop notifications. Without it nothing watches or touches the Downloads folder.
  void enableFolderMonitors(DownloadsFolderMonitor::Notifier notify);

  std::unique_ptr<manager::WebSocketServerService> createWebSocketServer(
      manager::DownloadManagerViewModel* viewModel) override;
  void setExtensionViewModel(manager::DownloadManagerViewModel*) override {}
  void startNativeMessagingHost(manager::DownloadManagerViewModel*) override {}
  void stopNativeMessagingHost() override {}
  void startPlistMonitor(std::function<void(const manager::DownloadInfo&)> onNewDownload) override;
  void stopPlistMonitor() override;
  // Sets the folder monitor up. The monitors' working folder is created and cleared of everything
  // but resume files once per process, when the first monitor is made (before either takes a
  // bundle), or here when the monitors are not enabled.
  void setupDownloadsFolderMonitor(manager::DownloadManagerViewModel* viewModel) override;
  void deleteCacheFile(const QString& fileName) override;

 private:
  struct Monitors;
  Monitors& monitors();
  void createWorkingFolder();

  bool monitorsEnabled_ = false;
  DownloadsFolderMonitor::Notifier notify_;
  std::unique_ptr<Monitors> monitors_;
  bool workingFolderCreated_ = false;
};

}  // namespace browser
