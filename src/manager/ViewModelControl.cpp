// Pause, resume, stop, restart and delete of one download; waiting downloads; buffered requests.
#include "manager/DownloadManagerViewModel.h"

#include "manager/ViewModelSupport.h"

#include "manager/DravoDownloadEngine.h"
#include "manager/DravolinFileManager.h"
#include "manager/RealTimeSpeedTracker.h"
#include "model/NotificationNames.h"
#include "model/SiteDomains.h"
#include "model/VideoCookieFiles.h"
#include "platform/ChildProcesses.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>

#include <cmath>
#include <csignal>

namespace manager {

using model::DownloadItem;
using Status = DownloadItem::Status;

namespace {




// Posts the speed-updated notification with the id under "downloadId". resumeDownload posts it
// once at once and again 0.2 s later.
void postSpeedUpdated(const QUuid& id) {
  platform::NotificationCenter::defaultCenter().post(QString::fromLatin1(model::kDownloadSpeedUpdated),
                                                     {{QStringLiteral("downloadId"), QVariant::fromValue(id)}});
}

}  // namespace

// The texts of a stopped transfer: zero speed, "Paused", "--:--", and for a torrent a zero upload
// text.
void DownloadManagerViewModel::showPausedTexts(DownloadItem& item) {
  item.setInstantSpeed(0);
  item.setDownloadSpeed(QStringLiteral("Paused"));
  item.setRemainingTime(QStringLiteral("--:--"));
  if (item.isTorrent()) item.setUploadSpeed(QStringLiteral("0.000 KB"));
}

void DownloadManagerViewModel::pauseDownload(const model::DownloadItemPtr& item) {
  if (!item) return;
  platform::dlog(QStringLiteral("⏸️ Pausing download: ") + item->fileName());
  // Dropping the id from resumeWhenFree_ keeps a download that is parked at the limit from being
  // started later behind the user's pause. The slot is released before the transfer stops, so the
  // freed place is available at once.
  resumeWhenFree_.remove(item->id());
  item->setStatus(Status::paused);
  releaseSlot(item->id(), /*ended=*/true);
  item->setWasManuallyPaused(true);
  item->stopElapsedTimer();

  // A torrent gets its resume-queue entry and paused texts right away, and a save is queued. It
  // then falls through to the engine pause and the process checks below, which may set the texts
  // and save again.
  if (item->isTorrent()) {
    platform::dlog(QStringLiteral("🛑 [TORRENT] Stopping torrent via TorrentEngine: ") + item->fileName());
    platform::dlog(QStringLiteral("🛑 [TORRENT] Torrent stopped: ") + item->fileName());
    torrentResumeManager().addToResumeQueue(item->id());
    showPausedTexts(*item);
    platform::dlog(QStringLiteral("💾 [TORRENT_PAUSE] Saved progress: ") + percentText(item->progress()) + "%");
    platform::Dispatch::async(this, [this] {
      objectWillChange();
      saveDownloads();
    });
  }

  // The engine pauses in the background (its workers end and its resume state is written there).
  DravoDownloadEngine::shared().pauseDownload(item->id());

  // A QPointer, so the delayed closures see null once the process object is gone.
  QPointer<QProcess> process = item->processTask;
  if (isRunningChild(process)) {
    if (item->isTorrent()) {
      platform::dlog(QStringLiteral("🛑 [TORRENT] Force stopping torrent process PID: ") +
                     QString::number(process->processId()) + "...");
      // The torrent service owns the run: it ends the tool's whole process group.
      QPointer<DownloadManagerViewModel> self(this);
      // The callback first checks self because the view model may be destroyed by then. It
      // re-queues the torrent only if wasManuallyPaused has been cleared meanwhile, for example by
      // a resume, since this method has just set it to true.
      ManagerServices::shared().torrents().pause(item, [self, this, item] {
        if (!self) return;
        item->processTask = nullptr;
        if (!item->wasManuallyPaused()) torrentResumeManager().addToResumeQueue(item->id());
        showPausedTexts(*item);
        platform::dlog(QStringLiteral("💾 [TORRENT_PAUSE] Saved progress: ") +
                       percentText(item->progress()) + "%");
        platform::Dispatch::async(this, [this] {
          objectWillChange();
          saveDownloads();
        });
      });
      return;
    }
    auto& children = platform::ChildProcesses::shared();
    // SIGTERM first. After one second, SIGKILL follows if the child still runs. processTask is
    // cleared and the paused texts are shown only after that second.
    children.signal(process.data(), SIGTERM);
    platform::Dispatch::asyncAfter(1.0, this, [this, item, process] {
      if (isRunningChild(process)) {
        platform::dlog(QStringLiteral("⚠️ Process still running, sending SIGKILL"));
        platform::ChildProcesses::shared().signal(process.data(), SIGKILL);
      }
      item->processTask = nullptr;
      showPausedTexts(*item);
      platform::dlog(QStringLiteral("💾 [PAUSE] Saved progress: ") + percentText(item->progress()) + "%");
      if (item->isYouTubeVideo()) platform::dlog(QStringLiteral("💾 [PAUSE] Keeping partial files for resume"));
      platform::Dispatch::async(this, [this] {
        objectWillChange();
        saveDownloads();
      });
    });
    return;
  }

  // No running child: only the texts, a queued save and a timer check.
  showPausedTexts(*item);
  if (item->isTorrent()) platform::dlog(QStringLiteral("🛑 [TORRENT] No running process to stop, updating UI only"));
  platform::Dispatch::async(this, [this] {
    objectWillChange();
    saveDownloads();
    checkTimers();
  });
}

void DownloadManagerViewModel::resumeDownload(const model::DownloadItemPtr& item) {
  if (!item) return;
  platform::dlog(QStringLiteral("▶️ Resuming download: ") + item->fileName());
  platform::dlog(QStringLiteral("🔍 [RESUME] Current wasManuallyPaused: ") + boolText(item->wasManuallyPaused()));
  platform::dlog(QStringLiteral("🔍 [RESUME] Current status: ") + DownloadItem::statusText(item->status()));
  platform::dlog(QStringLiteral("🔍 [RESUME] Current progress: ") + percentText(item->progress()) +
                 "% (" + formatBytes(item->downloadedSize()) + ")");
  // At the limit, the download stays paused and keeps its progress. resumeAllDownloads tells
  // parked downloads from resumed ones through holdsSlot, so the slot must be taken here before
  // anything else.
  if (refuseAtLimit(QStringLiteral("⚠️ Cannot resume download - limit reached ("), item)) {
    // It waits (with its progress) and is resumed when a place is free.
    resumeWhenFree_.insert(item->id());
    return;
  }
  takeSlot(item);

  if (item->isTorrent()) platform::dlog(QStringLiteral("▶️ Resuming torrent: ") + item->fileName());
  // Progress and size are read before the status and texts change, and written back afterwards.
  // That way the card resumes from the point where it paused.
  const double savedProgress = item->progress();
  const qint64 savedSize = item->downloadedSize();
  platform::dlog(QStringLiteral("💾 [RESUME] Saved progress: ") + percentText(savedProgress) + "% (" +
                 formatBytes(savedSize) + ")");

  if (item->isTorrent()) {
    // A torrent's shared tracker is reset before being marked resuming, so the average does not
    // carry speed from before the pause.
    RealTimeSpeedTracker::shared().resetTracker(item->id());
    RealTimeSpeedTracker::shared().markResuming(item->id());
  } else {
    // Other downloads get a fresh entry starting at the saved size and the current time. The first
    // speed after the resume then counts only bytes received from this point on.
    downloadSpeedTrackers[item->id()] = SpeedTrackerEntry{savedSize, platform::Clock::current().now(), {}};
  }

  item->setWasManuallyPaused(false);
  item->setStatus(Status::downloading);
  item->startElapsedTimer();
  item->setDownloadSpeed(QStringLiteral("Resuming..."));
  item->setInstantSpeed(0);
  item->setRemainingTime(QStringLiteral("--:--"));
  // The peak speed starts again from 0 for the resumed run.
  item->setMaxSpeed(0);
  item->updateProgress(savedProgress);
  platform::dlog(QStringLiteral("🔒 [RESUME] Forced progress: ") + percentText(savedProgress) + "%");
  item->setDownloadedSize(savedSize);
  platform::dlog(QStringLiteral("🔒 [RESUME] Forced downloaded size: ") + formatBytes(savedSize));
  item->setIsResuming(true);
  if (!item->isTorrent()) item->setHasLoggedResumeMessage(false);

  const QUuid id = item->id();
  if (item->isTorrent()) {
    // A torrent repaints and posts once, hands the start to the torrent resume manager, and
    // returns. The engine and process paths below are never used for it.
    platform::Dispatch::async(this, [this, id] {
      objectWillChange();
      postSpeedUpdated(id);
    });
    platform::dlog(QStringLiteral("🚀 Restarting torrent download: ") + item->fileName());
    torrentResumeManager().startTorrentDownload(item);
    torrentResumeManager().addToResumeQueue(id);
    updatePerformanceState();
    return;
  }

  // Repaint plan: one repaint now. At 0.2 s the speed text becomes "0.00 KB", the change is
  // announced and the notification is posted again. A further repaint comes at 0.5 s. Both delays
  // count from this first dispatch.
  platform::Dispatch::async(this, [this, item, id] {
    objectWillChange();
    postSpeedUpdated(id);
    platform::Dispatch::asyncAfter(0.5, this, [this] { objectWillChange(); });
    platform::Dispatch::asyncAfter(0.2, this, [this, item, id] {
      item->setDownloadSpeed(QStringLiteral("0.00 KB"));
      item->setRemainingTime(QStringLiteral("--:--"));
      objectWillChange();
      platform::Dispatch::async(this, [item] { item->announceChange(); });
      postSpeedUpdated(id);
    });
  });

  // If the engine still holds the id, the download resumes in place. Otherwise, after 0.5 s, it is
  // started again with the resume flag set.
  platform::Dispatch::async(this, [this, item] {
    if (DravoDownloadEngine::shared().holds(item->id())) {
      DravoDownloadEngine::shared().resumeDownload(item->id());
      platform::dlog(QStringLiteral("✅ Resumed DravoDownloadEngine download"));
      return;
    }
    platform::Dispatch::asyncAfter(0.5, this, [this, item] {
      // A video whose page has not been turned into a file link yet goes through the start road,
      // which has the page converted first.
      if (item->isYouTubeVideo() && !model::SiteDomains::current().isVideoPage(item->url())) {
        startNormalDownload(item, true);
      } else {
        startDownload(item, true);
      }
    });
  });
  checkTimers();
  updatePerformanceState();
}

// Unlike a pause, a stop shows "Stopped", drops the speed tracker entirely and saves at once
// instead of on the queue. The engine still only pauses, so its resume state stays on disk.
void DownloadManagerViewModel::stopDownload(const model::DownloadItemPtr& item) {
  if (!item) return;
  platform::dlog(QStringLiteral("⏹️ Stopping download: ") + item->fileName());
  stopItemProcess(item);
  // The transfer itself stops: the engine is paused (its resume state is kept).
  DravoDownloadEngine::shared().pauseDownload(item->id());
  resumeWhenFree_.remove(item->id());
  item->setStatus(Status::paused);
  releaseSlot(item->id(), /*ended=*/true);
  item->setWasManuallyPaused(true);
  item->setDownloadSpeed(QStringLiteral("Stopped"));
  item->setInstantSpeed(0);
  item->setRemainingTime(QStringLiteral("--:--"));
  item->stopElapsedTimer();
  RealTimeSpeedTracker::shared().removeTracker(item->id());
  // Only this download's own process was stopped above; other torrents keep running.
  if (item->isYouTubeVideo() && isRunningChild(item->processTask)) {
    platform::ChildProcesses::shared().signal(item->processTask.data(), SIGTERM);
    platform::dlog(QStringLiteral("❌ YouTube download process terminated"));
  }
  // Three repaints, at once, at 0.1 s and at 0.5 s, so the card picks up state that settles after
  // the process ends.
  platform::Dispatch::async(this, [this] { objectWillChange(); });
  platform::Dispatch::asyncAfter(0.1, this, [this] { objectWillChange(); });
  platform::Dispatch::asyncAfter(0.5, this, [this] { objectWillChange(); });
  saveDownloads();
  updatePerformanceState();
}

void DownloadManagerViewModel::restartDownload(const model::DownloadItemPtr& item) {
  if (!item) return;
  platform::dlog(QStringLiteral("🔄 Restarting download: ") + item->fileName());
  // Leaving resumeWhenFree_ and the slot first keeps a parked or running copy from competing with
  // the fresh start below.
  resumeWhenFree_.remove(item->id());
  releaseSlot(item->id(), /*ended=*/true);
  stopItemProcess(item);
  // Start from byte 0: the engine's own working files and resume state go first.
  DravoDownloadEngine::shared().discardWorkingFiles(*item, tempDirectoryPath(*item));

  const QString temp = applicationSupportDirectory() + QStringLiteral("/.temp");
  const QDir tempDir(temp);
  if (tempDir.exists()) {
    int deleted = 0;
    // Hidden and system entries are listed too, so dot-named files are seen. A name matches when
    // it starts with the file name and contains ".part". For "video.mp4", both "video.mp4.part"
    // and "video.mp4.part-Frag3" go, while "video.mp4" stays.
    const QStringList entries = tempDir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : entries) {
      if (!name.startsWith(item->fileName()) || !name.contains(QStringLiteral(".part"))) continue;
      QFile::remove(temp + "/" + name);
      platform::dlog(QStringLiteral("🗑️ [RESTART] Deleted part file: ") + name);
      ++deleted;
    }
    if (deleted > 0) {
      platform::dlog(QStringLiteral("🗑️ [RESTART] Deleted ") + QString::number(deleted) + QStringLiteral(" .part files from .temp/"));
    }
  }

