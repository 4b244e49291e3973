// Saving and loading the download list and the settings, and the launch rule: nothing comes back
// running.
#include "manager/DownloadManagerViewModel.h"

#include "manager/ViewModelSupport.h"

#include "manager/DravolinFileManager.h"
#include "manager/RealTimeSpeedTracker.h"
#include "model/StorageManager.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <map>
#include <optional>

#include <algorithm>
#include <cmath>

namespace manager {

using model::DownloadItem;
using Status = DownloadItem::Status;

namespace {




// The names in the folders a load looks into, each folder listed once: thousands of records share
// a few folders, so a name that is not there needs no look at the disk.
class FolderListing {
 public:
  // False only when the folder was listed and holds no entry of that name.
  bool mayHold(const QString& folder, const QString& name) {
    const Folder& f = lookUp(folder);
    return !f.listed || (!f.names.isEmpty() && (name.contains(QLatin1Char('/')) || f.names.contains(name)));
  }
  // False only when the folder was listed and holds no hidden working file (".<name>.tmp").
  bool mayHoldWorkingFiles(const QString& folder) {
    const Folder& f = lookUp(folder);
    return !f.listed || f.workingFiles;
  }

 private:
  struct Folder {
    bool listed = false;  // an unreadable folder is not listed: each path in it is looked at instead
    QSet<QString> names;
    bool workingFiles = false;
  };
  const Folder& lookUp(const QString& folder) {
    // Records mostly share their folder: the same folder as last time needs no look-up.
    if (!last_ || folder != lastFolder_) {
      auto it = folders_.find(folder);
      if (it == folders_.end()) it = folders_.emplace(folder, list(folder)).first;
      last_ = &it->second;
      lastFolder_ = folder;
    }
    return *last_;
  }
  static Folder list(const QString& folder) {
    Folder f;
    const QDir dir(folder);
    if (dir.exists() && !dir.isReadable()) return f;
    f.listed = true;
    if (!dir.exists()) return f;
    const QStringList names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    f.names = QSet<QString>(names.begin(), names.end());
    f.workingFiles = std::any_of(names.begin(), names.end(), [](const QString& name) {
      return name.startsWith(QLatin1Char('.')) && name.endsWith(QLatin1String(".tmp"));
    });
    return f;
  }
  std::map<QString, Folder> folders_;
  const Folder* last_ = nullptr;
  QString lastFolder_;
};

// Size of a regular file, or nullopt when it is missing, unreadable or empty.
std::optional<qint64> usableSize(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists()) return std::nullopt;
  if (!info.isFile()) {
    platform::dlog(QStringLiteral("⚠️ Could not check file: ") + path);
    return std::nullopt;
  }
  const qint64 size = info.size();
  if (size <= 0) return std::nullopt;
  return size;
}

std::optional<qint64> usableSize(FolderListing& listing, const QString& folder, const QString& name) {
  if (!listing.mayHold(folder, name)) return std::nullopt;
  return usableSize(folder + QLatin1Char('/') + name);
}

}  // namespace

// Every change asks for a save; a list of thousands of records is not written for each of them:
// the store encodes the list as it is at its next write, at most half a second away, together
// with every other change meanwhile.
void DownloadManagerViewModel::saveDownloads() {
  if (terminating_) {
    saveDownloadsNow();
    return;
  }
  listPending_ = true;
  storageManager.saveDownloadsLater(listProducer_);
}

bool DownloadManagerViewModel::saveDownloadsNow() {
  listPending_ = true;
  if (storageManager.writeDownloads(downloads())) return true;
  // Kept for the store's next write.
  storageManager.saveDownloadsLater(listProducer_);
  return false;
}

