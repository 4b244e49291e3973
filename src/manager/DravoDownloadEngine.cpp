/*
 * Ties each download record to its own download bridge, kept in a map by the record's id and
 * driven from the main thread. startDownload builds and starts a bridge, and a timer poll
 * (updateProgress) copies the bridge's stats into the record until markFailed or markCompleted and
 * then release end it. A pause runs on a worker thread. The Held entry keeps its future, a pausing
 * flag and a generation number, and every later operation on that download first waits in
 * finishPause. updatePolling runs after each change, so the timer exists only while some held
 * bridge is neither pausing nor paused.
 */
#include "manager/DravoDownloadEngine.h"

#include "engine/DravoDownloadManagerBridge.h"
#include "manager/ManagerServices.h"
#include "model/NotificationNames.h"
#include "model/StatisticsManager.h"
#include "platform/ByteCount.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace manager {

using model::DownloadItem;
using Status = model::DownloadItem::Status;

namespace {


}  // namespace

DravoDownloadEngine& DravoDownloadEngine::shared() {
  static DravoDownloadEngine* engine = new DravoDownloadEngine;  // lives for the whole run
  return *engine;
}

DravoDownloadEngine::DravoDownloadEngine() {
  platform::dlog(QStringLiteral("🚀 DravoDownloadEngine initialized"));
  // At application termination every held bridge is paused, and the call blocks until each pause
  // returns, so the resume states are written before the process ends.
  platform::NotificationCenter::defaultCenter().addObserver(
      this, QString::fromLatin1(model::kApplicationWillTerminate),
      [this](const platform::Notification&) { pauseAllDownloads(); });
}

DravoDownloadEngine::~DravoDownloadEngine() {
  // No pause outlives the engine (its completion is addressed to it).
  for (auto& [id, held] : activeDownloads_) finishPause(held);
}

void DravoDownloadEngine::finishPause(Held& held) {
  // A Held built with an empty shared_future is not valid, so a download that was never paused
  // skips the wait. Waiting on a pause that has already finished returns at once, so repeated
  // calls cost nothing.
  if (held.pause.valid()) held.pause.wait();
}

int DravoDownloadEngine::pausesUnderWay() const {
  // An entry still counts until pauseFinished runs on the main thread, even if its worker has
  // already returned.
  return static_cast<int>(std::count_if(activeDownloads_.begin(), activeDownloads_.end(),
                                        [](const auto& entry) { return entry.second.pausing; }));
}

const QString& DravoDownloadEngine::defaultUserAgent() {
  // Built once on first use; sent only when the record's own user agent is empty.
  static const QString agent = QStringLiteral(
      "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
      "Version/17.2 Safari/605.1.15");
  return agent;
}

// The poll runs only while a held engine may report something: with nothing held, or everything
// paused, the program does not wake up for it.
void DravoDownloadEngine::updatePolling() {
  // The pausing flag is checked first, so a bridge in the middle of a pause is never asked for
  // stats here. Running, Idle, Finished and Failed bridges all keep the poll alive, so the next
  // pass can report them.
  const bool needed = std::any_of(activeDownloads_.begin(), activeDownloads_.end(), [](const auto& entry) {
    return !entry.second.pausing && entry.second.bridge->getStats().state != dravo::DravoDownloadState::Paused;
  });
  if (!needed) {
    // Destroying the timer stops it.
    progressTimer_.reset();
    return;
  }
  // A timer already running is kept, so repeated calls do not restart its interval.
  if (progressTimer_ && progressTimer_->isActive()) return;
  progressTimer_ = std::make_unique<platform::Timer>(platform::Clock::current());
  progressTimer_->onTimeout = [this] { updateProgress(); };
  progressTimer_->start(kPollIntervalMs);
}

bool DravoDownloadEngine::isPolling() const { return progressTimer_ && progressTimer_->isActive(); }