  // The full clean-up, which removes the file at the record's final name only when this program
  // completed it there: a completed record keeps its status for it, any other goes through failed.
  if (item->status() != Status::completed) item->setStatus(Status::failed);
  cleanupTempFiles(*item);

  // Progress and size go back to 0 and the status to waiting before startDownload is called with
  // resume false. The download therefore starts as a new one, with cleared speed history and
  // elapsed time.
  item->updateProgress(0.0);
  item->setDownloadedSize(0);
  item->setStatus(Status::waiting);
  item->setInstantSpeed(0);
  item->setDownloadSpeed(QStringLiteral("Preparing..."));
  item->setRemainingTime(QStringLiteral("--:--"));
  item->speedHistory.clear();
  item->setWasManuallyPaused(false);
  item->resetElapsedTime();
  platform::dlog(QStringLiteral("🔄 [RESTART] Starting fresh download from 0%"));
  // A torrent's restart is an explicit re-download: its launch may write over the files.
  if (item->isTorrent()) ManagerServices::shared().torrents().markRedownload(item->id());
  startDownload(item, false);
  saveDownloads();
  checkTimers();
}

// One row of steps for each way of retiring a record. Only deleteOne cleans the save folder, and
// only clearAll cleans the application support folder. deleteOneKeepingFiles touches no files. A
// value outside the switch gets the default-built steps.
DownloadManagerViewModel::RetireSteps DownloadManagerViewModel::retireSteps(RetireWay way) {
  using Files = RetireSteps::Files;
  switch (way) {
    //                                 ends   torrent line  files                  save   app folder
    case RetireWay::deleteOne: return {true, true, Files::byStatus, true, false};
    case RetireWay::deleteOneKeepingFiles: return {true, true, Files::kept, false, false};
    case RetireWay::deleteSeveral: return {true, false, Files::byStatus, false, false};
    case RetireWay::clearAll: return {true, false, Files::everyTemporary, false, true};
  }
  return {};
}