// Every write of the store tells how it went; the list lives in the store's file, so a write that
// failed left the stored list behind.
void DownloadManagerViewModel::listWritten(bool ok, const QString& error) {
  if (ok) {
    if (listPending_ || !listSaveError().isEmpty()) platform::dlog(QStringLiteral("💾 Downloads saved and synchronized"));
    listPending_ = false;
    if (!listSaveError().isEmpty()) listSaveError.set(QString());
    return;
  }
  platform::dlog(QStringLiteral("❌ Downloads could not be saved: ") + error +
                 QStringLiteral("; the changes are kept and written again with the next save"));
  if (!listSaveError().isEmpty()) return;  // told once while it keeps failing
  listSaveError.set(error);
  showListSaveError.set(true);
}

// A status change is saved with the next write (a finished or failed download is stored as such,
// not as downloading); new records in the list are watched as they come, through the one watch
// (connected once, in the initializer), before the change of the list is announced.
void DownloadManagerViewModel::watchRecords() {
  ++listRevision_;
  for (const auto& item : downloads()) item->setWatch(recordWatch_);
}

void DownloadManagerViewModel::recordStatusChanged() {
  // The quit sequence saves on its own, at once.
  if (!terminating_) saveDownloads();
}

void DownloadManagerViewModel::loadDownloads() {
  downloads.set(storageManager.loadDownloads());
  const int count = static_cast<int>(downloads().size());
  const auto revisions = [this] {
    quint64 sum = 0;
    for (const auto& item : downloads()) sum += item->revision();
    return sum;
  };
  const quint64 asStored = revisions();
  platform::dlog(QStringLiteral("💾 Loaded ") + QString::number(count) + QStringLiteral(" downloads"));

  auto& trackers = RealTimeSpeedTracker::shared();
  for (const auto& item : downloads()) {
    item->processTask = nullptr;
    trackers.resetTracker(item->id());
    item->setInstantSpeed(0);
    item->setDownloadSpeed(QStringLiteral("0.000 KB"));
    item->setRemainingTime(QStringLiteral("--:--"));
  }
  for (const auto& item : downloads()) {
    if (!item->isTorrent()) continue;
    trackers.resetTracker(item->id());
    platform::dlog(QStringLiteral("🔄 [RESTORE] Restored torrent state for ") + item->fileName() + ": " + item->resumeState());
  }
  platform::dlog(QStringLiteral("🔄 RealTimeSpeedTracker reset for ") + QString::number(count) + QStringLiteral(" loaded downloads"));
  platform::dlog(QStringLiteral("🔄 Speed tracking removed for ") + QString::number(count) + QStringLiteral(" loaded downloads"));

  platform::Dispatch::async(this, [this] { objectWillChange(); });
  platform::Dispatch::asyncAfter(0.5, this, [this] {
    speedUpdateTimer.reset();
    startSpeedTimersIfNeeded();
    updatePerformanceState();
    checkTimers();
  });

  restoreDownloadProgress();

  platform::dlog(QStringLiteral("🔄 Checking downloads for pause with progress preservation..."));
  for (const auto& item : downloads()) {
    // What is found here is only told in the log: with the log off, nothing is looked for.
    if (platform::Log::enabled()) {
      const bool hasFiles = detectPartialFileProgress(*item).has_value();
      platform::dlog(QStringLiteral("🔄 Download: ") + item->fileName());
      platform::dlog(QStringLiteral("   Status: ") + DownloadItem::statusText(item->status()));
      platform::dlog(QStringLiteral("   Progress: ") + percentText(item->progress()) + "%");
      platform::dlog(QStringLiteral("   Downloaded: ") + formatBytes(item->downloadedSize()));
      platform::dlog(QStringLiteral("   Total: ") + formatBytes(item->fileSize()));
      platform::dlog(QStringLiteral("   Manual pause: ") + boolText(item->wasManuallyPaused()));
      platform::dlog(QStringLiteral("   Resume files: ") + (hasFiles ? QStringLiteral("✅") : QStringLiteral("❌")));
    }
    switch (item->status()) {
      case Status::downloading:
        item->setStatus(Status::paused);
        item->setWasManuallyPaused(false);
        platform::dlog([&] {
          return QStringLiteral("⏸️ [AUTO-PAUSE] Paused download that was active when app closed: ") + item->fileName();
        });
        break;
      case Status::waiting:
        item->setStatus(Status::paused);
        item->setWasManuallyPaused(false);
        platform::dlog([&] { return QStringLiteral("⏸️ [AUTO-PAUSE] Paused waiting download: ") + item->fileName(); });
        break;
      case Status::paused:
        if (item->wasManuallyPaused()) {
          platform::dlog(
              [&] { return QStringLiteral("⏸️ [KEEP-PAUSED] Keeping manually paused download: ") + item->fileName(); });
        }
        break;
      default:
        break;
    }
    if (item->status() == Status::paused && item->progress() > 0) {
      platform::dlog([&] {
        return QStringLiteral("✅ [PROGRESS VERIFIED] ") + item->fileName() + ": " + percentText(item->progress()) +
               "% (" + formatBytes(item->downloadedSize()) + ")";
      });
    }
  }
  // The launch rule is written at once; while the store holds its writes for the window's first
  // frame, with its first write after that frame (at the latest when the program quits): a crash
  // before it loses nothing, the next launch applies the rule again. A list it left as it was
  // stored stands as it is.
  if (count == 0 || revisions() != asStored) {
    if (storageManager.writesHeld()) {
      saveDownloads();
    } else {
      saveDownloadsNow();
    }
  } else {
    platform::dlog(QStringLiteral("💾 Downloads as stored, nothing to save"));
  }

  int resumable = 0;
  for (const auto& item : downloads()) {
    if (item->status() == Status::paused && item->progress() > 0) ++resumable;
  }
  if (resumable > 0) {
    platform::dlog(QStringLiteral("📢 Found ") + QString::number(resumable) + QStringLiteral(" paused downloads with progress"));
    notificationManager().sendCustomNotification(
        QStringLiteral("Downloads Paused"),
        QString::number(resumable) + QStringLiteral(" download(s) are paused and ready to resume from where they left off"));
  }
  platform::dlog(QStringLiteral("✅ Manual pause setup completed - all downloads paused for manual resume"));
}

