// Working folders, temporary-file clean-up and progress measured from working files.
#include "manager/DownloadManagerViewModel.h"

#include "manager/ViewModelSupport.h"

#include "manager/DravolinFileManager.h"
#include "manager/WorkingFileOps.h"
#include "manager/ManagerServices.h"
#include "platform/ChildProcesses.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <csignal>

namespace manager {

namespace ops = WorkingFileOps;
using model::DownloadItem;
using platform::dlog;
using Status = DownloadItem::Status;
using FileType = DownloadItem::FileType;

namespace {

// Permission bits passed to ops::makeDirectories by ensureDirectoryExists, written in octal: the
// owner may read, write and enter, and all others may read and enter.
constexpr int kDirectoryMode = 0755;

// Plain string concatenation with no path cleaning, so join("/home/u/Downloads", "a.zip.part")
// gives "/home/u/Downloads/a.zip.part", and a folder that ends in '/' gives a doubled slash.
QString join(const QString& folder, const QString& name) { return folder + QLatin1Char('/') + name; }

// Prefixes a dot, so "a.zip.downloading" becomes ".a.zip.downloading", the hidden variant that
// most of the clean-up lists pair with the visible name.
QString hidden(const QString& name) { return QLatin1Char('.') + name; }

// The save folder with "~" expanded, or nothing when the record's name or folder cannot be worked
// with safely (a name that is not one plain path component, a folder that is not absolute).
std::optional<QString> saveFolderOf(const DownloadItem& item) {
  const QString folder = platform::Paths::expandTilde(item.savePath());
  // Every caller joins names onto the returned folder and then deletes them, so rejecting the
  // record here keeps each deletion inside that one folder; callers stop entirely on nullopt.
  if (!ops::isPlainName(item.fileName()) || folder.isEmpty() || !QDir::isAbsolutePath(folder)) {
    dlog(QStringLiteral("⚠️ Skipping working files of a record with an unusable name or folder: ") + item.fileName());
    return std::nullopt;
  }
  return folder;
}

// Deletes the one entry at `path` when something is there, logging either line. A folder goes
// only when it is empty: nothing is ever removed recursively.
void removeLogged(const QString& path, const QString& doneLine, const QString& failurePrefix) {
  // A missing name returns without logging, so a clean-up list can name many candidates and log
  // only those that were there.
  if (!ops::entryExists(path)) return;
  QString error;
  if (ops::removeEntry(path, &error)) {
    dlog(doneLine);
  } else {
    dlog(failurePrefix + error);
  }
}

// Logs the number of entries in a folder, e.g. "🛡️ Preserving temp directory with 3 files"; a
// listing failure logs the error instead and nothing else happens.
void logFolderCount(const QString& folder, const QString& countPrefix, const QString& countSuffix,
                    const QString& failurePrefix) {
  QString error;
  if (const auto entries = ops::listEntries(folder, &error)) {
    dlog(countPrefix + QString::number(entries->size()) + countSuffix);
  } else {
    dlog(failurePrefix + error);
  }
}

// The four names in the save folder that every full clean-up removes.
void removeSaveFolderLeftovers(const QString& s, const QString& fn) {
  // This list has no plain "fn.tmp": only the preserve-mode clean-up removes that name from the
  // save folder.
  for (const QString& name : {fn + QStringLiteral(".part"), fn + QStringLiteral(".downloading"),
                              fn + QStringLiteral(".temp"), hidden(fn + QStringLiteral(".downloading"))}) {
    removeLogged(join(s, name), QStringLiteral("🗑️ Deleted temp file: ") + name,
                 QStringLiteral("⚠️ Failed to delete temp file ") + name + QStringLiteral(": "));
  }
}

// Covers both the visible and hidden forms of ".Dravolin" and ".downloading", which the other
// clean-ups leave in the temp folder; only deleteIncompleteDownloadFiles uses this list.
void removeTempFolderLeftovers(const QString& t, const QString& fn) {
  for (const QString& name : {fn + QStringLiteral(".temp"), hidden(fn + QStringLiteral(".tmp")),
                              hidden(fn + QStringLiteral(".Dravolin")), fn + QStringLiteral(".Dravolin"),
                              hidden(fn + QStringLiteral(".downloading")), fn + QStringLiteral(".downloading")}) {
    removeLogged(join(t, name), QStringLiteral("🗑️ Deleted file from temp: ") + name,
                 QStringLiteral("⚠️ Failed to delete file from temp ") + name + QStringLiteral(": "));
  }
}

// The file at the record's final name goes only when this program completed it there; a file of
// the same name that a failed or unfinished record found in place may be the user's own.
void removeFinishedFile(const DownloadItem& item, const QString& s) {
  const QString& fn = item.fileName();
  // Any status other than completed keeps the final-name file and only logs that it exists.
  if (item.status() != Status::completed) {
    if (ops::entryExists(join(s, fn))) dlog(QStringLiteral("🛡️ Keeping file not completed by this download: ") + fn);
    return;
  }
  removeLogged(join(s, fn), QStringLiteral("🗑️ Deleted final file for restart: ") + fn,
               QStringLiteral("⚠️ Failed to delete final file: "));
}

bool sameFolder(const QString& a, const QString& b) {
  // A textual match after cleaning is tried first, so "/home/u/Downloads/" and "/home/u/Downloads"
  // match even when neither exists. The canonical comparison resolves links and relative parts,
  // but it yields an empty string for a missing path, which the isEmpty test keeps from counting
  // as a match.
  if (QDir::cleanPath(a) == QDir::cleanPath(b)) return true;
  const QString ca = QFileInfo(a).canonicalFilePath();
  return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

// Size of a file for the progress search: only an existing regular file with data counts.
std::optional<qint64> sizeAbove0(const QString& path, QString* error) {
  // Testing existence first means a missing path returns nullopt without asking regularFileSize,
  // so no error is produced for it.
  if (!QFileInfo::exists(path)) return std::nullopt;
  const auto size = ops::regularFileSize(path, error);
  if (!size || *size <= 0) return std::nullopt;
  return size;
}

// With a known size the result is a fraction: 250 of 1000 bytes gives 0.25, and 1200 of 1000 gives
// 1.2, or 1.0 when capAtOne is set. With no known size (zero or negative), one megabyte counts as
// whole but the result never passes 0.95: 500000 bytes gives 0.5, and 3000000 bytes gives 0.95.
double estimate(qint64 bytes, qint64 fileSize, bool capAtOne) {
  if (fileSize > 0) {
    const double p = static_cast<double>(bytes) / static_cast<double>(fileSize);
    return capAtOne ? std::min(1.0, p) : p;
  }
  return std::min(0.95, static_cast<double>(bytes) / 1000000.0);
}


}  // namespace

// ---------------------------------------------------------------- folders

QString DownloadManagerViewModel::applicationSupportDirectory() const {
  const QString path = platform::Paths::applicationSupport();  // created (0755) when missing
  // The path is returned even when it is not a folder, so callers go on to build paths under it
  // and their own operations fail and log.
  if (!QFileInfo(path).isDir()) {
    dlog(QStringLiteral("⚠️ Failed to create Application Support directory: ") + path);
  }
  return path;
}

QString DownloadManagerViewModel::tempDirectoryPath(const DownloadItem& item) const {
  // Torrent records keep working files in ".temp" inside their own save folder, and that folder is
  // not created here. Every other record shares "<application support>/.temp", which is created
  // when missing.
  if (item.isTorrent() || item.fileType() == FileType::torrent) {
    return platform::Paths::expandTilde(item.savePath()) + QStringLiteral("/.temp");
  }
  const QString path = applicationSupportDirectory() + QStringLiteral("/.temp");
  ensureDirectoryExists(path);
  return path;
}

void DownloadManagerViewModel::ensureDirectoryExists(const QString& path) const {
  // Any existing entry counts, even a plain file, and then nothing is created; a failure to create
  // is only logged, never reported to the caller.
  if (ops::entryExists(path)) return;
  QString error;
  if (ops::makeDirectories(path, kDirectoryMode, &error)) {
    dlog(QStringLiteral("✅ Created new temp directory: ") + path);
  } else {
    dlog(QStringLiteral("❌ Failed to create temp directory ") + path + QStringLiteral(": ") + error);
  }
}

QString DownloadManagerViewModel::newTempDirectoryPath() const {
  const QString path = applicationSupportDirectory() + QStringLiteral("/.dravolin_temp");
  // An existing entry is returned as is; after a failed creation the path is still returned, and
  // the only record of the failure is the log line.
  if (ops::entryExists(path)) return path;
  // The hidden working folder is private to the user, like every maker of it leaves it.
  const auto made = platform::Paths::ensurePrivateDir(path);
  dlog(made.usable ? QStringLiteral("✅ Created new temp directory: ") + path
                   : QStringLiteral("❌ Failed to create temp directory ") + path + QStringLiteral(": ") + made.problem);
  return path;
}

// ---------------------------------------------------------------- the record's process

void DownloadManagerViewModel::stopItemProcess(const model::DownloadItemPtr& item, bool removing) {
  if (!item) return;
  if (QProcess* process = item->processTask.data()) {
    if (platform::ChildProcesses::shared().isRunningChild(process)) {
      // Captured before the stop request, because the callback runs only when the child has ended.
      // By then the status may have been changed, and the callback uses this value together with
      // the manual-pause flag to put the record back to paused.
      const Status statusBefore = item->status();
      // Runs whether or not the record is still in the list (it holds the record itself).
      auto ended = [statusBefore, item] {
        if (statusBefore == Status::paused || item->wasManuallyPaused()) item->setStatus(Status::paused);
      };
      if (item->isTorrent()) {
        // The torrent service owns its runs.
        auto& torrents = ManagerServices::shared().torrents();
        // Removing a record and stopping it are separate torrent-service calls, and both get the
        // same completion callback.
        removing ? torrents.remove(item, ended) : torrents.stop(item, ended);
      } else {
        // Sends SIGTERM and waits for the torrent service's grace period; the callback's bool
        // result is ignored, so the pause is restored either way.
        platform::ChildProcesses::shared().stop(process, SIGTERM, TorrentService::kRunGraceMs,
                                                [ended](bool) { ended(); });
      }
    }
    // Cleared whether or not the child was still running, so a later call on the same record finds
    // no process and skips straight to the file and timer steps.
    item->processTask = nullptr;
  }
  // Runs even when the record had no process, so the hidden ".downloading" marker is removed on
  // every stop or remove.
  removeHiddenDownloadingFile(*item);
  item->stopElapsedTimer();
}

void DownloadManagerViewModel::removeHiddenDownloadingFile(const DownloadItem& item) {
  const auto s = saveFolderOf(item);
  if (!s) return;
  const QString name = hidden(item.fileName() + QStringLiteral(".downloading"));
  removeLogged(join(*s, name), QStringLiteral("🗑️ Removed hidden download file: ") + name,
               QStringLiteral("⚠️ Failed to remove hidden download file: "));
}

// ---------------------------------------------------------------- clean-ups of one record

void DownloadManagerViewModel::cleanupTempFiles(const DownloadItem& item) {
  const QString& fn = item.fileName();
  dlog(QStringLiteral("🧹 Cleaning up incomplete download files for: ") + fn + QStringLiteral(" (temp preserved)"));
  const Status status = item.status();
  // Records that may still resume are passed to the preserve-mode clean-up, so their partial data
  // and control file survive; only the other statuses reach the full clean-up below.
  if (status == Status::paused || status == Status::waiting || status == Status::downloading) {
    dlog(QStringLiteral("🛡️ Preserving resume files for paused/waiting/downloading: ") + fn);
    cleanupTempFilesPreservingResume(item);
    return;
  }
  const auto s = saveFolderOf(item);
  if (!s) return;
  const QString t = tempDirectoryPath(item);
  DravolinFileManager::shared().forceCleanFiles(item.savePath(), fn);
  removeSaveFolderLeftovers(*s, fn);
  // Only "fn.temp" and the hidden "fn.tmp" are deleted from the temp folder here; the ".Dravolin"
  // and ".downloading" names there are left for deleteIncompleteDownloadFiles.
  removeLogged(join(t, fn + QStringLiteral(".temp")), QStringLiteral("🗑️ Deleted Dravolin temp file: ") + fn + QStringLiteral(".temp"),
               QStringLiteral("⚠️ Failed to delete temp file: "));
  removeLogged(join(t, hidden(fn + QStringLiteral(".tmp"))),
               QStringLiteral("🗑️ Deleted Dravolin temp file: .") + fn + QStringLiteral(".tmp"),
               QStringLiteral("⚠️ Failed to delete temp file: "));
  // The final file is considered last, after every working file has gone, and it is removed only
  // for a completed record.
  removeFinishedFile(item, *s);
  // The temp folder itself is never removed; when it exists, its remaining entry count is logged.
  if (ops::entryExists(t)) {
    logFolderCount(t, QStringLiteral("🛡️ Preserving temp directory with "), QStringLiteral(" files"),
                   QStringLiteral("⚠️ Failed to check temp directory: "));
  }
}

void DownloadManagerViewModel::cleanupTempFilesPreservingResume(const DownloadItem& item) {
  const QString& fn = item.fileName();
  dlog(QStringLiteral("🛡️ Cleaning up temp files while preserving resume files for: ") + fn);
  const auto s = saveFolderOf(item);
  if (!s) return;
  // This list adds "fn.tmp" and the hidden "fn.tmp" to the save-folder names the full clean-up
  // removes. The status is not checked here, and the final-name file is never touched.
  for (const QString& name : {fn + QStringLiteral(".part"), fn + QStringLiteral(".tmp"), fn + QStringLiteral(".downloading"),
                              fn + QStringLiteral(".temp"), hidden(fn + QStringLiteral(".downloading")),
                              hidden(fn + QStringLiteral(".tmp"))}) {
    removeLogged(join(*s, name), QStringLiteral("🗑️ Deleted temp file (preserve mode): ") + name,
                 QStringLiteral("⚠️ Failed to delete temp file ") + name + QStringLiteral(": "));
  }
  const QString t = tempDirectoryPath(item);
  removeLogged(join(t, fn + QStringLiteral(".temp")),
               QStringLiteral("🗑️ Deleted Dravolin temp file (preserve mode): ") + fn + QStringLiteral(".temp"),
               QStringLiteral("⚠️ Failed to delete temp file: "));
  // The control file is named "fn.temp.control" in the temp folder. It is only reported here and
  // never deleted, while the "fn.temp" beside it is deleted above.
  const QString control = join(t, fn + QStringLiteral(".temp") + QStringLiteral(".control"));
  if (ops::entryExists(control)) dlog(QStringLiteral("🛡️ Preserving control file for resume: ") + control);
  dlog(QStringLiteral("✅ Cleanup completed while preserving resume files for: ") + fn);
}

// Unlike cleanupTempFiles, this never checks status and never touches the final-name file. It
// calls cleanupCompletedFiles instead of forceCleanFiles, and in the temp folder it deletes only
// "fn.temp".
void DownloadManagerViewModel::cleanupTempFilesOnly(const DownloadItem& item) {
  const QString& fn = item.fileName();
  dlog(QStringLiteral("🧹 Cleaning up temp files only for: ") + fn + QStringLiteral(" (temp preserved)"));
  const auto s = saveFolderOf(item);
  if (!s) return;
  DravolinFileManager::shared().cleanupCompletedFiles(item.savePath(), fn);
  removeSaveFolderLeftovers(*s, fn);
  const QString t = tempDirectoryPath(item);
  removeLogged(join(t, fn + QStringLiteral(".temp")), QStringLiteral("🗑️ Deleted Dravolin temp file: ") + fn + QStringLiteral(".temp"),
               QStringLiteral("⚠️ Failed to delete temp file: "));
  if (ops::entryExists(t)) {
    logFolderCount(t, QStringLiteral("🛡️ Preserving temp directory with "), QStringLiteral(" files"),
                   QStringLiteral("⚠️ Failed to check temp directory: "));
  }
}

// The widest per-record clean-up: the save-folder leftovers, all six temp-folder names, and the
// final file when the record completed there.
void DownloadManagerViewModel::deleteIncompleteDownloadFiles(const DownloadItem& item) {
  const QString& fn = item.fileName();
  dlog(QStringLiteral("🗑️ User deleting incomplete download - cleaning ALL files from temp: ") + fn);
  const auto s = saveFolderOf(item);
  if (!s) return;
  DravolinFileManager::shared().forceCleanFiles(item.savePath(), fn);
  removeSaveFolderLeftovers(*s, fn);
  const QString t = tempDirectoryPath(item);
  removeTempFolderLeftovers(t, fn);
  removeFinishedFile(item, *s);
  if (ops::entryExists(t)) {
    logFolderCount(t, QStringLiteral("📁 temp directory now contains "), QStringLiteral(" files after cleanup"),
                   QStringLiteral("⚠️ Failed to check temp directory after cleanup: "));
  }
}

// ---------------------------------------------------------------- the Downloads folder sweep

void DownloadManagerViewModel::cleanAllTempFilesInDownloads() {
  dlog(QStringLiteral("🧹 Cleaning all temp files from Downloads folder (temp directory preserved)"));
  const QString downloadsFolder = platform::Paths::downloads();
  QString error;
  const auto entries = ops::listEntries(downloadsFolder, &error);
  if (!entries) {
    dlog(QStringLiteral("⚠️ Failed to cleanup temp files: ") + error);
    return;
  }

  // Leftovers are the working-file names of this program's own records in this folder that no
  // longer run or wait to resume; a file that is some record's final name is never one of them.
  static const QStringList suffixes{QStringLiteral(".temp"), QStringLiteral(".Dravolin"), QStringLiteral(".downloading"),
                                    QStringLiteral(".part"), QStringLiteral(".tmp")};
  // Every working-file name, visible and hidden, of records in the Downloads folder that are not
  // running, waiting or paused.
  QSet<QString> leftovers;
  // Every final file name of any record in the Downloads folder, active or not, so a name that is
  // both stays.
  QSet<QString> finalNames;
  for (const auto& item : downloads()) {
    const QString folder = platform::Paths::expandTilde(item->savePath());
    if (!sameFolder(folder, downloadsFolder)) continue;
    // Inserted before the status and name checks, so an active record's final name is protected
    // too, even though its working files are not swept.
    finalNames.insert(item->fileName());
    const Status status = item->status();
    if (status == Status::waiting || status == Status::downloading || status == Status::paused) continue;
    if (!ops::isPlainName(item->fileName())) continue;
    // For a record "a.zip" this adds ten names, from "a.zip.temp" and ".a.zip.temp" through
    // "a.zip.tmp" and ".a.zip.tmp".
    for (const QString& suffix : suffixes) {
      leftovers.insert(item->fileName() + suffix);
      leftovers.insert(hidden(item->fileName() + suffix));
    }
  }

  int removed = 0;
  for (const QString& name : *entries) {
    // The old shared ".temp" folder in Downloads is never a sweep candidate, whatever records
    // exist.
    if (name == QLatin1String(".temp")) continue;
    // A name that is a leftover for one record but the final name of another is kept. For example,
    // with records "b" and "b.part", the file "b.part" stays.
    if (!leftovers.contains(name) || finalNames.contains(name)) continue;
    const QString path = join(downloadsFolder, name);
    if (ops::isRealDirectory(path)) continue;  // a folder is never swept
    // The first failed removal ends the sweep: later entries are not tried, the preserved-folder
    // counts and the total are not logged, and entries already deleted stay deleted.
    if (!ops::removeEntry(path, &error)) {
      dlog(QStringLiteral("⚠️ Failed to cleanup temp files: ") + error);
      return;
    }
    dlog(QStringLiteral("🗑️ Deleted temp file: ") + name);
    ++removed;
  }

  // Called for its side effect of creating the private working folder when missing, so that the
  // count below can list it.
  const QString newTemp = newTempDirectoryPath();
  const QString oldTemp = join(downloadsFolder, QStringLiteral(".temp"));
  if (ops::entryExists(oldTemp)) {
    logFolderCount(oldTemp, QStringLiteral("🛡️ Preserving old temp directory with "), QStringLiteral(" files"),
                   QStringLiteral("⚠️ Failed to check old temp directory: "));
  }
  logFolderCount(newTemp, QStringLiteral("🛡️ Preserving new temp directory with "), QStringLiteral(" files"),
                 QStringLiteral("⚠️ Failed to check new temp directory: "));
  // Counts only the entries this sweep deleted; folders are skipped, so the number is always
  // files.
  dlog(QStringLiteral("✅ Cleaned up ") + QString::number(removed) + QStringLiteral(" temp files/directories"));
}

// ---------------------------------------------------------------- progress from working files

std::optional<DownloadManagerViewModel::PartialFile> DownloadManagerViewModel::searchPartialFiles(
    const DownloadItem& item) const {
  const QString& fn = item.fileName();
  // Names that are not one plain component yield no progress, so no path is built from them.
  if (!ops::isPlainName(fn)) return std::nullopt;
  const QString s = platform::Paths::expandTilde(item.savePath());
  const QString t = tempDirectoryPath(item);
  const QString w = join(t, hidden(fn + QStringLiteral(".tmp")));

  // The hidden ".tmp" working file is checked first, silently, with no error output; its progress
  // is capped at 1.0.
  if (const auto size = sizeAbove0(w, nullptr)) {
    return PartialFile{*size, estimate(*size, item.fileSize(), true)};
  }

  dlog(QStringLiteral("🔍 No Dravolin files found, searching for actual files..."));
  // Tried in order: the final name in the save folder, the hidden ".tmp" again (now logging any
  // size-read error), then the plain name in the temp folder. The first with a positive size wins,
  // and its progress is not capped, so a file larger than the expected size reports more than
  // 100%.
  const QStringList candidates{join(s, fn), w, join(t, fn)};
  for (int i = 0; i < candidates.size(); ++i) {
    const QString& path = candidates[i];
    dlog(QStringLiteral("🔍 Checking actual file ") + QString::number(i + 1) + QStringLiteral(": ") + path);
    if (!QFileInfo::exists(path)) {
      dlog(QStringLiteral("❌ Actual file not found: ") + path);
      continue;
    }
    dlog(QStringLiteral("✅ Found actual file: ") + path);
    QString error;
    const auto size = ops::regularFileSize(path, &error);
    if (!size) {
      dlog(QStringLiteral("⚠️ Failed to read actual file size: ") + error);
      continue;
    }
    // An empty file is skipped without a log line, and the search moves on to the next candidate.
    if (*size <= 0) continue;
    dlog(QStringLiteral("📊 Actual file size: ") + formatBytes(*size));
    const double p = estimate(*size, item.fileSize(), false);
    dlog(QStringLiteral("📊 Found actual file: ") + formatBytes(*size) + QStringLiteral(" / ") + formatBytes(item.fileSize()) +
         QStringLiteral(" (") + percentText(p) + QStringLiteral("%)"));
    dlog(QStringLiteral("📊 File path: ") + path);
    return PartialFile{*size, p};
  }
  dlog(QStringLiteral("⚠️ No partial files found for: ") + fn);
  return std::nullopt;
}

std::optional<DownloadManagerViewModel::PartialFile> DownloadManagerViewModel::detectPartialFileProgress(
    const DownloadItem& item) const {
  const QString& fn = item.fileName();
  dlog(QStringLiteral("🔍 Detecting partial file progress for: ") + fn);
  // Delegates the whole search and adds only summary logging; the result is returned unchanged, so
  // nullopt means no candidate had data.
  const auto found = searchPartialFiles(item);
  if (!found) {
    dlog(QStringLiteral("❌ No partial files found for: ") + fn);
  } else {
    dlog(QStringLiteral("✅ Found partial file progress: ") + percentText(found->progress) + QStringLiteral("% (") +
         formatBytes(found->bytes) + QStringLiteral(")"));
  }
  return found;
}

}  // namespace manager