void DownloadManagerViewModel::retireRecord(const model::DownloadItemPtr& item, RetireWay way) {
  using Files = RetireSteps::Files;
  const RetireSteps steps = retireSteps(way);
  if (steps.endsTransfer) {
    // Every way shown ends the transfer: the process stops, the engine cancels, the timer stops,
    // and the item's cookie files are removed.
    stopItemProcess(item, /*removing=*/true);
    DravoDownloadEngine::shared().cancelDownload(item->id());
    item->stopElapsedTimer();
    model::VideoCookieFiles::removeFor(*item);
  }
  if (steps.logsTorrentRemoval && item->isTorrent()) {
    platform::dlog(QStringLiteral("🗑️ [TORRENT] Torrent removed: ") + item->fileName());
  }
  // With files kept, this returns right after ending the transfer, so nothing on disk is touched.
  if (steps.files == Files::kept) return;
  if (steps.cleansSaveFolder) {
    platform::dlog(QStringLiteral("🧹 Cleaning up temp files for user-deleted download: ") + item->fileName());
    ManagerServices::shared().browser().deleteCacheFile(item->fileName());
  }
  // A completed record loses only its temporary files, whatever the way. An incomplete one loses
  // its download files under byStatus, or gets the full clean-up and stops being monitored under
  // everyTemporary.
  const bool completed = item->status() == Status::completed;
  if (completed) {
    cleanupTempFilesOnly(*item);
  } else if (steps.files == Files::byStatus) {
    deleteIncompleteDownloadFiles(*item);
  } else {
    cleanupTempFiles(*item);
    DravolinFileManager::shared().stopMonitoring(item->fileName());
    platform::dlog(QStringLiteral("🧹 Force cleaning Dravolin files for: ") + item->fileName());
  }
  if (steps.cleansSaveFolder) {
    if (completed) {
      DravolinFileManager::shared().cleanupCompletedFiles(item->savePath(), item->fileName());
      platform::dlog(QStringLiteral("✅ Completed file preserved, only temp files cleaned: ") + item->fileName());
    } else {
      DravolinFileManager::shared().forceCleanFiles(item->savePath(), item->fileName());
      platform::dlog(QStringLiteral("✅ Incomplete download files deleted from temp and card: ") + item->fileName());
    }
  }
  if (steps.cleansApplicationFolder) {
    DravolinFileManager::shared().cleanupCompletedFiles(applicationSupportDirectory(), item->fileName());
  }
  // The simple process clean-up runs only on the way that cleans the save folder, which is
  // deleteOne.
  if (steps.cleansSaveFolder) ManagerServices::shared().processCleanup().performSimpleCleanup();
}

