#pragma once

#include "app/AppServices.h"
#include "app/NetworkMonitor.h"

#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

namespace browser {
class BrowserBridge;
class DravolinNativeMessagingHost;
}  // namespace browser

namespace account {
class AccountServices;
class StatisticsDataManager;
}  // namespace account

namespace manager {
class DownloadListModel;
class DownloadManagerViewModel;
class MenuBarService;
}  // namespace manager

namespace model {
class Settings;
}

namespace platform {
class LaunchAtStartupManager;
class SingleInstance;
}

namespace sources {
class DownloadIntake;
class WrapperPageResolver;
}  // namespace sources

namespace app {

class ApplicationShell;
class DownloadCompletionManager;
class LaunchServices;
class ProcessCleanupManager;
class ProgramViews;

// What a run of the program starts beside the download manager. The program as a user runs it asks
// for everything (`desktop()`); the harness, the tools and the tests start without the parts that
// reach outside the process unless they ask for them.
struct ProgramOptions {
  // The network path from the system's routes; otherwise it is moved by hand (ManualConnectivitySource).
  bool systemConnectivity = false;
  // The browser extensions' WebSocket server (it binds a port on the loopback); without it the
  // browser integration answers as without a server.
  bool browserBridge = false;
  // The Downloads-folder monitors that take the browser's own downloads over (they watch and move
  // files in the user's Downloads folder); without them nothing there is touched.
  bool folderMonitors = false;
  // The tray icon and its popover (ProgramViews::showTray once the windows are set).
  bool tray = false;
  // The update check 5 s after the launch and daily.
  bool backgroundUpdates = false;
  // Torrent downloads run the torrent tool. Its command line turns on DHT, public trackers and
  // local peer discovery, so without this no tool process is ever started (a torrent start fails).
  bool torrentRuns = false;
  // Follows a file host's download pages in a hidden web page (it lives in a library of its own;
  // not owned). None: such pages are not resolved.
  sources::WrapperPageResolver* wrapperPages = nullptr;
  // The account services: sign-in against the account server, the session kept in the desktop's
  // Secret Service (reached over the session bus).
  bool accounts = false;
  // Opens the Google sign-in page for the account services; none: the desktop's browser.
  std::function<bool(const QUrl&)> openUrl;
  // The program the login item starts; empty: the running program.
  QString launchAtStartupProgram;
  // The run shows its main window: the store's paced writes (the launch rule's save of the list
  // among them) wait for its first frame (Program::afterFirstFrame).
  bool mainWindow = false;

  static ProgramOptions desktop();
};

// The program: the one place that builds and owns every service, registers every port of the
// download manager, and connects the windows the interface layer builds. main(), the harness, the
// screenshot tool, the benchmarks and the tests that need the whole program build it here.
//
// Building it makes the services and registers them; `start` wires the quit path (it needs the
// application object), `launch` runs the launch sequence, `viewModel` makes the download manager
// (once the home is as the run wants it), and `setViews` connects the windows. Going away, it
// takes everything down in the reverse order and puts the download manager's stand-ins back.
class Program {
 public:
  explicit Program(ProgramOptions options = {}, std::unique_ptr<ConnectivitySource> connectivity = nullptr);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  const ProgramOptions& options() const { return options_; }

  // ---- Services ----------------------------------------------------------------------------
  model::Settings& settings() { return *settings_; }
  ApplicationShell& shell() { return *shell_; }
  LaunchServices& launchServices() { return *launchServices_; }
  MainAppDelegate& delegate() { return *delegate_; }
  NotificationManager& notifications() { return *notifications_; }
  PerformanceManager& performance() { return *performance_; }
  NetworkMonitor& network() { return *network_; }
  sources::DownloadIntake& intake() { return *intake_; }
  UpdateManager& updates() { return *updates_; }
  ProcessCleanupManager& processCleanup() { return *processCleanup_; }
  DownloadCompletionManager& completions() { return *completions_; }
  platform::LaunchAtStartupManager& launchAtStartup() { return *launchAtStartup_; }
  // The account services when the options ask for them, otherwise null.
  account::AccountServices* accounts() { return accounts_.get(); }
  // The figures of the statistics tabs, made on first use (the statistics are read then, the saved
  // list when a tab asks for its figures): local ones, merged with the account server's when the
  // account services run.
  account::StatisticsDataManager& statisticsData();
  // The services as the views take them.
  AppServices services();

  // ---- Running -------------------------------------------------------------------------------
  // Wires the quit path (signals, the application object's quit requests). Needs the application
  // object.
  void start();
  // The launch sequence; later launches reach the program through `instance` (may be null). With
  // the browser bridge, the native-messaging host's relayed requests are answered there too.
  void launch(platform::SingleInstance* instance = nullptr);
  // The download manager and its list model, made on first use.
  manager::DownloadManagerViewModel& viewModel();
  manager::DownloadListModel& listModel();

  // ---- Windows ------------------------------------------------------------------------------
  // Connects the windows the interface layer built for this program (owned from here on).
  void setViews(std::unique_ptr<ProgramViews> views);
  ProgramViews* views() const { return views_.get(); }
  // Runs `work` once the main window has shown its first frame: set-up whose result nobody sees
  // in that frame waits for it. At once when the frame has been shown; a program without windows
  // runs it when the event loop comes round.
  void afterFirstFrame(std::function<void()> work);
  // The tray item's port, registered by the views when showTray builds the item. The service must
  // stay harmless once the item is gone (the registry outlives the views until the program goes).
  void registerMenuBar(std::shared_ptr<manager::MenuBarService> menuBar);

 private:
  void registerPorts();
  void firstFrameShown();

  ProgramOptions options_;
  std::unique_ptr<model::Settings> settings_;
  std::unique_ptr<DownloadCompletionManager> completions_;
  std::unique_ptr<platform::LaunchAtStartupManager> launchAtStartup_;
  std::unique_ptr<UpdateManager> updates_;
  std::shared_ptr<ProcessCleanupManager> processCleanup_;
  std::shared_ptr<NotificationManager> notifications_;
  std::shared_ptr<PerformanceManager> performance_;
  std::shared_ptr<NetworkMonitor> network_;
  std::shared_ptr<sources::DownloadIntake> intake_;
  std::unique_ptr<ApplicationShell> shell_;
  std::unique_ptr<LaunchServices> launchServices_;
  std::unique_ptr<MainAppDelegate> delegate_;
  std::unique_ptr<manager::DownloadManagerViewModel> viewModel_;
  std::unique_ptr<manager::DownloadListModel> listModel_;
  std::unique_ptr<account::AccountServices> accounts_;
  std::unique_ptr<account::StatisticsDataManager> statisticsData_;
  std::unique_ptr<ProgramViews> views_;
  std::shared_ptr<browser::BrowserBridge> bridge_;
  std::unique_ptr<browser::DravolinNativeMessagingHost> nativeHost_;
  bool firstFrameShown_ = false;
  bool firstFrameCheckQueued_ = false;
  std::vector<std::function<void()>> afterFirstFrame_;
};

}  // namespace app
