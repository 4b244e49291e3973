/*
 * Keeps a download's folder and a hidden temp folder free of leftover working and control files
 * for one file name. prepareForDownload clears old files (keeping resume data when progress
 * exceeds 1%), starts monitoring and arranges a status watch. When the record leaves downloading,
 * the watch either cleans up a completed download or just stops its monitoring. Monitoring is a
 * chain of passes scheduled on the platform clock for each folder, kept in monitoringTasks by file
 * name. stopMonitoring marks the task cancelled and removes its pending passes. hasResumeFiles
 * searches a folder tree for resume files of a name.
 */
#include "manager/DravolinFileManager.h"

#include "manager/WorkingFileOps.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>

#include <set>
#include <sys/stat.h>
#include <utility>

namespace manager {

namespace ops = WorkingFileOps;
using platform::dlog;

namespace {

// The first pass comes 3 s after monitoring starts, then one every 2 s for as long as the folder
// can be listed.
constexpr int64_t kMonitorStartDelayMs = 3000;
constexpr int64_t kMonitorIntervalMs = 2000;

// Folder paths from callers: "~" expanded. Only an absolute folder is worked in.
std::optional<QString> resolveFolder(const QString& folder) {
  // Empty or relative results give nothing. cleanPath folds "..", "." and doubled slashes, so
  // "/a//b/../c/" becomes "/a/c".
  const QString expanded = platform::Paths::expandTilde(folder);
  if (expanded.isEmpty() || !QDir::isAbsolutePath(expanded)) return std::nullopt;
  return QDir::cleanPath(expanded);
}

QString join(const QString& folder, const QString& name) { return folder + QLatin1Char('/') + name; }

// Returns true to mean stop, after logging why. Callers that get false can dereference
// resolveFolder for the same folder.
bool refuse(const QString& folder, const QString& fileName) {
  if (!ops::isPlainName(fileName)) {
    dlog(QStringLiteral("⚠️ Refusing to touch working files of an unsafe file name: ") + fileName);
    return true;
  }
  if (!resolveFolder(folder)) {
    dlog(QStringLiteral("⚠️ Refusing to touch working files in a folder that is not absolute: ") + folder);
    return true;
  }
  return false;
}

// Working-file names that the monitoring deletes, exactly as they are.
QStringList monitoredNames(const QString& n) {
  // Matched exactly. For "a.zip" this gives "a.zip.Dravolin", ".a.zip.Dravolin.dat",
  // ".a.zip.tmp.aria2" and so on.
  return {n + QStringLiteral(".Dravolin"),
          n + QStringLiteral(".Dravolin.session"),
          n + QStringLiteral(".Dravolin.dat"),
          QLatin1Char('.') + n + QStringLiteral(".Dravolin"),
          QLatin1Char('.') + n + QStringLiteral(".Dravolin.session"),
          QLatin1Char('.') + n + QStringLiteral(".Dravolin.dat"),
          QLatin1Char('.') + n + QStringLiteral(".tmp.aria2")};
}

// Suffixes removed from an entry in cleanupRemainingFiles before its stem is compared.
const QStringList& controlSuffixes() {
  static const QStringList suffixes{QStringLiteral(".Dravolin"), QStringLiteral(".Dravolin.session"),
                                    QStringLiteral(".Dravolin.dat"), QStringLiteral(".aria2")};
  return suffixes;
}

// The order sets which candidate is checked, and logged, first in each folder.
const QStringList& resumeSuffixes() {
  static const QStringList suffixes{QStringLiteral(".aria2"), QStringLiteral(".Dravolin"),
                                    QStringLiteral(".Dravolin.session"), QStringLiteral(".Dravolin.dat")};
  return suffixes;
}

// Depth-first. visited holds device and inode pairs, so a folder reached a second time, for
// example through a link, is not searched again, which ends cycles.
bool searchResumeFiles(const QString& folder, const QStringList& candidates, std::set<std::pair<dev_t, ino_t>>& visited) {
  struct stat st {};
  // If lstat fails, nothing is recorded and the search of this folder goes on.
  if (::lstat(QFile::encodeName(folder).constData(), &st) == 0) {
    if (!visited.insert({st.st_dev, st.st_ino}).second) return false;  // a folder seen before
  }
  for (const QString& candidate : candidates) {
    // Every candidate is checked in this folder before any subfolder, and the first hit ends the
    // whole search.
    if (ops::entryExists(join(folder, candidate))) {
      dlog(QStringLiteral("✅ Found resume file: ") + candidate);
      return true;
    }
  }
  QString error;
  const auto entries = ops::listEntries(folder, &error);
  if (!entries) {
    dlog(QStringLiteral("❌ DravolinFileManager: Failed to check resume files in ") + folder + QStringLiteral(": ") +
         error);
    // An unlistable folder ends only this branch. The parent goes on to its next entry.
    return false;
  }
  for (const QString& entry : *entries) {
    const QString path = join(folder, entry);
    if (ops::isRealDirectory(path) && searchResumeFiles(path, candidates, visited)) return true;
  }
  return false;
}

}  // namespace

DravolinFileManager& DravolinFileManager::shared() {
  // Never deleted, so the instance exists from the first call onward.
  static DravolinFileManager* manager = new DravolinFileManager;  // lives for the whole process
  return *manager;
}

DravolinFileManager::DravolinFileManager() = default;

// ---------------------------------------------------------------- deleting and hiding

void DravolinFileManager::deleteImmediately(const QString& path, const QString& label) {
  // A missing path is a silent no-op.
  if (!ops::entryExists(path)) return;
  QString error;
  if (ops::removeEntry(path, &error)) {
    dlog(QStringLiteral("🗑️ Deleted Dravolin file immediately: ") + label);
  } else {
    dlog(QStringLiteral("⚠️ Failed to delete Dravolin file ") + label + QStringLiteral(": ") + error);
  }
}

void DravolinFileManager::deleteFile(const QString& path, const QString& label) {
  // Same checks as deleteImmediately; only the log wording differs.
  if (!ops::entryExists(path)) return;
  QString error;
  if (ops::removeEntry(path, &error)) {
    dlog(QStringLiteral("🗑️ Deleted Dravolin file: ") + label);
  } else {
    dlog(QStringLiteral("⚠️ Failed to delete Dravolin file ") + label + QStringLiteral(": ") + error);
  }
}

void DravolinFileManager::deleteFileAndHiddenTwin(const QString& path, const QString& label) {
  deleteFile(path, label);
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  // "/d/a.zip.tmp" gives "/d/.a.zip.tmp". With no slash, lastIndexOf returns -1, so a dot is put
  // in front of the whole path.
  const QString twin = path.left(slash + 1) + QLatin1Char('.') + path.mid(slash + 1);
  if (ops::entryExists(twin)) deleteFile(twin, QStringLiteral("hidden/") + label);
}

void DravolinFileManager::hideFile(const QString& path) {
  // There is no hidden flag to set on this system, and the file keeps its name: the torrent tool
  // finds its control files by name.
  dlog(QStringLiteral("🔒 Hidden flag not available, file left as it is: ") + path);
}

// ---------------------------------------------------------------- temp directory

QString DravolinFileManager::tempDirectory() const {
  const QString path = platform::Paths::applicationSupport() + QStringLiteral("/.dravolin_temp");
  // An existing entry is returned without checking that it is a folder. Callers check
  // isRealDirectory before using it.
  if (ops::entryExists(path)) return path;
  // The hidden working folder is private to the user, like every maker of it leaves it.
  const auto made = platform::Paths::ensurePrivateDir(path);
  dlog(made.usable ? QStringLiteral("✅ DravolinFileManager: Created temp directory: ") + path
                   : QStringLiteral("❌ DravolinFileManager: Failed to create temp directory ") + path +
                         QStringLiteral(": ") + made.problem);
  // Returned even when creation failed.
  return path;
}

// ---------------------------------------------------------------- before a download

void DravolinFileManager::prepareForDownload(const model::DownloadItemPtr& item) {
  if (!item) return;
  // Progress 0.4 keeps the temp ".tmp" and ".tmp.aria2" files; 0.005 deletes them.
  const bool keep = item->progress() > 0.01;
  // Must come before cleanupBeforeDownload, which dereferences resolveFolder without checking.
  if (refuse(item->savePath(), item->fileName())) return;
  cleanupBeforeDownload(item->savePath(), item->fileName(), keep);
  // This restarts monitoring for the name, replacing any earlier task.
  startMonitoringForItem(*item);
  if (auto watch = statusWatches_.find(item->id()); watch != statusWatches_.end()) {
    // An earlier watch connection is dropped, so the new watch connects only once and the record
    // never has two.
    disconnect(watch->second);
    statusWatches_.erase(watch);
  }
  std::weak_ptr<model::DownloadItem> weak = item;
  // Runs later on this object's thread and reads the status then. The weak pointer skips a record
  // freed in the meantime.
  platform::Dispatch::async(this, [this, weak] { watchDownloadStatus(weak); });
}

void DravolinFileManager::cleanupBeforeDownload(const QString& folderIn, const QString& n, bool keep) {
  // Precondition: the caller has already passed refuse for this folder and name.
  const QString folder = *resolveFolder(folderIn);
  QStringList names;
  // The name with each of hiddenExtensions appended, plus the hidden and global control names, are
  // deleted from the save folder.
  for (const QString& ext : hiddenExtensions) names << n + ext;
  names << QLatin1Char('.') + n + QStringLiteral(".Dravolin") << QLatin1Char('.') + n + QStringLiteral(".downloading")
        << QStringLiteral("Dravolin.session") << QStringLiteral("Dravolin.dat");
  for (const QString& name : names) deleteImmediately(join(folder, name), name);

  const QString temp = tempDirectory();
  // Temp control files always go. The temp ".tmp" files depend on keep.
  if (ops::isRealDirectory(temp)) {
    for (const QString& name : {n + QStringLiteral(".Dravolin"), QLatin1Char('.') + n + QStringLiteral(".Dravolin"),
                                QStringLiteral("Dravolin.session"), QStringLiteral("Dravolin.dat")}) {
      deleteImmediately(join(temp, name), QStringLiteral("temp/") + name);
    }
    for (const QString& name : {QLatin1Char('.') + n + QStringLiteral(".tmp"),
                                QLatin1Char('.') + n + QStringLiteral(".tmp.aria2")}) {
      if (keep) {
        if (ops::entryExists(join(temp, name))) dlog(QStringLiteral("🛡️ Preserving resume file: ") + name);
      } else {
        deleteImmediately(join(temp, name), QStringLiteral("temp/") + name);
      }
    }
  }
  deleteGlobalFiles(folder);
  dlog(keep ? QStringLiteral("🛡️ Preserved resume files for: ") + n : QStringLiteral("🗑️ Deleted Dravolin files for: ") + n);
}

void DravolinFileManager::deleteGlobalFiles(const QString& folder) {
  deleteImmediately(join(folder, QStringLiteral("Dravolin.session")), QStringLiteral("Dravolin.session"));
  deleteImmediately(join(folder, QStringLiteral("Dravolin.dat")), QStringLiteral("Dravolin.dat"));
}

// ---------------------------------------------------------------- status watch

// Follows the record's status changes (no polling): once it stops downloading, a completed
// download is cleaned up, and in every case its monitoring ends, so nothing keeps looking at the
// folder of a download that no longer runs.
void DravolinFileManager::watchDownloadStatus(std::weak_ptr<model::DownloadItem> weak) {
  const model::DownloadItemPtr item = weak.lock();
  if (!item) return;
  const QUuid id = item->id();
  // While downloading, one connection re-enters this function on each status change; later calls
  // see the watch already present.
  if (item->status() == model::DownloadItem::Status::downloading) {
    if (statusWatches_.count(id) == 0) {
      statusWatches_[id] = connect(item.get(), &model::DownloadItem::statusChanged, this,
                                   [this, weak] { watchDownloadStatus(weak); });
    }
    return;
  }
  // The record is no longer downloading, so the watch ends before anything else.
  if (auto watch = statusWatches_.find(id); watch != statusWatches_.end()) {
    disconnect(watch->second);
    statusWatches_.erase(watch);
  }
  const auto folder = resolveFolder(item->savePath());
  // Paused, failed or any other status, an unusable folder, or a missing final file: only
  // monitoring stops, and no files are deleted here.
  if (item->status() != model::DownloadItem::Status::completed || !folder ||
      !ops::entryExists(join(*folder, item->fileName()))) {
    stopMonitoring(item->fileName());
    return;
  }
  const QString savePath = item->savePath();
  const QString fileName = item->fileName();
  // Path and name are copied, and cleanup runs later on this object's thread.
  platform::Dispatch::async(this, [this, savePath, fileName] { cleanupFilesForItem(savePath, fileName); });
}

void DravolinFileManager::cleanupFilesForItem(const QString& savePath, const QString& fileName) {
  cleanupCompletedFiles(savePath, fileName);
}

// ---------------------------------------------------------------- monitoring

void DravolinFileManager::startMonitoringForItem(const model::DownloadItem& item) {
  startSmartMonitoring(platform::Paths::expandTilde(item.savePath()), item.fileName());
}

void DravolinFileManager::startSmartMonitoring(const QString& folderIn, const QString& n) {
  if (refuse(folderIn, n)) return;
  const QString folder = *resolveFolder(folderIn);
  // Tasks are keyed by file name alone, so this replaces a monitoring of the same name in any
  // folder.
  stopMonitoring(n);
  auto task = std::make_shared<MonitoringTask>();
  monitoringTasks[n] = task;
  scheduleMonitorPass(task, folder, n, kMonitorStartDelayMs);
  dlog(QStringLiteral("🔍 Started smart file monitoring for: ") + n + QStringLiteral(" (will activate in 3 seconds)"));
}

void DravolinFileManager::startMultiPathMonitoring(const QStringList& folders, const QString& n) {
  if (!ops::isPlainName(n)) {
    // Called only so the unsafe name is logged.
    refuse(QString(), n);
    return;
  }
  stopMonitoring(n);
  auto task = std::make_shared<MonitoringTask>();
  monitoringTasks[n] = task;
  int count = 0;
  for (const QString& folderIn : folders) {
    const auto folder = resolveFolder(folderIn);
    if (!folder) {
      // A non-absolute folder is logged and skipped; the others are still scheduled, and count
      // counts only those.
      refuse(folderIn, n);
      continue;
    }
    // All folders share one task, each with its own step in task->steps.
    scheduleMonitorPass(task, *folder, n, kMonitorStartDelayMs);
    ++count;
  }
  dlog(QStringLiteral("✅ Started multi-path monitoring for ") + QString::number(count) + QStringLiteral(" paths: ") + n);
}

void DravolinFileManager::stopMonitoring(const QString& n) {
  if (monitoringTasks.empty()) return;
  auto it = monitoringTasks.find(n);
  if (it == monitoringTasks.end()) return;
  // The flag also stops a pass that is already dispatched and can no longer be cancelled.
  it->second->cancelled = true;
  // Its pending passes leave the clock at once: a stopped monitoring wakes nothing up.
  for (const auto& [folder, step] : it->second->steps) {
    // Only steps whose clock is still alive, judged by its life token, are cancelled. A step from
    // a clock that is gone is skipped.
    if (const auto alive = step.second.lock()) it->second->clock->cancel(step.first);
  }
  monitoringTasks.erase(it);
  dlog(QStringLiteral("🛑 Stopped monitoring for: ") + n);
}

bool DravolinFileManager::isMonitoring(const QString& fileName) const {
  return monitoringTasks.count(fileName) != 0;
}

void DravolinFileManager::scheduleMonitorPass(const std::shared_ptr<MonitoringTask>& task, const QString& folder,
                                              const QString& n, int64_t delayMs) {
  std::weak_ptr<MonitoringTask> weak = task;
  auto& clock = platform::Clock::current();
  // Steps recorded on an earlier clock cannot be cancelled on this one, so they are dropped.
  if (task->clock != &clock) task->steps.clear();
  task->clock = &clock;
  const uint64_t step = clock.schedule(delayMs, this, [this, weak, folder, n] {
    const auto running = weak.lock();
    // After stopMonitoring erases the task, either the lock fails or cancelled is set, and the
    // pass does nothing.
    if (!running || running->cancelled) return;
    // This pass has run, so its step id is removed before a new one is scheduled.
    running->steps.erase(folder);
    if (!monitorFolder(folder, n)) return;  // the folder cannot be listed: this monitoring ends
    scheduleMonitorPass(running, folder, n, kMonitorIntervalMs);
  });
  // Recorded so stopMonitoring can take the pass off the clock.
  task->steps[folder] = {step, clock.lifeToken()};
}

bool DravolinFileManager::monitorFolder(const QString& folder, const QString& n) {
  QString error;
  const auto entries = ops::listEntries(folder, &error);
  if (!entries) {
    dlog(QStringLiteral("⚠️ Error in continuous monitoring: ") + error);
    return false;
  }
  for (const QString& entry : *entries) {
    const QString path = join(folder, entry);
    // Subfolders are scanned one level deep; scanSubdirectory does not recurse. The subfolder's
    // own name is still checked below.
    if (ops::isRealDirectory(path)) scanSubdirectory(path, n);
    // Names ending in ".aria2" go to hideFile, which leaves them in place. Only other exact
    // working-file names are deleted.
    if (entry.endsWith(QLatin1String(".aria2"))) {
      if (ops::entryExists(path)) hideFile(path);
    } else if (isWorkingFileName(entry, n)) {
      deleteImmediately(path, entry);
      dlog(QStringLiteral("🗑️ Auto-deleted Dravolin file: ") + entry);
    }
  }
  return true;
}

void DravolinFileManager::scanSubdirectory(const QString& folder, const QString& n) {
  QString error;
  const auto entries = ops::listEntries(folder, &error);
  if (!entries) {
    dlog(QStringLiteral("⚠️ Error monitoring subdirectory ") + folder + QStringLiteral(": ") + error);
    // An unlistable subfolder is logged and skipped, and the parent pass goes on.
    return;
  }
  for (const QString& entry : *entries) {
    const QString path = join(folder, entry);
    if (entry.endsWith(QLatin1String(".aria2"))) {
      if (ops::entryExists(path)) hideFile(path);
    } else if (isWorkingFileName(entry, n)) {
      deleteImmediately(path, entry);
      dlog(QStringLiteral("🗑️ Auto-deleted Dravolin file in subdirectory: ") + entry);
    }
  }
}

bool DravolinFileManager::isWorkingFileName(const QString& entry, const QString& n) {
  // The list is rebuilt on each call, and matching is exact and case-sensitive.
  return monitoredNames(n).contains(entry);
}

// ---------------------------------------------------------------- after completion

void DravolinFileManager::cleanupCompletedFiles(const QString& folderIn, const QString& n) {
  // Monitoring stops before refuse, so it ends even for a refused name.
  stopMonitoring(n);
  if (refuse(folderIn, n)) return;
  const QString folder = *resolveFolder(folderIn);

  QStringList names;
  for (const QString& ext : hiddenExtensions) names << n + ext;
  names << QLatin1Char('.') + n + QStringLiteral(".Dravolin") << QLatin1Char('.') + n + QStringLiteral(".tmp")
        << QLatin1Char('.') + n + QStringLiteral(".tmp.aria2") << QLatin1Char('.') + n + QStringLiteral(".downloading")
        << QStringLiteral("Dravolin.session") << QStringLiteral("Dravolin.dat");
  // Each name and its dot-prefixed twin go: ".a.zip.tmp" also removes "..a.zip.tmp".
  for (const QString& name : names) deleteFileAndHiddenTwin(join(folder, name), name);

  const QString temp = tempDirectory();
  if (ops::isRealDirectory(temp)) {
    for (const QString& name :
         {n + QStringLiteral(".Dravolin"), n + QStringLiteral(".tmp"), QLatin1Char('.') + n + QStringLiteral(".Dravolin"),
          QLatin1Char('.') + n + QStringLiteral(".tmp"), QLatin1Char('.') + n + QStringLiteral(".tmp.aria2"),
          QStringLiteral("Dravolin.session"), QStringLiteral("Dravolin.dat")}) {
      // In temp no twins are looked for.
      deleteFile(join(temp, name), QStringLiteral("temp/") + name);
    }
  }
  // Finally a suffix sweep of the save folder catches control files not named above.
  cleanupRemainingFiles(folder, n);
  dlog(QStringLiteral("✅ Cleaned up Dravolin files for completed download: ") + n);
}

void DravolinFileManager::cleanupRemainingFiles(const QString& folder, const QString& n) {
  QString error;
  const auto entries = ops::listEntries(folder, &error);
  if (!entries) {
    dlog(QStringLiteral("⚠️ Error cleaning remaining Dravolin files: ") + error);
    return;
  }
  // Control files of this name only (also those of its hidden working file), never another
  // download's whose name merely contains this one.
  const QStringList stems{n, QLatin1Char('.') + n, n + QStringLiteral(".tmp"), QLatin1Char('.') + n + QStringLiteral(".tmp")};
  for (const QString& entry : *entries) {
    for (const QString& suffix : controlSuffixes()) {
      // For "a.zip", entry "a.zip.tmp.aria2" minus ".aria2" is "a.zip.tmp", a stem, so it is
      // deleted. Entry "xa.zip.aria2" leaves "xa.zip" and is kept.
      if (entry.endsWith(suffix) && stems.contains(entry.chopped(suffix.size()))) {
        deleteFile(join(folder, entry), QStringLiteral("remaining/") + entry);
        // One deletion per entry, even if a later suffix would also match.
        break;
      }
    }
  }
}

void DravolinFileManager::forceCleanFiles(const QString& folder, const QString& n) {
  // cleanupCompletedFiles stops monitoring again, and the second call finds nothing to stop.
  stopMonitoring(n);
  dlog(QStringLiteral("🧹 Force cleaning Dravolin files for: ") + n);
  cleanupCompletedFiles(folder, n);
}

// ---------------------------------------------------------------- resume files

bool DravolinFileManager::hasResumeFiles(const QString& n, const QString& folderIn) const {
  // An unsafe name or a folder that is not absolute answers false without a log.
  if (!ops::isPlainName(n)) return false;
  const auto folder = resolveFolder(folderIn);
  if (!folder) return false;
  QStringList candidates;
  // For "a.zip": "a.zip.aria2", "a.zip.Dravolin", "a.zip.Dravolin.session", "a.zip.Dravolin.dat".
  for (const QString& suffix : resumeSuffixes()) candidates << n + suffix;
  std::set<std::pair<dev_t, ino_t>> visited;
  // A fresh visited set for each call.
  return searchResumeFiles(*folder, candidates, visited);
}

void DravolinFileManager::hideExistingAria2Files() {
  const QString downloads = platform::Paths::downloads();
  QString error;
  // Only the top level of the downloads folder is listed.
  const auto entries = ops::listEntries(downloads, &error);
  if (!entries) {
    dlog(QStringLiteral("⚠️ Failed to cleanup existing aria2 files: ") + error);
    return;
  }
  for (const QString& entry : *entries) {
    if (!entry.endsWith(QLatin1String(".aria2"))) continue;
    const QString path = join(downloads, entry);
    if (ops::entryExists(path)) hideFile(path);
    // Logged for every ".aria2" entry, even one that vanished between listing and the check.
    dlog(QStringLiteral("🔒 Cleaned up existing aria2 file: ") + entry);
  }
}

}  // namespace manager