// The saving, performance update, timer check and final log run even when the record is no longer
// in the list. Only the retiring and removing depend on finding it.
void DownloadManagerViewModel::removeRecord(const model::DownloadItemPtr& item, bool keepFoundFiles) {
  if (!item) return;
  platform::dlog(QStringLiteral("🗑️ User deleting download: ") + item->fileName());
  const auto& list = downloads();
  const auto it = std::find_if(list.begin(), list.end(), [&](const auto& d) { return d->id() == item->id(); });
  if (it != list.end()) {
    retireRecord(item, keepFoundFiles ? RetireWay::deleteOneKeepingFiles : RetireWay::deleteOne);
    removeDownloads([&](const DownloadItem& d) { return d.id() == item->id(); });
    // Besides leaving the list, the id leaves the selection, resumeWhenFree_ and its slot, so no
    // later resume or bulk action can reach it.
    selectedDownloadIDs.modify([&](QSet<QUuid>& ids) { ids.remove(item->id()); });
    resumeWhenFree_.remove(item->id());
    releaseSlot(item->id(), /*ended=*/true);
    pruneIncompleteDownloadQuestions();
  }
  saveDownloads();
  updatePerformanceState();
  checkTimers();
  platform::dlog(QStringLiteral("✅ Download deleted by user and temp files cleaned: ") + item->fileName());
}

