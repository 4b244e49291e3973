#include "app/Program.h"

#include "account/AccountServices.h"
#include "account/StatisticsDataManager.h"
#include "app/ApplicationShell.h"
#include "app/BuildInfo.h"
#include "app/DownloadCompletionManager.h"
#include "app/LaunchServices.h"
#include "app/MainAppDelegate.h"
#include "app/NetworkMonitor.h"
#include "app/NotificationManager.h"
#include "app/PerformanceManager.h"
#include "app/ProcessCleanupManager.h"
#include "app/ProgramViews.h"
#include "app/ThemeManager.h"
#include "app/UpdateManager.h"
#include "browser/BrowserBridge.h"
#include "browser/ExtensionHost.h"
#include "browser/NativeMessagingHost.h"
#include "browser/SafariIntegration.h"
#include "manager/DownloadListModel.h"
#include "manager/DownloadManagerViewModel.h"
#include "manager/ManagerServices.h"
#include "model/Settings.h"
#include "model/StatisticsManager.h"
#include "model/StorageManager.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/LaunchAtStartupManager.h"
#include "platform/NotificationCenter.h"
#include "platform/SingleInstance.h"
#include "sources/DownloadIntake.h"
#include "sources/WrapperPageResolver.h"
#include "torrent/TorrentTool.h"

#include <QDesktopServices>
#include <QPointer>
#include <QTimer>

namespace app {
namespace {

// The download manager claims the requests the delegate buffered before it existed.
class DelegateRequestBuffer : public manager::LaunchRequestBuffer {
 public:
  explicit DelegateRequestBuffer(MainAppDelegate& delegate) : delegate_(&delegate) {}
  QList<QVariantMap> takePendingDownloadInfos() override {
    return delegate_ ? delegate_->takePendingDownloadInfos() : QList<QVariantMap>{};
  }

