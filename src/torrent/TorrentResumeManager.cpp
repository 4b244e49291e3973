/*
 * Watches connectivity notifications so that torrent downloads continue after a connection loss.
 * On a loss it records progress, speed and time for each downloading torrent and queues its id.
 * When the connection returns, it waits kReconnectDelaySeconds and then walks a copy of the queue,
 * passing each record that still qualifies to TorrentRunner::start. isProcessingResume_ blocks
 * re-entry, and the queue is emptied after every pass.
 */
#include "torrent/TorrentResumeManager.h"

#include "manager/DownloadManagerViewModel.h"
#include "manager/DravolinFileManager.h"
#include "model/NotificationNames.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "torrent/TorrentPerformanceOptimizer.h"
#include "torrent/TorrentRunner.h"

#include <QFileInfo>

#include <algorithm>

namespace torrent {

using model::DownloadItem;
using Status = DownloadItem::Status;
using platform::dlog;

// The runner is held by reference and must outlive this object.
TorrentResumeManager::TorrentResumeManager(TorrentRunner& runner, QObject* parent) : QObject(parent), runner_(runner) {}

void TorrentResumeManager::setViewModel(manager::DownloadManagerViewModel* viewModel) {
  viewModel_ = viewModel;
  // A null view model clears the pointer without subscribing; observers added by an earlier call
  // are not removed here.
  if (!viewModel) return;
  // The subscriptions live as long as the view model they serve (this service outlives it).
  QPointer<TorrentResumeManager> self(this);
  auto& center = platform::NotificationCenter::defaultCenter();
  center.addObserver(viewModel, QString::fromLatin1(model::kInternetReconnected),
                     [self](const platform::Notification&) {
                       if (self) self->handleInternetReconnected();
                     });
  center.addObserver(viewModel, QString::fromLatin1(model::kInternetDisconnected),
                     [self](const platform::Notification&) {
                       if (self) self->handleInternetDisconnected();
                     });
}

void TorrentResumeManager::handleInternetDisconnected() {
  dlog(QStringLiteral("🔴 TorrentResumeManager: Internet disconnected"));
  if (!viewModel_) return;
  // Iterates a copy of the list, so changes to the view model's list during the loop do not affect
  // it.
  const model::DownloadList snapshot = viewModel_->downloads();
  for (const auto& item : snapshot) {
    // Only torrents currently downloading are recorded; paused, failed or completed ones are
    // skipped.
    if (!item->isTorrent() || item->status() != Status::downloading) continue;
    item->setLastProgressBeforeDisconnect(item->progress());
    item->setLastSpeedBeforeDisconnect(item->instantSpeed());
    item->setDisconnectTime(platform::Clock::current().now());
    // A duplicate id is ignored; with the queue at kQueueLimit, the oldest entry is dropped
    // instead.
    addToResumeQueue(item->id());
    dlog(QStringLiteral("💾 Saved torrent state: ") + item->fileName() + QStringLiteral(" - Progress: ") +
         QString::number(static_cast<int>(item->progress() * 100)) + QStringLiteral("%"));
  }
}

void TorrentResumeManager::handleInternetReconnected() {
  dlog(QStringLiteral("🟢 TorrentResumeManager: Internet reconnected"));
  // The pass runs 1 s later on the dispatch queue, with this object as the context.
  platform::Dispatch::asyncAfter(kReconnectDelaySeconds, this, [this] { processResumeQueue(); });
}

void TorrentResumeManager::addToResumeQueue(const QUuid& id) {
  // Example: with 20 ids queued, this call erases the first one, leaving 19.
  if (resumeQueue_.size() >= static_cast<size_t>(kQueueLimit)) {
    dlog(QStringLiteral("⚠️ Resume queue is full, removing oldest entry"));
    resumeQueue_.erase(resumeQueue_.begin());
    return;
  }
  if (std::find(resumeQueue_.begin(), resumeQueue_.end(), id) != resumeQueue_.end()) return;
  resumeQueue_.push_back(id);
  dlog(QStringLiteral("📋 Added to resume queue: ") + id.toString(QUuid::WithoutBraces).toUpper());
}

void TorrentResumeManager::processResumeQueue() {
  // A second call while a pass is running returns at once and leaves the queue untouched.
  if (isProcessingResume_) {
    dlog(QStringLiteral("⏳ Already processing resume queue"));
    return;
  }
  isProcessingResume_ = true;
  dlog(QStringLiteral("🔄 Processing resume queue with ") + QString::number(resumeQueue_.size()) + QStringLiteral(" items"));
  // With no view model the flag is reset and the queue is kept for a later pass.
  if (!viewModel_) {
    isProcessingResume_ = false;
    return;
  }
  // Walks a copy, so anything added during the pass cannot disturb the loop; the clear below drops
  // those additions as well.
  const std::vector<QUuid> queued = resumeQueue_;
  for (const QUuid& id : queued) attemptResume(id);
  resumeQueue_.clear();
  isProcessingResume_ = false;
}

void TorrentResumeManager::attemptResume(const QUuid& id) {
  // A record removed from the view model since it was queued is skipped silently.
  const model::DownloadItemPtr item = viewModel_ ? viewModel_->findDownload(id) : nullptr;
  if (!item) return;
  // A record whose status changed since the loss, for example paused by the user, is not
  // relaunched.
  if (!item->isTorrent() || item->status() != Status::downloading) {
    dlog(QStringLiteral("⚠️ Cannot resume: ") + item->fileName() + QStringLiteral(" - Not a torrent or not downloading"));
    return;
  }
  dlog(QStringLiteral("🔄 Attempting to resume torrent: ") + item->fileName());
  // The record's own torrent file; the Downloads folder's file of its name only when that is gone.
  QString torrentPath = item->url();
  if (!QFileInfo(torrentPath).isFile()) {
    const auto fallback = platform::Paths::joinInside(platform::Paths::downloads(), item->fileName() + ".torrent");
    // Without a usable fallback path, the record is left as it was and not relaunched.
    if (!fallback || !QFileInfo(*fallback).isFile()) {
      dlog(QStringLiteral("❌ Torrent file not found: ") + torrentPath);
      return;
    }
    // The record points at the fallback from now on, so the launch and later saves use it.
    item->setUrl(*fallback);
  }
  // The result only chooses the log line; the relaunch proceeds either way.
  const bool resumable = manager::DravolinFileManager::shared().hasResumeFiles(
      item->fileName(), TorrentPerformanceOptimizer::applicationSupportDirectory());
  dlog((resumable ? QStringLiteral("✅ Found resume files for: ") : QStringLiteral("⚠️ No resume files found for: ")) +
       item->fileName());
  item->setDownloadSpeed(QStringLiteral("0.000 KB"));
  item->setInstantSpeed(0);
  // While isResuming is set, the runner's progress timer ignores its size-based progress, so the
  // restored figure is not overwritten.
  item->setIsResuming(true);
  // Called once after all the setters above.
  item->announceChange();
  // The ordinary launch: its selection, its exit handling, and one run per record.
  runner_.start(item);
}

}  // namespace torrent
