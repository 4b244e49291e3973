#include "manager/ManagerServices.h"

#include "manager/DownloadManagerViewModel.h"

#include "platform/ChildProcesses.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"

namespace manager {

// A null item is ignored. The changes are queued through Dispatch with the item as context, and
// the lambda holds its own shared pointer, so the record stays alive until they run. Speed drops
// to 0, the speed text becomes "Failed: " plus the reason, and the elapsed timer stops.
void failUnserved(const model::DownloadItemPtr& item, const QString& reason) {
  if (!item) return;
  platform::Dispatch::async(item.get(), [item, reason] {
    platform::dlog(QStringLiteral("❌ ") + item->fileName() + QStringLiteral(": ") + reason);
    item->setStatus(model::DownloadItem::Status::failed);
    item->setErrorMessage(reason);
    item->setInstantSpeed(0);
    item->setDownloadSpeed(QStringLiteral("Failed: ") + reason);
    item->setRemainingTime(QStringLiteral("--:--"));
    item->stopElapsedTimer();
  });
}

namespace {

// Ends the run's process: `firstSignal` now, a kill after `graceMs` (see ChildProcesses::stop).
void endRun(const model::DownloadItemPtr& item, int firstSignal, int graceMs, std::function<void()> ended) {
  // A null item passes a null process on to ChildProcesses. The result flag given to the callback
  // is dropped, so `ended` only learns that the run is over.
  QProcess* process = item ? item->processTask.data() : nullptr;
  platform::ChildProcesses::shared().stop(process, firstSignal, graceMs, [ended = std::move(ended)](bool) {
    if (ended) ended();
  });
}

}  // namespace

// Pausing kills at once with no grace period, while stop and remove send SIGTERM first and kill
// only after kRunGraceMs.
void TorrentService::pause(const model::DownloadItemPtr& item, std::function<void()> ended) {
  endRun(item, SIGKILL, 0, std::move(ended));
}

void TorrentService::stop(const model::DownloadItemPtr& item, std::function<void()> ended) {
  endRun(item, SIGTERM, kRunGraceMs, std::move(ended));
}

void TorrentService::remove(const model::DownloadItemPtr& item, std::function<void()> ended) {
  endRun(item, SIGTERM, kRunGraceMs, std::move(ended));
}

namespace {

class NoNotifications : public NotificationService {
 public:
  bool isEnabled() const override { return false; }
  void notifyDownloadComplete(const model::DownloadItemPtr&) override {}
  void sendCustomNotification(const QString&, const QString&) override {}
  void sendAnnouncement(const QString&, const QString&) override {}
};

class NoPerformance : public PerformanceService {
 public:
  // activeDownloadCount returns whatever updateActiveDownloadCount last stored, starting at 0.
  int activeDownloadCount() const override { return count_; }
  bool isPerformanceModeEnabled() const override { return false; }
  void updateActiveDownloadCount(int count) override { count_ = count; }

 private:
  int count_ = 0;
};

class NoProcessCleanup : public ProcessCleanupService {
 public:
  void performSimpleCleanup() override {}
};

class NoConnectivity : public ConnectivityService {
 public:
  // Paused ids are kept in a set, so adding the same id twice keeps one entry.
  void addPausedDownloadBeforeDisconnect(const QUuid& id) override { ids_.insert(id); }
  QSet<QUuid> pausedDownloadsBeforeDisconnect() const override { return ids_; }

 private:
  QSet<QUuid> ids_;
};

class NoLaunchRequests : public LaunchRequestBuffer {
 public:
  QList<QVariantMap> takePendingDownloadInfos() override { return {}; }
};

class NoWebSocketServer : public WebSocketServerService {
 public:
  void start(quint16) override {}
  void stop() override {}
};

class NoBrowser : public BrowserIntegrationService {
 public:
  std::unique_ptr<WebSocketServerService> createWebSocketServer(DownloadManagerViewModel*) override {
    return std::make_unique<NoWebSocketServer>();
  }
  void setExtensionViewModel(DownloadManagerViewModel*) override {}
  void startNativeMessagingHost(DownloadManagerViewModel*) override {}
  void stopNativeMessagingHost() override {}
  void startPlistMonitor(std::function<void(const DownloadInfo&)>) override {}
  void stopPlistMonitor() override {}
  void setupDownloadsFolderMonitor(DownloadManagerViewModel*) override {}
  void deleteCacheFile(const QString&) override {}
};

class NoTorrents : public TorrentService {
 public:
  void setViewModel(DownloadManagerViewModel*) override {}
  void addToResumeQueue(const QUuid&) override {}
  // The record ends failed with a reason instead of staying queued with no service to run it.
  void startTorrentDownload(const model::DownloadItemPtr& item) override {
    failUnserved(item, QStringLiteral("Torrent downloads are not available"));
  }
  void stopOrphanProcesses() override {}
  void forceStopAllToolProcesses() override {}
  std::optional<QString> findBundledExecutable(const QString&) override { return std::nullopt; }
  void logBundledHelperStatus() override {}
};

class NoIntake : public IntakeService {
 public:
  void handleNewDownloadNotification(DownloadManagerViewModel&, const QVariantMap&) override {}
  void handleYouTubeDownloadNotification(DownloadManagerViewModel&, const QVariantMap&) override {}
  void checkPendingDownloadsFromExtension(DownloadManagerViewModel&) override {}
  void handlePlistDownload(DownloadManagerViewModel&, const QUrl&, const DownloadInfo&) override {}
  // The completion is called at once, on the caller's stack, with no result and a reason.
  void resolveWrapperPage(const QUrl&, ResolveCompletion completion) override {
    completion(std::nullopt, QStringLiteral("Page resolution is not available"));
  }
  void resolveYouTubeDirectURL(DownloadManagerViewModel&, const model::DownloadItemPtr& item, const QString&,
                               const QString&) override {
    failUnserved(item, QStringLiteral("The video service is not available"));
  }
};

class NoMenuBar : public MenuBarService {
 public:
  void setup(DownloadManagerViewModel*) override {}
};

}  // namespace

ManagerServices& ManagerServices::shared() {
  static ManagerServices services;
  return services;
}

ManagerServices::ManagerServices() { reset(); }

// Clearing the view model too means a menu bar registered after a reset is not set up for a view
// model from before it.
void ManagerServices::reset() {
  notifications_ = std::make_unique<NoNotifications>();
  performance_ = std::make_unique<NoPerformance>();
  processCleanup_ = std::make_unique<NoProcessCleanup>();
  connectivity_ = std::make_unique<NoConnectivity>();
  launchRequests_ = std::make_unique<NoLaunchRequests>();
  browser_ = std::make_unique<NoBrowser>();
  torrents_ = std::make_unique<NoTorrents>();
  intake_ = std::make_unique<NoIntake>();
  menuBar_ = std::make_unique<NoMenuBar>();
  menuBarViewModel_.clear();
}

// A null service is ignored, like in the other setters. The QPointer turns null once the recorded
// view model is destroyed, so a late menu bar is then only stored.
void ManagerServices::setMenuBar(std::shared_ptr<MenuBarService> s) {
  if (!s) return;
  menuBar_ = std::move(s);
  if (menuBarViewModel_) menuBar_->setup(menuBarViewModel_.data());
}

// The view model is recorded first so that a menu bar registered later through setMenuBar is set
// up for it as well.
void ManagerServices::setupMenuBar(DownloadManagerViewModel* viewModel) {
  menuBarViewModel_ = viewModel;
  menuBar_->setup(viewModel);
}

}  // namespace manager