void DownloadManagerViewModel::restoreDownloadProgress() {
  platform::dlog(QStringLiteral("🔍 Restoring download progress from partial files..."));
  FolderListing listing;
  QHash<QString, QString> saveFolders;
  std::optional<QString> engineTemp;  // the engine's working folder, the same for every ordinary download
  for (const auto& item : downloads()) {
    platform::dlog([&] {
      return QStringLiteral("🔍 Checking download: ") + item->fileName() + QStringLiteral(" (Status: ") +
             DownloadItem::statusText(item->status()) + ")";
    });
    platform::dlog([&] {
      return QStringLiteral("🔍 Saved progress: ") + percentText(item->progress()) + "% (" +
             formatBytes(item->downloadedSize()) + ")";
    });
    if (item->status() == Status::completed) {
      platform::dlog([&] { return QStringLiteral("🔍 Download completed, skipping: ") + item->fileName(); });
      continue;
    }
    const double saved = item->progress();
    // Most records share their save folder: it is expanded once.
    auto expanded = saveFolders.constFind(item->savePath());
    if (expanded == saveFolders.cend()) {
      expanded = saveFolders.insert(item->savePath(), platform::Paths::expandTilde(item->savePath()));
    }
    const QString& s = *expanded;
    const bool torrent = item->isTorrent() || item->fileType() == DownloadItem::FileType::torrent;
    if (!torrent && !engineTemp) engineTemp = tempDirectoryPath(*item);
    const QString t = torrent ? tempDirectoryPath(*item) : *engineTemp;
    const QString& n = item->fileName();
    // Told only in the log.
    if (platform::Log::enabled() && DravolinFileManager::shared().hasResumeFiles(n, applicationSupportDirectory())) {
      platform::dlog(QStringLiteral("✅ Found resume files for: ") + n);
    }
    bool measured = false;
    // The hidden working file in the save folder and in the working folder, then the file itself.
    const bool working = listing.mayHoldWorkingFiles(s) || listing.mayHoldWorkingFiles(t);
    const QString workingName = working ? QLatin1Char('.') + n + QLatin1String(".tmp") : QString();
    const std::pair<const QString&, const QString&> places[] = {{s, workingName}, {t, workingName}, {s, n}};
    for (const auto& [folder, name] : places) {
      if (name.isEmpty()) continue;
      const auto size = usableSize(listing, folder, name);
      if (!size) continue;
      item->setDownloadedSize(*size);
      if (saved > 0 && saved < 1) {
        platform::dlog(QStringLiteral("🔄 [RESTORE] Keeping saved progress: ") + percentText(saved) +
                       QStringLiteral("% with actual size: ") + formatBytes(*size));
      } else if (item->fileSize() < 1) {
        platform::dlog(QStringLiteral("⚠️ [RESTORE] File size is zero, keeping saved progress"));
      } else {
        item->setProgress(static_cast<double>(*size) / static_cast<double>(item->fileSize()));
        platform::dlog(QStringLiteral("🔄 [RESTORE] Calculated progress: ") + percentText(item->progress()) +
                       QStringLiteral("% from actual size: ") + formatBytes(*size));
      }
      measured = true;
      break;
    }
    if (!measured) {
      platform::dlog([&] {
        return QStringLiteral("🔄 [RESTORE] No actual files found, keeping saved progress: ") + percentText(saved) + "%";
      });
    }
    if (item->progress() > 1.0) {
      item->setProgress(1.0);
      platform::dlog(QStringLiteral("⚠️ [PROGRESS LIMIT] Progress was > 100%, limiting to 100%"));
    }
    if (listing.mayHold(s, n)) {
      const QFileInfo finalFile(s + QLatin1Char('/') + n);
      if (finalFile.exists()) {
        const qint64 size = finalFile.isFile() ? finalFile.size() : 0;
        if (size < item->fileSize() && item->progress() >= 0.99) {
          platform::dlog(QStringLiteral("⚠️ [RESTORE] File shows 100% but actual size (") + QString::number(size) +
                         QStringLiteral(") < expected (") + QString::number(item->fileSize()) + ")");
          platform::dlog(QStringLiteral("🔄 [RESTORE] Adjusting progress to reflect actual file size"));
          item->setProgress(static_cast<double>(size) / static_cast<double>(item->fileSize()));
          item->setDownloadedSize(size);
          platform::dlog(QStringLiteral("✅ [RESTORE] Progress corrected to ") + percentText(item->progress()) + "%");
        }
      }
    }
    if (item->progress() > 0 && item->status() == Status::failed) {
      item->setStatus(Status::paused);
      platform::dlog(QStringLiteral("🔄 Changed status to paused for resumable download: ") + n);
    }
  }
  platform::dlog(QStringLiteral("✅ Download progress restoration completed"));
}

void DownloadManagerViewModel::saveSettings() {
  storageManager.saveSettings(settings());
  storedSettings.set(model::keys::showCompletionWindow, settings().showCompletionWindow);
  platform::dlog(QStringLiteral("💾 Settings saved"));
}

void DownloadManagerViewModel::loadSettings() {
  model::AppSettings loaded = storageManager.loadSettings();
  if (auto mirror = storedSettings.store().object(QString::fromLatin1(model::keys::showCompletionWindow.name))) {
    // Any stored object counts; read as a Boolean (numbers by their value, anything else false).
    loaded.showCompletionWindow = mirror->isBool() ? mirror->toBool() : (mirror->isDouble() && mirror->toDouble() != 0);
  } else {
    storedSettings.set(model::keys::showCompletionWindow, loaded.showCompletionWindow);
  }
  settings.set(loaded);
  platform::dlog(QStringLiteral("💾 Settings loaded"));
}

}  // namespace manager