QString DravoDownloadEngine::createTempDirectory() {
  // The path is returned even when creating the folder fails, so callers always get the same
  // location.
  const QString path = platform::Paths::applicationSupport() + QStringLiteral("/.temp");
  if (!QFileInfo::exists(path)) {
    if (platform::Paths::ensureDir(path, 0755)) {
      platform::dlog(QStringLiteral("✅ Created temp directory: ") + path);
    } else {
      platform::dlog(QStringLiteral("❌ Failed to create temp directory: ") + path);
    }
  }
  return path;
}

QString DravoDownloadEngine::formatSpeedText(double bytesPerSecond) {
  // NaN, infinity, zero and negative rates become 0, and fractions are floored before formatting:
  // 1536.9 gives 1536 bytes, then "/s" is appended.
  const double v = std::isfinite(bytesPerSecond) && bytesPerSecond > 0 ? std::floor(bytesPerSecond) : 0;
  return platform::byteCountText(static_cast<qint64>(v)) + QStringLiteral("/s");
}

bool DravoDownloadEngine::workingFilesInUse(const QString& tempPath, const QString& fileName,
                                            const QUuid& except) const {
  for (const auto& [id, held] : activeDownloads_) {
    // Exact string comparison. `except` skips the caller's own record, so restarting a record does
    // not block on its own files.
    if (id != except && held.tempPath == tempPath && held.fileName == fileName) return true;
  }
  return false;
}

void DravoDownloadEngine::startDownload(const QString& url, const QString& fileName, const QString& savePath,
                                        const model::DownloadItemPtr& item) {
  // A null record is ignored.
  if (!item) return;
  platform::dlog(QStringLiteral("🚀 DravoDownloadEngine starting download: ") + fileName);
  const QString tempPath = createTempDirectory();
  platform::dlog(QStringLiteral("📂 Temp path: ") + tempPath);
  platform::dlog(QStringLiteral("📂 Final save path: ") + savePath);

  auto existing = activeDownloads_.find(item->id());
  // Any pause under way is waited for first, so the state read next reflects the finished pause.
  if (existing != activeDownloads_.end()) finishPause(existing->second);
  // Only a Running bridge is left alone, and the record is not touched. A Paused, Failed, Finished
  // or Idle one is replaced by a fresh bridge below.
  if (existing != activeDownloads_.end() && existing->second.bridge->getStats().state == dravo::DravoDownloadState::Running) {
    platform::dlog(QStringLiteral("⏭️ Engine already runs this download: ") + fileName);
    return;
  }
  if (workingFilesInUse(tempPath, fileName, item->id())) {
    // Another download works on the same temporary file: wait until it lets it go.
    platform::dlog(QStringLiteral("⏳ Working files in use by another download, waiting: ") + fileName);
    // The record is not held, so it stays waiting until startDownload is called for it again.
    item->setStatus(Status::waiting);
    item->setDownloadSpeed(QStringLiteral("0.000 KB"));
    return;
  }

  const QString agent = item->userAgent().isEmpty() ? defaultUserAgent() : item->userAgent();
  auto bridge = std::make_shared<dravo::DravoDownloadManagerBridge>(
      url.toStdString(), fileName.toStdString(), savePath.toStdString(), tempPath.toStdString(), agent.toStdString(),
      item->cookie().toStdString(), item->referer().toStdString());
  // Its pause has already been waited for above, so destroying its shared_future here does not
  // block.
  if (existing != activeDownloads_.end()) activeDownloads_.erase(existing);  // releases the old engine
  auto& held = activeDownloads_[item->id()];
  // The new entry starts with no pause and generation 0.
  held = Held{std::move(bridge), item, tempPath, fileName, {}, false, 0};
  held.bridge->start();
  // The old error is cleared before the status changes, so anyone reacting to the downloading
  // status sees no stale failure.
  item->setErrorMessage(std::nullopt);
  item->setStatus(Status::downloading);
  updatePolling();
  emit activeDownloadsChanged();
}