void DownloadManagerViewModel::deleteDownload(const model::DownloadItemPtr& item) { removeRecord(item, false); }

void DownloadManagerViewModel::removeDownloadKeepingFiles(const model::DownloadItemPtr& item) { removeRecord(item, true); }

void DownloadManagerViewModel::processBufferedAppDelegateDownloads() {
  // Takes the whole buffer, so each request is posted only once.
  const QList<QVariantMap> requests = ManagerServices::shared().launchRequests().takePendingDownloadInfos();
  auto& center = platform::NotificationCenter::defaultCenter();
  for (const QVariantMap& request : requests) {
    platform::dlog(QStringLiteral("🚀 Processing pending download from AppDelegate buffer: ") +
                   QString::number(request.size()) + QStringLiteral(" keys"));
    const QVariant isYouTube = request.value(QStringLiteral("isYouTube"));
    // Only a boolean true in isYouTube marks a video request. Any other value, or a missing key,
    // sends the request on as a plain new download.
    if (isYouTube.typeId() == QMetaType::Bool && isYouTube.toBool()) {
      // A video request is posted only when url, title and quality are all strings. Otherwise it
      // is dropped without a log or a fallback.
      const bool complete = request.value("url").typeId() == QMetaType::QString &&
                            request.value("title").typeId() == QMetaType::QString &&
                            request.value("quality").typeId() == QMetaType::QString;
      if (complete) center.post(QString::fromLatin1(model::kYoutubeDownloadRequest), request);
      continue;
    }
    center.post(QString::fromLatin1(model::kNewDownload), request);
  }
}

}  // namespace manager