 private:
  QPointer<MainAppDelegate> delegate_;
};

}  // namespace

ProgramOptions ProgramOptions::desktop() {
  ProgramOptions options;
  options.systemConnectivity = true;
  options.browserBridge = true;
  options.folderMonitors = true;
  options.tray = true;
  options.backgroundUpdates = true;
  options.accounts = true;
  options.torrentRuns = true;
  options.mainWindow = true;
  return options;
}

Program::Program(ProgramOptions options, std::unique_ptr<ConnectivitySource> connectivity)
    : options_(options),
      settings_(std::make_unique<model::Settings>(platform::Defaults::standard())),
      completions_(std::make_unique<DownloadCompletionManager>()),
      launchAtStartup_(std::make_unique<platform::LaunchAtStartupManager>(options.launchAtStartupProgram)),
      updates_(std::make_unique<UpdateManager>()),
      processCleanup_(std::make_shared<ProcessCleanupManager>()),
      notifications_(std::make_shared<NotificationManager>(nullptr, nullptr, completions_.get())),
      performance_(std::make_shared<PerformanceManager>()),
      intake_(std::make_shared<sources::DownloadIntake>()),
      shell_(std::make_unique<ApplicationShell>()),
      launchServices_(std::make_unique<LaunchServices>(options.backgroundUpdates ? updates_.get() : nullptr)) {
  if (!connectivity) {
    connectivity = options_.systemConnectivity ? std::unique_ptr<ConnectivitySource>(std::make_unique<RouteConnectivitySource>())
                                               : std::make_unique<ManualConnectivitySource>();
  }
  network_ = std::make_shared<NetworkMonitor>(std::move(connectivity));
  delegate_ = std::make_unique<MainAppDelegate>(*launchServices_);
  if (options_.wrapperPages) sources::WrapperPageResolver::install(options_.wrapperPages);
  if (options_.accounts) {
    // A stored session comes back as soon as the keychain answers.
    auto openUrl = options_.openUrl;
    if (!openUrl) openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    accounts_ = std::make_unique<account::AccountServices>(account::AccountServices::Environment{
        settings_->store(), platform::Clock::current(), platform::NotificationCenter::defaultCenter(),
        account::AccountServices::desktopSecrets(), std::move(openUrl), builtVersion().value_or(QString())});
  }
  registerPorts();
  if (options_.mainWindow) {
    platform::Defaults::standard().holdWrites(true);
    afterFirstFrame([] { platform::Defaults::standard().holdWrites(false); });
  }
}

Program::~Program() {
  // Account work still under way (a sign-in's keychain saves, a sign-out's request) is given a few
  // seconds to finish while everything is still in place; the events keep being handled meanwhile.
  if (accounts_) accounts_->finishPendingWork();
  // The windows first, then the download manager they show, then the services under them.
  views_.reset();
  if (options_.mainWindow && !firstFrameShown_) platform::Defaults::standard().holdWrites(false);
  nativeHost_.reset();
  statisticsData_.reset();
  listModel_.reset();
  viewModel_.reset();
  manager::ManagerServices::shared().reset();
  if (options_.wrapperPages && sources::WrapperPageResolver::installed() == options_.wrapperPages) {
    sources::WrapperPageResolver::install(nullptr);
  }
}

void Program::registerPorts() {
  auto& ports = manager::ManagerServices::shared();
  ports.setNotifications(notifications_);
  ports.setPerformance(performance_);
  ports.setConnectivity(network_);
  ports.setProcessCleanup(processCleanup_);
  ports.setIntake(intake_);
  ports.setLaunchRequests(std::make_shared<DelegateRequestBuffer>(*delegate_));
  ports.setTorrents(std::make_shared<torrent::TorrentTool>(torrent::ToolSearch::current(), options_.torrentRuns));
  // The browser integration; with the bridge, the view model also makes and starts the WebSocket
  // server, and an extension's "openApp" brings the main window forward. The Downloads-folder
  // monitors plug in through the same port when ProgramOptions::folderMonitors asks for them.
  std::shared_ptr<browser::SafariIntegration> browser;
  if (options_.browserBridge) {
    bridge_ = std::make_shared<browser::BrowserBridge>(*intake_, [this] { delegate_->activateMainWindow(); });
    browser = bridge_;
  } else {
    browser = std::make_shared<browser::SafariIntegration>();
  }
  if (options_.folderMonitors) {
    browser->enableFolderMonitors([notifications = notifications_](const QString& title, const QString& body) {
      notifications->sendCustomNotification(title, body);
    });
  }
  ports.setBrowser(std::move(browser));
}

AppServices Program::services() {
  return {*delegate_,       *notifications_,    *performance_,          *network_,       *intake_, *updates_,
          *settings_,        *launchAtStartup_, &ThemeManager::shared, accounts_.get(), &statisticsData()};
}

account::StatisticsDataManager& Program::statisticsData() {
  // The saved list is read for its figures only when a statistics tab asks for them.
  if (!statisticsData_) {
    statisticsData_ = std::make_unique<account::StatisticsDataManager>(
        model::StatisticsManager::shared(), model::StorageManager::shared(),
        platform::NotificationCenter::defaultCenter(), accounts_.get());
  }
  return *statisticsData_;
}

void Program::start() { shell_->start(); }

void Program::launch(platform::SingleInstance* instance) {
  delegate_->launch(instance);
  if (!instance || !bridge_) return;
  instance->setHandler(QString::fromLatin1(browser::DravolinNativeMessagingHost::kMessageType),
                       [this](const QJsonObject& payload, const platform::SingleInstance::Reply& reply) {
                         if (!nativeHost_) {
                           nativeHost_ = std::make_unique<browser::DravolinNativeMessagingHost>(bridge_->hostFor(&viewModel()));
                         }
                         nativeHost_->handleRelayed(payload, platform::Defaults::standard(), reply);
                       });
}

manager::DownloadManagerViewModel& Program::viewModel() {
  if (!viewModel_) viewModel_ = std::make_unique<manager::DownloadManagerViewModel>();
  return *viewModel_;
}

manager::DownloadListModel& Program::listModel() {
  if (!listModel_) listModel_ = std::make_unique<manager::DownloadListModel>(viewModel());
  return *listModel_;
}

void Program::setViews(std::unique_ptr<ProgramViews> views) {
  views_ = std::move(views);
  intake_->setQuickDownloadPresenter(views_ ? views_->quickDownload() : nullptr);
  if (!views_) return;
  // The main window follows the delegate's requests itself (MainWindow); the other windows are
  // routed from here.
  ProgramViews* shown = views_.get();
  QObject::connect(completions_.get(), &DownloadCompletionManager::completionWindowRequested, completions_.get(),
                   [this, shown](const model::DownloadItemPtr& item) {
                     if (views_.get() == shown) shown->showCompletionPopup(item);
                   });
  shown->whenFirstFrameShown([this, shown] {
    if (views_.get() == shown) firstFrameShown();
  });
  // The tray item registers with the desktop's panel over the session bus: after the first frame.
  if (options_.tray) {
    afterFirstFrame([this, shown] {
      if (views_.get() == shown) shown->showTray();
    });
  }
}

void Program::afterFirstFrame(std::function<void()> work) {
  if (firstFrameShown_) {
    work();
    return;
  }
  afterFirstFrame_.push_back(std::move(work));
  if (firstFrameCheckQueued_) return;
  firstFrameCheckQueued_ = true;
  // Without windows by the time the event loop runs, there is no frame to wait for.
  QTimer::singleShot(0, delegate_.get(), [this] {
    if (!views_) firstFrameShown();
  });
}

void Program::firstFrameShown() {
  firstFrameShown_ = true;
  // Work may queue more work; it runs at once now.
  std::vector<std::function<void()>> queued;
  queued.swap(afterFirstFrame_);
  for (auto& work : queued) work();
}

void Program::registerMenuBar(std::shared_ptr<manager::MenuBarService> menuBar) {
  manager::ManagerServices::shared().setMenuBar(std::move(menuBar));
}

}  // namespace app
