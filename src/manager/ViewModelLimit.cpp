// The limit of concurrent downloads and the waiting downloads behind it.
//
// A record holds one of the ten places from the moment its start (or resume) is decided, so that
// a burst of starts in one pass of the main thread cannot run past the limit, until it stops
// running by any path: completed, failed, paused, stopped, deleted, or back to waiting. The count
// of places is handed to the performance manager at every change. When a running download ends
// and records wait, the waiting check runs on the next turn of the main queue instead of at the
// next 60 s tick.
#include "manager/DownloadManagerViewModel.h"

#include "manager/ViewModelSupport.h"

#include "manager/DravoDownloadEngine.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"

namespace manager {

using model::DownloadItem;
using Status = DownloadItem::Status;

bool DownloadManagerViewModel::refuseAtLimit(const QString& message, const model::DownloadItemPtr& item) {
  if (item && holdsSlot(item->id())) return false;
  if (activeDownloadCount() < kDownloadLimit) return false;
  platform::dlog(message + QString::number(kDownloadLimit) + QStringLiteral(" downloads)"));
  showDownloadLimitWarning.set(true);
  // A refused record waits for a free place; it never shows as running with nothing running.
  if (item && item->status() != Status::waiting) item->setStatus(Status::waiting);
  return true;
}

// Two downloads of one name share the engine's temporary file: the later one waits until the
// earlier one has let it go, decided here so that it never shows as running meanwhile.
bool DownloadManagerViewModel::waitsForWorkingFiles(const model::DownloadItemPtr& item) {
  if (item->isTorrent()) return false;
  bool inUse = DravoDownloadEngine::shared().workingFilesInUse(tempDirectoryPath(*item), item->fileName(), item->id());
  for (auto it = runningSlots_.begin(); !inUse && it != runningSlots_.end(); ++it) {
    if (it->first == item->id()) continue;
    const auto other = it->second.item.lock();
    inUse = other && !other->isTorrent() && other->fileName() == item->fileName();
  }
  if (!inUse) return false;
  platform::dlog(QStringLiteral("⏳ Working files in use by another download, waiting: ") + item->fileName());
  if (item->status() != Status::waiting) item->setStatus(Status::waiting);
  return true;
}

void DownloadManagerViewModel::takeSlot(const model::DownloadItemPtr& item) {
  const QUuid id = item->id();
  resumeWhenFree_.remove(id);
  if (holdsSlot(id)) return;
  RunningSlot& slot = runningSlots_[id];
  slot.item = item;
  slot.ran = item->status() == Status::downloading;
  DownloadItem* record = item.get();
  slot.statusWatch = connect(record, &DownloadItem::statusChanged, this,
                             [this, id, record] { slotStatusChanged(id, record->status()); });
  publishActiveCount();
}

void DownloadManagerViewModel::slotStatusChanged(const QUuid& id, Status status) {
  const auto it = runningSlots_.find(id);
  if (it == runningSlots_.end()) return;
  if (status == Status::downloading) {
    it->second.ran = true;
    return;
  }
  // Before the start has reached the record its old status still shows; that is no end.
  if (!it->second.ran) return;
  releaseSlot(id, /*ended=*/status != Status::waiting);
}

void DownloadManagerViewModel::releaseSlot(const QUuid& id, bool ended) {
  const auto it = runningSlots_.find(id);
  if (it == runningSlots_.end()) return;
  disconnect(it->second.statusWatch);
  runningSlots_.erase(it);
  publishActiveCount();
  // A record that went back to waiting frees its place without calling the check: it would only
  // be found waiting again.
  if (ended) scheduleWaitingCheck();
}

void DownloadManagerViewModel::publishActiveCount() {
  const int count = activeDownloadCount();
  performanceManager().updateActiveDownloadCount(count);
  if (count < kDownloadLimit && showDownloadLimitWarning()) showDownloadLimitWarning.set(false);
}

void DownloadManagerViewModel::scheduleWaitingCheck() {
  if (terminating_ || waitingCheckQueued_) return;
  waitingCheckQueued_ = true;
  platform::Dispatch::async(this, [this] {
    waitingCheckQueued_ = false;
    startWaitingDownloads();
  });
}

void DownloadManagerViewModel::updatePerformanceState() {
  // The places follow the records: a record that left the list frees its place, and a record that
  // runs without one (its status set by a path outside the start road) takes one.
  QSet<QUuid> listed;
  listed.reserve(static_cast<qsizetype>(downloads().size()));
  for (const auto& item : downloads()) listed.insert(item->id());
  std::vector<QUuid> gone;
  for (const auto& [id, slot] : runningSlots_) {
    if (!listed.contains(id)) gone.push_back(id);
  }
  for (const QUuid& id : gone) releaseSlot(id, /*ended=*/true);
  for (const auto& item : downloads()) {
    if (item->status() == Status::downloading && !holdsSlot(item->id())) takeSlot(item);
  }
  publishActiveCount();
  platform::dlog(QStringLiteral("📊 Active downloads: ") + QString::number(activeDownloadCount()) +
                 QStringLiteral(", Performance mode: ") +
                 (performanceManager().isPerformanceModeEnabled() ? "true" : "false"));
  checkTimers();
}

void DownloadManagerViewModel::startWaitingDownloads() {
  if (terminating_) return;
  // The oldest waiting record first (the list holds the newest at the front), and only as many as
  // there are free places: the others keep waiting for the next free place.
  const model::DownloadList snapshot = downloads();
  for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it) {
    const model::DownloadItemPtr& item = *it;
    // A waiting record that holds a place is on its way to starting already.
    if (item->status() != Status::waiting || item->processTask || holdsSlot(item->id())) continue;
    if (activeDownloadCount() >= kDownloadLimit) break;
    platform::dlog(QStringLiteral("⚠️ Found stuck download: ") + item->fileName());
    if (resumeWhenFree_.contains(item->id())) {
      resumeDownload(item);
    } else {
      startDownload(item, false);
    }
  }
}

}  // namespace manager
