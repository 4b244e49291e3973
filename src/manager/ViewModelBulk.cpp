// Selection, bulk actions, connectivity, and the Downloads-folder probe.
#include "manager/DownloadManagerViewModel.h"

#include "manager/ViewModelSupport.h"

#include "manager/DravoDownloadEngine.h"
#include "manager/DravolinFileManager.h"
#include "model/VideoCookieFiles.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <cmath>

namespace manager {

using model::DownloadItem;
using Status = DownloadItem::Status;

namespace {

// Builds "[A, B]" from the ids, each upper-cased and without braces, for the log lines only. The
// order is the QSet's iteration order, so it can differ from one run to the next. An empty set
// gives "[]".
QString idList(const QSet<QUuid>& ids) {
  QStringList parts;
  for (const QUuid& id : ids) parts << id.toString(QUuid::WithoutBraces).toUpper();
  return QStringLiteral("[") + parts.join(QStringLiteral(", ")) + QStringLiteral("]");
}


}  // namespace

// Flips one id in or out of the selection inside a single modify call, so observers see one change
// rather than two.
void DownloadManagerViewModel::toggleSelection(const QUuid& id) {
  selectedDownloadIDs.modify([&](QSet<QUuid>& ids) {
    if (ids.contains(id)) {
      ids.remove(id);
    } else {
      ids.insert(id);
    }
  });
  // The selection is read back after the modify, so the log shows the state after the flip.
  platform::dlog(QStringLiteral("Toggled selection for ") + id.toString(QUuid::WithoutBraces).toUpper() +
                 QStringLiteral(". Current selection: ") + idList(selectedDownloadIDs()));
}

// Selects only what the current filter shows. The new set replaces the old selection rather than
// adding to it, so ids hidden by the filter leave the selection.
void DownloadManagerViewModel::selectAllDownloads() {
  QSet<QUuid> ids;
  for (const auto& item : filteredDownloads()) ids.insert(item->id());
  selectedDownloadIDs.set(ids);
  platform::dlog(QStringLiteral("Selected all downloads: ") + idList(ids));
}

void DownloadManagerViewModel::pauseAllDownloads() {
  // Works on a copy of the list because pauseDownload saves and schedules work that can touch the
  // list while the loop runs. Only downloads whose status is downloading are paused; waiting and
  // paused ones are left as they are.
  const model::DownloadList snapshot = downloads();
  for (const auto& item : snapshot) {
    if (item->status() == Status::downloading) pauseDownload(item);
  }
}

void DownloadManagerViewModel::resumeAllDownloads() {
  platform::dlog(QStringLiteral("▶️ Resume All: Starting to resume all paused downloads..."));
  int count = 0;
  const model::DownloadList snapshot = downloads();
  for (const auto& item : snapshot) {
    if (item->status() != Status::paused) continue;
    platform::dlog(QStringLiteral("✅ Resume All: Resuming ") + item->fileName() + QStringLiteral(" (Progress: ") +
                   percentText(item->progress()) + QStringLiteral("%)"));
    // With the limit reached, resumeDownload parks the download in resumeWhenFree_ and returns
    // without taking a slot. So with three paused and one free place, count ends at 1 and the
    // notification says 1.
    resumeDownload(item);
    // One refused at the limit waits for a free place: it was not resumed.
    if (holdsSlot(item->id())) ++count;
  }
  platform::dlog(QStringLiteral("✅ Resume All: Resumed ") + QString::number(count) + QStringLiteral(" downloads"));
  // No notification is sent when nothing was resumed, including the case where every paused
  // download was parked at the limit.
  if (count >= 1) {
    notificationManager().sendCustomNotification(
        QStringLiteral("Downloads Resumed"),
        QStringLiteral("Resumed ") + QString::number(count) + QStringLiteral(" download(s) from where they left off"));
  }
}

// Shared tail of the bulk deletes. It drops the matching records and clears the whole selection,
// not just the removed ids. It then drops queued incomplete-file questions whose record is gone,
// and saves. Callers must retire each record's transfer and files before calling, because after
// this the records can no longer be found.
void DownloadManagerViewModel::removeRecords(const std::function<bool(const DownloadItem&)>& matches) {
  removeDownloads(matches);
  selectedDownloadIDs.set({});
  pruneIncompleteDownloadQuestions();
  saveDownloads();
  updatePerformanceState();
}

void DownloadManagerViewModel::deleteSelectedDownloads() {
  platform::dlog(QStringLiteral("🗑️ Deleting selected downloads based on completion status"));
  // Copied first because removeRecords clears the selection; ids that no longer match a record are
  // skipped in the loop.
  const QSet<QUuid> selection = selectedDownloadIDs();
  for (const QUuid& id : selection) {
    const auto item = findDownload(id);
    if (!item) continue;
    // retireRecord decides by status which files go. The log lines below only report which case
    // applied.
    retireRecord(item, RetireWay::deleteSeveral);
    if (item->status() == Status::completed) {
      platform::dlog(QStringLiteral("✅ Completed file preserved, only card removed: ") + item->fileName());
    } else {
      platform::dlog(QStringLiteral("✅ Incomplete download deleted from temp and card: ") + item->fileName());
    }
  }
  removeRecords([&](const DownloadItem& item) { return selection.contains(item.id()); });
  platform::dlog(QStringLiteral("✅ Selected downloads deleted based on completion status"));
}

void DownloadManagerViewModel::deleteCompletedDownloads() {
  platform::dlog(QStringLiteral("🗑️ Deleting completed downloads from download cards only"));
  // A copy again, so retiring records cannot disturb the iteration. Only completed records are
  // retired here, and retireRecord keeps their finished file.
  const model::DownloadList snapshot = downloads();
  for (const auto& item : snapshot) {
    if (item->status() != Status::completed) continue;
    retireRecord(item, RetireWay::deleteSeveral);
    platform::dlog(QStringLiteral("✅ Completed file preserved, only card removed: ") + item->fileName());
  }
  removeRecords([](const DownloadItem& item) { return item.status() == Status::completed; });
  platform::dlog(QStringLiteral("✅ All completed downloads removed from cards, files preserved on device"));
}

void DownloadManagerViewModel::deleteIncompleteDownloads() {
  platform::dlog(QStringLiteral("🗑️ Deleting incomplete downloads from temp and download cards"));
  const model::DownloadList snapshot = downloads();
  for (const auto& item : snapshot) {
    // Everything not completed counts as incomplete here: waiting, downloading, paused and failed
    // alike.
    if (item->status() == Status::completed) continue;
    retireRecord(item, RetireWay::deleteSeveral);
    platform::dlog(QStringLiteral("✅ Incomplete download deleted from temp and card: ") + item->fileName());
  }
  removeRecords([](const DownloadItem& item) { return item.status() != Status::completed; });
  platform::dlog(QStringLiteral("✅ All incomplete downloads deleted from temp and cards"));
}

// Every record is retired with clearAll, which also cleans the application support folder. The
// list is then emptied outright rather than by a predicate, so no record survives even if retiring
// it failed part-way.
void DownloadManagerViewModel::forceCleanDownloadFiles() {
  const model::DownloadList snapshot = downloads();
  for (const auto& item : snapshot) retireRecord(item, RetireWay::clearAll);
  downloads.set({});
  selectedDownloadIDs.set({});
  pruneIncompleteDownloadQuestions();
  saveDownloads();
  updatePerformanceState();
}

// hasFullDiskAccess comes from whether the Downloads folder can be listed. An empty path or a
// listing error both mean no access.
void DownloadManagerViewModel::checkDownloadsFolderAccess() {
  const QString folder = platform::Paths::downloads();
  if (folder.isEmpty()) {
    hasFullDiskAccess.set(false);
    return;
  }
  if (!platform::Paths::listingError(folder)) {
    hasFullDiskAccess.set(true);
    return;
  }
  hasFullDiskAccess.set(false);
  // The alert is raised only on the first launch where listing fails. firstLaunch is cleared at
  // that point, so later failures stay silent.
  if (firstLaunch()) {
    showDiskAccessAlert.set(true);
    firstLaunch.set(false);
  }
}

// ---- Connectivity ---------------------------------------------------------------------------

void DownloadManagerViewModel::handleInternetDisconnected() {
  // Status stays downloading. Each active download is recorded with the connectivity service, and
  // its last speed, progress and the time of the loss are kept on the item.
  platform::dlog(QStringLiteral("📵 Internet disconnected - maintaining active downloads for retry..."));
  const model::DownloadList snapshot = downloads();
  for (const auto& item : snapshot) {
    if (item->status() != Status::downloading) continue;
    ManagerServices::shared().connectivity().addPausedDownloadBeforeDisconnect(item->id());
    item->setLastSpeedBeforeDisconnect(item->instantSpeed());
    item->setLastProgressBeforeDisconnect(item->progress());
    item->setDisconnectTime(platform::Clock::current().now());
    // One main-queue dispatch per item; each sets the waiting texts and saves the list again.
    platform::Dispatch::async(this, [this, item] {
      item->setDownloadSpeed(QStringLiteral("Waiting for Connection..."));
      item->setInstantSpeed(0);
      item->setRemainingTime(QStringLiteral("--:--"));
      platform::dlog(QStringLiteral("⏳ [DISCONNECT] Connection lost, waiting to retry: ") + item->fileName());
      objectWillChange();
      saveDownloads();
    });
  }
}

void DownloadManagerViewModel::handleInternetReconnected() {
  platform::dlog(QStringLiteral("📶 Internet reconnected!"));
  // Waits one second before looking at the list.
  platform::Dispatch::asyncAfter(1.0, this, [this] {
    int count = 0;
    for (const auto& item : downloads()) {
      // Picks downloads by the exact text "Waiting for Connection..." set on disconnect; both
      // places must use the same wording. A download whose speed text has changed since the
      // disconnect is not counted. Only the text changes here; the transfer itself is not
      // restarted.
      if (item->status() != Status::downloading || item->downloadSpeed() != QLatin1String("Waiting for Connection...")) {
        continue;
      }
      platform::dlog(QStringLiteral("🔄 Internet restored - engine should resume naturally for: ") + item->fileName());
      item->setDownloadSpeed(QStringLiteral("Reconnecting..."));
      ++count;
    }
    if (count >= 1) {
      objectWillChange();
      notificationManager().sendCustomNotification(
          QStringLiteral("Internet Restored"),
          QStringLiteral("Internet is back. Retrying your ") + QString::number(count) +
              QStringLiteral(" download(s) automatically."));
    }
  });
}

}  // namespace manager
