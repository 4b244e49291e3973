/*
 * Builds each application service, keeps a non-owning pointer to it in a file-level global, then
 * hands ownership to the download manager's shared registry. The accessors below dereference those
 * globals, so each one needs installServices to have run first. installBrowserBridge replaces the
 * browser service that installServices registers, and it reads the intake through
 * downloadIntake(), so it must come after installServices.
 */
#include "app/ServiceSetup.h"

#include "app/NetworkMonitor.h"
#include "app/NotificationManager.h"
#include "app/PerformanceManager.h"
#include "app/ProcessCleanupManager.h"
#include "app/UpdateManager.h"
#include "browser/BrowserBridge.h"
#include "browser/SafariIntegration.h"
#include "manager/ManagerServices.h"
#include "sources/DownloadIntake.h"
#include "torrent/TorrentTool.h"

namespace app {
namespace {
// Non-owning pointers: the registry takes each unique_ptr right after the pointer is read, and
// until then each one is null.
NotificationManager* g_notifications = nullptr;
NetworkMonitor* g_network = nullptr;
PerformanceManager* g_performance = nullptr;
sources::DownloadIntake* g_intake = nullptr;

// The download manager's clean-up after a delete reaches the one process clean-up service.
class SharedProcessCleanup : public manager::ProcessCleanupService {
 public:
  // Holds no state: each call goes straight to ProcessCleanupManager::shared().
  void performSimpleCleanup() override { ProcessCleanupManager::shared().performSimpleCleanup(); }
  void torrentOperationStarted() override { ProcessCleanupManager::shared().torrentOperationStarted(); }
  void torrentOperationEnded() override { ProcessCleanupManager::shared().torrentOperationEnded(); }
};
}  // namespace

void installServices(std::unique_ptr<ConnectivitySource> connectivity, bool torrentRuns) {
  auto& services = manager::ManagerServices::shared();
  auto notifications = std::make_unique<NotificationManager>();
  // The raw pointer is read before the move, because after std::move the unique_ptr is empty.
  g_notifications = notifications.get();
  services.setNotifications(std::move(notifications));
  auto performance = std::make_unique<PerformanceManager>();
  g_performance = performance.get();
  services.setPerformance(std::move(performance));
  // A null source falls back to ManualConnectivitySource, so the monitor always has one.
  if (!connectivity) connectivity = std::make_unique<ManualConnectivitySource>();
  auto network = std::make_unique<NetworkMonitor>(std::move(connectivity));
  g_network = network.get();
  services.setConnectivity(std::move(network));
  services.setProcessCleanup(std::make_unique<SharedProcessCleanup>());
  auto intake = std::make_unique<sources::DownloadIntake>();
  g_intake = intake.get();
  services.setIntake(std::move(intake));
  // The browser service stays SafariIntegration unless installBrowserBridge later replaces it.
  services.setBrowser(std::make_unique<browser::SafariIntegration>());
  services.setTorrents(std::make_unique<torrent::TorrentTool>(torrent::ToolSearch::current(), torrentRuns));
}

void installBrowserBridge(std::function<void()> showMainWindow) {
  // downloadIntake() dereferences g_intake, so installServices must already have run.
  manager::ManagerServices::shared().setBrowser(
      std::make_unique<browser::BrowserBridge>(downloadIntake(), std::move(showMainWindow)));
}

NotificationManager& notificationManager() { return *g_notifications; }
PerformanceManager& performanceManager() { return *g_performance; }
NetworkMonitor& networkMonitor() { return *g_network; }
sources::DownloadIntake& downloadIntake() { return *g_intake; }
// References only; each accessor carries the same installServices precondition.
AppServices appServices(MainAppDelegate& delegate) {
  return {delegate, notificationManager(), performanceManager(), networkMonitor(), downloadIntake(),
          UpdateManager::shared()};
}

}  // namespace app
