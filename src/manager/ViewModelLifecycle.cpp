// Start-up and teardown of the view model, and saving at quit.
#include "manager/DownloadManagerViewModel.h"

#include "manager/ViewModelSupport.h"

#include "manager/DravoDownloadEngine.h"
#include "manager/DravolinFileManager.h"
#include "manager/RealTimeSpeedTracker.h"
#include "model/NotificationNames.h"
#include "model/StorageManager.h"
#include "platform/ChildProcesses.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Dispatch.h"
#include "platform/InterceptionSwitch.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"

#include <QPointer>
#include <QUrl>

#include <cmath>
#include <csignal>

namespace manager {

using model::DownloadItem;
using Status = DownloadItem::Status;

namespace {



}  // namespace

DownloadManagerViewModel::DownloadManagerViewModel(QObject* parent)
    : QObject(parent), storageManager(model::StorageManager::shared()), storedSettings(platform::Defaults::standard()) {
  // The store gets a callback that returns the list as it stands when called, so a deferred save
  // encodes the records of that moment rather than those at construction.
  listProducer_ = storageManager.listProducer([this]() -> const model::DownloadList& { return downloads(); });
  // Every write of the store reports its outcome to listWritten, which clears or raises the save
  // error shown to the user.
  storageManager.onWritten(this, [this](bool ok, const QString& error) { listWritten(ok, error); });
  // One watch serves all records: watchRecords attaches each record to it, and any status change
  // then asks for a save through recordStatusChanged, which does nothing while terminating.
  connect(recordWatch_.get(), &model::RecordWatch::recordStatusChanged, this,
          &DownloadManagerViewModel::recordStatusChanged);
  auto& center = platform::NotificationCenter::defaultCenter();
  auto& services = ManagerServices::shared();

  checkDownloadsFolderAccess();
  // Loading turns every downloading or waiting record into paused, so nothing comes back running
  // at launch, and it queues its own timer refresh for half a second later.
  loadDownloads();
  // The completion-window value comes from the stored defaults key when one exists; otherwise
  // loadSettings writes that key from the settings file.
  loadSettings();
  // The completion-window switch follows its stored key, whoever changes it.
  connect(&storedSettings, &model::Settings::changed, this, [this](const QString& key) {
    if (key != QLatin1String(model::keys::showCompletionWindow.name)) return;
    const bool shown = storedSettings.value(model::keys::showCompletionWindow);
    // Modifying only on a difference means a change to the same value leaves settings untouched.
    if (settings().showCompletionWindow != shown) settings.modify([shown](model::AppSettings& s) { s.showCompletionWindow = shown; });
  });
  // When the bundled Dravolin executable is found, its path is stored in settings; otherwise only
  // the log tells that torrents cannot run.
  checkRequirements();
  DravolinFileManager::shared().hideExistingAria2Files();

  // Every 120000 ms (two minutes) the list is written straight to the store, but only when some
  // record is downloading or waiting.
  autoSaveTimer_ = std::make_unique<platform::Timer>(platform::Clock::current());
  autoSaveTimer_->onTimeout = [this] { autoSaveActiveDownloads(); };
  autoSaveTimer_->start(120000);

  // Every 15 s the running places are matched against the records again.
  startStatusMonitoringTimer();

  // The quit notification runs the whole stop-and-save sequence in applicationWillTerminate.
  center.addObserver(this, QString::fromLatin1(model::kApplicationWillTerminate),
                     [this](const platform::Notification&) { applicationWillTerminate(); });
  setupNotificationObservers();
  // Deferred half a second, so it runs after the constructor has returned and the intake observers
  // registered just above are in place.
  platform::Dispatch::asyncAfter(0.5, this, [this] { processBufferedAppDelegateDownloads(); });
  center.addObserver(this, QString::fromLatin1(model::kInternetDisconnected),
                     [this](const platform::Notification&) { handleInternetDisconnected(); });
  center.addObserver(this, QString::fromLatin1(model::kInternetReconnected),
                     [this](const platform::Notification&) { handleInternetReconnected(); });

  // Nothing throttles a desktop process here; the activity is only noted.
  platform::dlog(QStringLiteral("⚡ Performance activity: Maximum performance downloads"));

  // Right after loading no record is downloading, so no place is taken here; the count is still
  // published to the performance manager.
  updatePerformanceState();
  checkTimers();
  services.torrents().setViewModel(this);

  // The browser services may return no server, in which case nothing is started on port 8767.
  webSocketServer = services.browser().createWebSocketServer(this);
  if (webSocketServer) webSocketServer->start(8767);
  // The server reports readiness through a notification whose user info carries the port;
  // webSocketServerReady only logs it.
  center.addObserver(this, QString::fromLatin1(model::kWebSocketServerReady),
                     [this](const platform::Notification& note) { webSocketServerReady(note.userInfo); });
  services.browser().setExtensionViewModel(this);
  services.browser().startNativeMessagingHost(this);

  // Every 60 s waiting records are checked for a free place; scheduleWaitingCheck runs the same
  // check sooner, on the next turn of the main queue, when a running download ends.
  waitingDownloadsTimer_ = std::make_unique<platform::Timer>(platform::Clock::current());
  waitingDownloadsTimer_->onTimeout = [this] { startWaitingDownloads(); };
  waitingDownloadsTimer_->start(60000);

  QPointer<DownloadManagerViewModel> self(this);
  // Each detected download is moved onto the main queue; the QPointer is tested there, so a report
  // that arrives after the view model is gone is dropped.
  services.browser().startPlistMonitor([self](const DownloadInfo& info) {
    platform::Dispatch::async(self, [self, info] {
      if (self) self->handleBrowserBundle(info);
    });
  });
  // Menu bar at 0.5 s, folder monitor and a forced refresh at 1 s, first waiting start at 2 s:
  // launch work is spread out instead of all running inside the constructor.
  platform::Dispatch::asyncAfter(0.5, this, [this] { ManagerServices::shared().setupMenuBar(this); });
  center.addObserver(this, QString::fromLatin1(model::kRefreshUIAfterLaunch),
                     [this](const platform::Notification&) { refreshUIAfterLaunch(); });
  platform::Dispatch::asyncAfter(1.0, this, [this] {
    platform::dlog(QStringLiteral("🚀 ViewModel: Starting DownloadsFolderMonitor setup..."));
    ManagerServices::shared().browser().setupDownloadsFolderMonitor(this);
  });
  platform::Dispatch::asyncAfter(1.0, this, [this] { forceRefreshUI(); });
  // Since loading paused every waiting record, this only starts records that became waiting after
  // launch, oldest first, up to the limit of places.
  platform::Dispatch::asyncAfter(2.0, this, [this] { startWaitingDownloads(); });
  environmentSetup = true;
}

DownloadManagerViewModel::~DownloadManagerViewModel() {
  platform::dlog(QStringLiteral("🛑 [DEINIT] ViewModel is being deallocated - stopping all timers"));
  // A save that was asked for is not lost with the view model.
  storageManager.synchronize();
  stopAllSpeedTimers();
  statusMonitoringTimer.reset();
  // The interrupt escalation is scheduled with no context object, so its later SIGTERM and SIGKILL
  // steps still run after the view model is destroyed.
  cleanupOrphanProcesses();
  platform::dlog(QStringLiteral("✅ All orphan processes cleaned"));
  if (webSocketServer) webSocketServer->stop();
  ManagerServices::shared().browser().stopNativeMessagingHost();
  ManagerServices::shared().browser().stopPlistMonitor();
  // Drops every observer registered with this object as owner, so no notification reaches a
  // destroyed view model.
  platform::NotificationCenter::defaultCenter().removeObserver(this);
}

void DownloadManagerViewModel::setupNotificationObservers() {
  auto& center = platform::NotificationCenter::defaultCenter();
  // New downloads and YouTube requests are handed to the shared intake service together with this
  // view model.
  center.addObserver(this, QString::fromLatin1(model::kNewDownload), [this](const platform::Notification& note) {
    ManagerServices::shared().intake().handleNewDownloadNotification(*this, note.userInfo);
  });
  center.addObserver(this, QString::fromLatin1(model::kYoutubeDownloadRequest), [this](const platform::Notification& note) {
    ManagerServices::shared().intake().handleYouTubeDownloadNotification(*this, note.userInfo);
  });
  center.addObserver(this, QString::fromLatin1(model::kSaveDownloadStatesBeforeTermination),
                     [this](const platform::Notification&) { saveDownloadStatesBeforeTermination(); });
  // Every 10 s the intake service looks for downloads queued by the browser extension.
  extensionQueueTimer_ = std::make_unique<platform::Timer>(platform::Clock::current());
  extensionQueueTimer_->onTimeout = [this] { ManagerServices::shared().intake().checkPendingDownloadsFromExtension(*this); };
  extensionQueueTimer_->start(10000);
  center.addObserver(this, QString::fromLatin1(model::kSaveActualProgressFromFiles),
                     [this](const platform::Notification&) { saveActualProgressFromFiles(); });
}

void DownloadManagerViewModel::handleBrowserBundle(const DownloadInfo& info) {
  platform::dlog(QStringLiteral("🔔 Downloads.plist: New download detected!"));
  platform::dlog(QStringLiteral("   File: ") + info.fileName + QStringLiteral(", URL: ") + info.url +
                 QStringLiteral(", Size: ") + QString::number(info.fileSize));
  // The interception switch is read on each report, so turning it off takes effect without
  // restarting the monitor.
  if (!platform::safariInterceptionEnabled()) {
    platform::dlog(QStringLiteral("🛡️ PlistMonitor: Skipping detection (interception disabled by user)"));
    return;
  }
  const QUrl url(info.url, QUrl::StrictMode);
  // A string without a scheme, such as a bare name like file.zip, parses as a relative URL and is
  // dropped here.
  if (!url.isValid() || url.scheme().isEmpty()) return;
  ManagerServices::shared().intake().handlePlistDownload(*this, url, info);
}

void DownloadManagerViewModel::webSocketServerReady(const QVariantMap& userInfo) {
  const QVariant port = userInfo.value(QStringLiteral("port"));
  // The port must arrive as an unsigned short; the same number sent as a plain int fails this test
  // and is not logged.
  if (!port.isValid() || port.typeId() != QMetaType::UShort) return;
  platform::dlog(QStringLiteral("✅ WebSocket server is ready and listening on port ") + QString::number(port.toUInt()));
  platform::dlog(QStringLiteral("   Chrome extension connects to ws://localhost:") + QString::number(port.toUInt()));
}

void DownloadManagerViewModel::refreshUIAfterLaunch() {
  platform::dlog(QStringLiteral("🔄 Refreshing UI after app launch..."));
  forceRefreshUI();
}

void DownloadManagerViewModel::forceRefreshUI() {
  platform::dlog(QStringLiteral("🔄 Force refreshing UI..."));
  platform::Dispatch::async(this, [this] {
    for (const auto& item : downloads()) {
      // Trackers of running downloads restart from zero before the timers are rebuilt.
      if (item->status() == Status::downloading) RealTimeSpeedTracker::shared().resetTracker(item->id());
    }
    // Timers and their busy flags are cleared together, so startSpeedTimersIfNeeded builds them
    // again from a clean state.
    speedUpdateTimer.reset();
    torrentSpeedUpdateTimer.reset();
    isUpdatingNormalFiles = false;
    isUpdatingTorrents = false;
    startSpeedTimersIfNeeded();
    objectWillChange();
    platform::dlog(QStringLiteral("✅ UI force refreshed successfully (optimized)"));
  });
}

void DownloadManagerViewModel::checkRequirements() {
  platform::dlog(QStringLiteral("🔍 Checking application requirements..."));
  if (auto path = findBundledExecutable(QStringLiteral("Dravolin"))) {
    settings.modify([&](model::AppSettings& s) { s.dravolinPath = *path; });
    platform::dlog(QStringLiteral("✅ Dravolin found in bundle at: ") + *path);
    torrentResumeManager().logBundledHelperStatus();
  } else {
    platform::dlog(QStringLiteral("❌ Dravolin not found in bundle - torrent downloads will not work"));
  }
  platform::dlog(QStringLiteral("✅ Requirements check completed"));
}

// ---- Saving at quit -------------------------------------------------------------------------

void DownloadManagerViewModel::stopAllActiveDownloadsBeforeTermination() {
  platform::dlog(QStringLiteral("🛑 Stopping all active downloads before termination..."));
  // From here on nothing starts again, and every save is written at once.
  terminating_ = true;
  // Only downloading and waiting records are touched; paused, completed and failed ones keep their
  // status.
  for (const auto& item : downloads()) {
    if (item->status() != Status::downloading && item->status() != Status::waiting) continue;
    platform::dlog(QStringLiteral("🛑 Stopping active download: ") + item->fileName());
    QPointer<QProcess> process = item->processTask;
    if (isRunningChild(process)) {
      platform::dlog(QStringLiteral("🛑 Terminating process for: ") + item->fileName());
      // SIGTERM first; 0.1 s later SIGKILL only if the child still runs, checked through the
      // QPointer so an exited or deleted process is left alone, and the null context lets the kill
      // run even if the view model is gone.
      platform::ChildProcesses::shared().signal(process.data(), SIGTERM);
      const QString name = item->fileName();
      platform::Dispatch::asyncAfter(0.1, nullptr, [process, name] {
        if (!isRunningChild(process)) return;
        platform::dlog(QStringLiteral("🛑 Force killing process for: ") + name);
        platform::ChildProcesses::shared().signal(process.data(), SIGKILL);
      });
    }
    item->processTask = nullptr;
    // The engine stops here too, writing its resume state.
    DravoDownloadEngine::shared().pauseDownload(item->id());
    // Paused with the manual flag cleared, the same form loadDownloads gives records that were
    // running at quit.
    item->setStatus(Status::paused);
    item->setWasManuallyPaused(false);
    item->setDownloadSpeed(QStringLiteral("Paused"));
    platform::dlog(QStringLiteral("🛑 [TERMINATION] Stopped and paused: ") + item->fileName());
  }
  platform::dlog(QStringLiteral("✅ All active downloads stopped before termination"));
}

void DownloadManagerViewModel::saveProgressFromFilesBeforeTermination() {
  platform::dlog(QStringLiteral("💾 Saving actual progress from files before termination..."));
  // Stops and pauses first, then writes the list straight to the store and flushes the defaults,
  // so the stored state shows no running record.
  stopAllActiveDownloadsBeforeTermination();
  storageManager.saveDownloads(downloads());
  platform::Defaults::standard().synchronize();
  platform::dlog(QStringLiteral("✅ Actual progress from files saved before termination"));
}

void DownloadManagerViewModel::saveActualProgressFromFiles() {
  platform::dlog(QStringLiteral("💾 Saving actual progress from files (notification received)..."));
  stopAllActiveDownloadsBeforeTermination();
  storageManager.saveDownloads(downloads());
  platform::Defaults::standard().synchronize();
  platform::dlog(QStringLiteral("✅ Actual progress from files saved (notification)"));
}

void DownloadManagerViewModel::saveCurrentDownloadStates() {
  platform::dlog(QStringLiteral("💾 Saving current download states..."));
  for (const auto& item : downloads()) {
    // Paused records are only logged; the whole list is written directly either way.
    if (item->status() != Status::paused) continue;
    platform::dlog(QStringLiteral("💾 Item already paused: ") + item->fileName() + " (" +
                   percentText(item->progress()) + "%)");
    platform::dlog(QStringLiteral("💾 Manual pause status preserved: ") +
                   (item->wasManuallyPaused() ? QStringLiteral("true") : QStringLiteral("false")));
  }
  storageManager.saveDownloads(downloads());
  platform::Defaults::standard().synchronize();
  platform::dlog(QStringLiteral("✅ Current download states saved and synchronized"));
}

void DownloadManagerViewModel::saveDownloadStatesBeforeTermination() {
  platform::dlog(QStringLiteral("💾 Saving download states before termination..."));
  saveCurrentDownloadStates();
  // Reached from the notification, terminating_ may not be set, so saveDownloads here only queues
  // a deferred write; the direct write above has already stored the list.
  saveDownloads();
  platform::dlog(QStringLiteral("✅ Download states saved before termination"));
}

void DownloadManagerViewModel::applicationWillTerminate() {
  platform::dlog(QStringLiteral("🛑 Dravolin will terminate - saving states and stopping processes..."));
  // Set first: from here saveDownloads writes at once, recordStatusChanged stops asking for saves,
  // and no waiting check starts anything.
  terminating_ = true;
  if (webSocketServer) webSocketServer->stop();
  stopAllActiveDownloadsBeforeTermination();
  // Records paused by the line above are no longer downloading or waiting, so here mainly the
  // direct write and the flush take effect.
  saveProgressFromFilesBeforeTermination();
  saveCurrentDownloadStates();
  // Children still running get SIGINT, then SIGTERM and SIGKILL at 1 s steps, and the torrent
  // helper's orphan processes are stopped.
  stopAllDownloadProcesses();
  torrentResumeManager().forceStopAllToolProcesses();
  saveDownloads();
  saveSettings();
  platform::Defaults::standard().synchronize();
  platform::dlog(QStringLiteral("✅ All states saved and synchronized before termination"));
}

}  // namespace manager