void DravoDownloadEngine::pauseDownload(const QUuid& id) {
  auto it = activeDownloads_.find(id);
  if (it == activeDownloads_.end()) return;
  Held& held = it->second;
  finishPause(held);
  // The record reads paused at once, before the bridge has actually stopped.
  if (held.item) held.item->setStatus(Status::paused);
  // The workers' end and the resume state's write happen off the main thread; the poll leaves the
  // download alone meanwhile.
  held.pausing = true;
  // The generation tells pauses apart: a completion queued by pause 1 that arrives after pause 2
  // has begun (generation 2) is ignored, so the flag stays set.
  const uint64_t generation = ++held.pauseGeneration;
  // The lambda holds its own copy of the bridge pointer, so the bridge outlives its map entry if
  // the entry is released meanwhile. The completion is queued back to the engine's thread.
  held.pause = std::async(std::launch::async, [this, bridge = held.bridge, id, generation] {
                 bridge->pause();
                 QMetaObject::invokeMethod(this, [this, id, generation] { pauseFinished(id, generation); },
                                           Qt::QueuedConnection);
               }).share();
  updatePolling();
}

void DravoDownloadEngine::pauseFinished(const QUuid& id, uint64_t generation) {
  auto it = activeDownloads_.find(id);
  // A stale generation or an entry released meanwhile leaves everything as it is.
  if (it == activeDownloads_.end() || it->second.pauseGeneration != generation) return;
  it->second.pausing = false;
  updatePolling();
}

void DravoDownloadEngine::resumeDownload(const QUuid& id) {
  auto it = activeDownloads_.find(id);
  if (it == activeDownloads_.end()) return;
  finishPause(it->second);
  // The flag is cleared here. A completion queued by that pause later finds its generation still
  // current, clears the already-cleared flag and only re-runs updatePolling.
  it->second.pausing = false;
  it->second.bridge->resume();
  if (it->second.item) it->second.item->setStatus(Status::downloading);
  updatePolling();
}

void DravoDownloadEngine::cancelDownload(const QUuid& id) {
  auto it = activeDownloads_.find(id);
  if (it == activeDownloads_.end()) return;
  finishPause(it->second);
  it->second.bridge->cancel();
  release(id);
}

bool DravoDownloadEngine::isRunning(const QUuid& id) const {
  auto it = activeDownloads_.find(id);
  // A pausing download counts as not running even while its bridge still reports Running.
  return it != activeDownloads_.end() && !it->second.pausing &&
         it->second.bridge->getStats().state == dravo::DravoDownloadState::Running;
}

void DravoDownloadEngine::discardWorkingFiles(const model::DownloadItem& item, const QString& tempPath) {
  // A held download is cancelled through its bridge, which deletes the working files.
  if (holds(item.id())) {
    cancelDownload(item.id());
    return;
  }
  // Not held (for example after a restart of the program): remove the files by their names.
  const dravo::DravoDownloadManagerBridge names(item.url().toStdString(), item.fileName().toStdString(),
                                                item.savePath().toStdString(), tempPath.toStdString(), {}, {}, {});
  for (const std::string& path : {names.tempFilePath(), names.stateFilePath()}) {
    const QString file = QString::fromStdString(path);
    // Missing files are skipped, and a failed removal is not logged.
    if (QFile::exists(file) && QFile::remove(file)) platform::dlog(QStringLiteral("🗑️ Deleted engine working file: ") + file);
  }
}

void DravoDownloadEngine::pauseAllDownloads() {
  // All at once, each off the main thread; the quit waits for the last of them.
  std::vector<std::future<void>> pauses;
  for (auto& [id, held] : activeDownloads_) {
    // Each earlier single pause finishes before a new one starts. Pausing flags, generations and
    // records are left unchanged.
    finishPause(held);
    pauses.push_back(std::async(std::launch::async, [bridge = held.bridge] { bridge->pause(); }));
  }
  // Blocks the main thread until every bridge's pause has returned.
  for (auto& pause : pauses) pause.wait();
  // The timer stops here if every bridge now reports Paused.
  updatePolling();
}

void DravoDownloadEngine::release(const QUuid& id) {
  auto it = activeDownloads_.find(id);
  if (it == activeDownloads_.end()) return;
  // The pause is finished before erasing, so destroying the entry never blocks on a running pause.
  finishPause(it->second);
  activeDownloads_.erase(it);
  updatePolling();
  emit activeDownloadsChanged();
}

void DravoDownloadEngine::markFailed(const model::DownloadItemPtr& item, const QString& reason) {
  platform::dlog(QStringLiteral("❌ Download failed: ") + item->fileName() + QStringLiteral(" - ") + reason);
  item->setErrorMessage(reason);
  item->setInstantSpeed(0);
  item->setDownloadSpeed(QStringLiteral("Failed: ") + reason);
  item->setRemainingTime(QStringLiteral("--:--"));
  // Failed is set last, after the error, speed and time texts it is shown with.
  item->setStatus(Status::failed);
  item->stopElapsedTimer();
}

void DravoDownloadEngine::markCompleted(const model::DownloadItemPtr& item) {
  item->setStatus(Status::completed);
  item->setProgress(1.0);
  item->setEndTime(platform::Clock::current().now());
  item->stopElapsedTimer();
  // Statistics and the notification see the record already completed with its end time.
  model::StatisticsManager::shared().recordDownload(*item);
  ManagerServices::shared().notifications().notifyDownloadComplete(item);
}

void DravoDownloadEngine::updateProgress() {
  // Ids are copied first because release erases entries during the loop. Each id is looked up
  // again, so an entry no longer held is skipped.
  std::vector<QUuid> ids;
  ids.reserve(activeDownloads_.size());
  for (const auto& entry : activeDownloads_) ids.push_back(entry.first);

  for (const QUuid& id : ids) {
    auto it = activeDownloads_.find(id);
    if (it == activeDownloads_.end() || !it->second.item || it->second.pausing) continue;
    const model::DownloadItemPtr item = it->second.item;
    const dravo::DravoDownloadStats stats = it->second.bridge->getStats();

    if (stats.state == dravo::DravoDownloadState::Paused || stats.state == dravo::DravoDownloadState::Idle) continue;

    item->setDownloadedSize(stats.downloadedBytes);
    if (stats.totalBytes > 0) {
      item->setFileSize(stats.totalBytes);
      // For example, 512 of 2048 bytes gives 0.25. An unknown total (0 or less) leaves the size
      // and progress as they were.
      item->setProgress(static_cast<double>(stats.downloadedBytes) / static_cast<double>(stats.totalBytes));
    }
    item->setInstantSpeed(stats.speed);
    item->setDownloadSpeed(formatSpeedText(stats.speed));
    // The remaining time is computed by the record from the size, progress and speed just set.
    item->setRemainingTime(item->estimatedTimeRemaining());

    if (stats.state == dravo::DravoDownloadState::Failed) {
      markFailed(item, QString::fromStdString(stats.failureReason));
      release(id);
      continue;
    }
    if (stats.state != dravo::DravoDownloadState::Finished) {
      // All bytes are in but the bridge is not Finished yet, so progress shows 1.0 while the
      // record is still downloading.
      if (stats.totalBytes > 0 && stats.downloadedBytes >= stats.totalBytes) item->setProgress(1.0);
      continue;
    }
    // Finished: the file is in its final place.
    if (stats.totalBytes <= 0) {
      // With no known total, the downloaded byte count becomes the file size.
      item->setFileSize(stats.downloadedBytes);
      item->setDownloadedSize(stats.downloadedBytes);
    }
    // A record already completed is not completed, counted or notified twice.
    if (item->status() != Status::completed) markCompleted(item);
    release(id);
  }
}

}  // namespace manager
