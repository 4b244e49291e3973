// Files an earlier attempt left for a download, the decision taken on them, and the conflict dialog.
#include "manager/DownloadManagerViewModel.h"

#include "manager/ViewModelSupport.h"

#include "manager/DravoDownloadEngine.h"
#include "model/StatisticsManager.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/FileNames.h"
#include "platform/Log.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace manager {

using model::DownloadItem;
using Status = DownloadItem::Status;

namespace {

// The check mark or cross used in the file-probe log.
QString mark(bool exists) { return exists ? QStringLiteral("✅") : QStringLiteral("❌"); }

// Where an earlier attempt may have left the data of a file named `fn`, in the order looked at:
// the hidden temporary copies, the finished file, a copy in the temporary folder.
QStringList dataFileCandidates(const QString& s, const QString& t, const QString& fn) {
  // The order matters because checkExistingFiles takes the first path that exists. For fn "a.zip",
  // s "/S" and t "/T" the order is "/T/.a.zip.tmp", "/S/.a.zip.tmp", "/S/a.zip", "/T/a.zip". A
  // hidden temp copy therefore wins over the finished file.
  return {t + "/." + fn + ".tmp", s + "/." + fn + ".tmp", s + "/" + fn, t + "/" + fn};
}


}  // namespace

// Sorts what an earlier attempt left into notFound, incomplete or complete, together with the size
// found. A control file means incomplete whatever the size. Without one, with an expected size of
// 100: 100 or more is complete and 40 is incomplete. With an unknown expected size of 0: any size
// above 0 is complete, and size 0 is incomplete.
DownloadManagerViewModel::ExistingFileCheck DownloadManagerViewModel::checkExistingFiles(
    const model::DownloadItem& item) const {
  const QString fn = item.fileName();
  const QString s = platform::Paths::expandTilde(item.savePath());
  const QString t = tempDirectoryPath(item);
  const QStringList data = dataFileCandidates(s, t, fn);
  const QStringList control = {t + "/." + fn + ".tmp.control", t + "/" + fn + ".control"};

  platform::dlog(QStringLiteral("🔍 Checking existing files for: ") + fn);
  platform::dlog(QStringLiteral("🔍 Looking for data files:"));
  for (int i = 0; i < data.size(); ++i) {
    platform::dlog(QStringLiteral("   ") + QString::number(i + 1) + ". " + data[i] + " - " + mark(QFileInfo::exists(data[i])));
  }
  platform::dlog(QStringLiteral("🔍 Looking for control files:"));
  for (int i = 0; i < control.size(); ++i) {
    platform::dlog(QStringLiteral("   ") + QString::number(i + 1) + ". " + control[i] + " - " +
                   mark(QFileInfo::exists(control[i])));
  }

  QString found;
  for (const QString& path : data) {
    if (QFileInfo::exists(path)) {
      found = path;
      break;
    }
  }
  if (found.isEmpty()) {
    platform::dlog(QStringLiteral("❌ No existing files found for: ") + fn);
    return {0, ExistingFileState::notFound};
  }
  platform::dlog(QStringLiteral("✅ Found data file: ") + found);
  bool hasControl = false;
  for (const QString& path : control) {
    if (QFileInfo::exists(path)) {
      platform::dlog(QStringLiteral("✅ Found control file: ") + path);
      hasControl = true;
      break;
    }
  }
  // The file is checked again because it may vanish between the search and this read; in that case
  // it counts as not found.
  const QFileInfo info(found);
  if (!info.exists()) {
    platform::dlog(QStringLiteral("⚠️ Error reading file attributes: ") + found);
    return {0, ExistingFileState::notFound};
  }
  // A folder at a candidate path counts as size 0, so it ends as incomplete.
  const qint64 size = info.isFile() ? info.size() : 0;
  if (hasControl) {
    platform::dlog(QStringLiteral("📊 File marked as incomplete (control file found): ") + formatBytes(size));
    return {size, ExistingFileState::incomplete};
  }
  const qint64 expected = item.fileSize();
  if (expected > 0 && size >= expected) {
    platform::dlog(QStringLiteral("📊 File marked as complete: ") + formatBytes(size));
    return {size, ExistingFileState::complete};
  }
  if (expected == 0 && size > 0) {
    platform::dlog(QStringLiteral("📊 File marked as complete (unknown size): ") + formatBytes(size));
    return {size, ExistingFileState::complete};
  }
  platform::dlog(QStringLiteral("📊 File marked as incomplete (size mismatch): ") + formatBytes(size) + "/" +
                 formatBytes(expected));
  return {size, ExistingFileState::incomplete};
}

// Takes the size found on disk as the file size, so progress is exactly 1.0 and the statistics
// record that size.
void DownloadManagerViewModel::markCompletedFromExistingFile(const model::DownloadItemPtr& item, qint64 size) {
  ManagerServices::shared().browser().deleteCacheFile(item->fileName());
  item->setStatus(Status::completed);
  item->setFileSize(size);
  item->setDownloadedSize(size);
  item->updateProgress(1.0);
  item->setEndTime(platform::Clock::current().now());
  item->stopElapsedTimer();
  model::StatisticsManager::shared().recordDownload(*item);
}

void DownloadManagerViewModel::handleExistingFileCheck(qint64 size, ExistingFileState state, bool isResume,
                                                       const model::DownloadItemPtr& item,
                                                       std::function<void(FileAction)> completion) {
  switch (state) {
    case ExistingFileState::notFound:
      completion(FileAction::download);
      return;
    case ExistingFileState::complete:
      // On a fresh start a complete file opens the dialog from the queue, and the completion waits
      // for the user. On a resume it is taken as finished at once: marked completed, announced and
      // saved, with skip as the answer.
      if (!isResume) {
        platform::Dispatch::async(this, [this, item, size, completion] {
          showFileAlreadyDownloadedDialog(item, size, completion);
        });
        return;
      }
      markCompletedFromExistingFile(item, size);
      notificationManager().notifyDownloadComplete(item);
      saveDownloads();
      completion(FileAction::skip);
      return;
    case ExistingFileState::incomplete:
      break;
  }

  // A resume, or a paused record, takes the found size without asking. For example, 40 of 100
  // bytes gives progress 0.4. With a file size of 0 the old progress stays.
  if (isResume || item->status() == Status::paused) {
    item->setDownloadedSize(size);
    if (item->fileSize() > 0) item->updateProgress(static_cast<double>(size) / static_cast<double>(item->fileSize()));
    platform::dlog(QStringLiteral("📊 Resume: Updated progress to ") + percentText(item->progress()) +
                   "% (" + formatBytes(size) + ")");
    completion(FileAction::resume);
    return;
  }

  // Another record with the same url and file name is set to waiting and started instead. This one
  // answers useExisting, which handleFileAction turns into removing it while keeping the files.
  // The other record is restarted whatever its status.
  for (const auto& other : downloads()) {
    if (other->id() != item->id() && other->url() == item->url() && other->fileName() == item->fileName()) {
      other->setStatus(Status::waiting);
      startDownload(other, false);
      completion(FileAction::useExisting);
      return;
    }
  }

  // Otherwise the user is asked. The four buttons map one to one onto resume, redownload,
  // redownloadNewName and cancel.
  IncompleteDownloadQuestion question;
  question.message = QStringLiteral("Incomplete Download Found");
  question.informativeText = QStringLiteral("The file '") + item->fileName() +
                             QStringLiteral("' exists but is incomplete (") + formatBytes(size) +
                             QStringLiteral(" downloaded). Would you like to resume?");
  question.buttons = {QStringLiteral("Resume"), QStringLiteral("Start Over"), QStringLiteral("Download with New Name"),
                      QStringLiteral("Cancel")};
  question.item = item;
  askIncompleteDownloadQuestion(std::move(question), [item, size, completion](IncompleteAnswer answer) {
    switch (answer) {
      case IncompleteAnswer::resume:
        item->setDownloadedSize(size);
        // Unlike the paused path above, an unknown file size sets progress to 0 here.
        item->updateProgress(item->fileSize() > 0 ? static_cast<double>(size) / static_cast<double>(item->fileSize())
                                                  : 0.0);
        platform::dlog(QStringLiteral("🔄 [INCOMPLETE FILE] Updated progress to ") + percentText(item->progress()) +
                       "% (" + formatBytes(size) + ")");
        completion(FileAction::resume);
        return;
      case IncompleteAnswer::startOver:
        completion(FileAction::redownload);
        return;
      case IncompleteAnswer::newName:
        completion(FileAction::redownloadNewName);
        return;
      case IncompleteAnswer::cancel:
        completion(FileAction::cancel);
        return;
    }
  });
}

// ---- The "Incomplete Download Found" question -------------------------------------------------

void DownloadManagerViewModel::askIncompleteDownloadQuestion(IncompleteDownloadQuestion question,
                                                             std::function<void(IncompleteAnswer)> completion) {
  platform::dlog(QStringLiteral("❓ ") + question.message + QStringLiteral(": ") + question.item->fileName());
  // Questions queue up, and only one is shown at a time; the next opens when the current one is
  // answered or dropped.
  incompleteQuestionQueue_.push_back({std::move(question), std::move(completion)});
  openNextIncompleteDownloadQuestion();
}

void DownloadManagerViewModel::openNextIncompleteDownloadQuestion() {
  // Does nothing while a question is shown or the queue is empty. Its completion is kept apart
  // from the shown question so that only the answer to that question can call it.
  if (showIncompleteDownloadQuestion() || incompleteQuestionQueue_.empty()) return;
  PendingIncompleteQuestion next = std::move(incompleteQuestionQueue_.front());
  incompleteQuestionQueue_.pop_front();
  incompleteQuestionCompletion_ = std::move(next.completion);
  incompleteDownloadQuestion.set(std::move(next.question));
  showIncompleteDownloadQuestion.set(true);
}

void DownloadManagerViewModel::answerIncompleteDownloadQuestion(IncompleteAnswer answer) {
  if (!showIncompleteDownloadQuestion()) return;
  // The completion is taken out and the flag is cleared before it runs. A question asked from
  // inside the completion therefore opens at once, and the call to open the next one that follows
  // then finds a question shown and does nothing.
  auto completion = std::move(incompleteQuestionCompletion_);
  incompleteQuestionCompletion_ = nullptr;
  showIncompleteDownloadQuestion.set(false);
  incompleteDownloadQuestion.set(std::nullopt);
  if (completion) completion(answer);
  openNextIncompleteDownloadQuestion();
}

// Questions about records that have left the list are dropped unanswered.
void DownloadManagerViewModel::pruneIncompleteDownloadQuestions() {
  // A question is gone when its item is null or no record with that id is left.
  auto gone = [this](const model::DownloadItemPtr& item) { return !item || !findDownload(item->id()); };
  incompleteQuestionQueue_.erase(
      std::remove_if(incompleteQuestionQueue_.begin(), incompleteQuestionQueue_.end(),
                     [&](const PendingIncompleteQuestion& pending) { return gone(pending.question.item); }),
      incompleteQuestionQueue_.end());
  // The shown question is dropped without calling its completion, so that download never gets an
  // action from it.
  if (showIncompleteDownloadQuestion() && incompleteDownloadQuestion() && gone(incompleteDownloadQuestion()->item)) {
    incompleteQuestionCompletion_ = nullptr;
    showIncompleteDownloadQuestion.set(false);
    incompleteDownloadQuestion.set(std::nullopt);
    openNextIncompleteDownloadQuestion();
  }
}

// The number goes between the base name and the suffix. For example, "archive.tar.gz" with
// 1700000000 gives base "archive.tar" and tail "_1700000000.gz", and fit receives them separately.
QString DownloadManagerViewModel::nameWithTimestamp(const QString& fileName, qint64 number) {
  const QFileInfo info(fileName);
  const QString base = info.suffix().isEmpty() ? info.fileName() : info.completeBaseName();
  return platform::FileNames::fit(base, "_" + QString::number(number) + "." + info.suffix());
}

// The counter starts at the current time in epoch seconds and goes up by one. A name is taken if
// any candidate path exists, including a dangling symlink, or if another record already uses that
// name in the same expanded save folder.
QString DownloadManagerViewModel::nameForSecondDownload(const model::DownloadItem& item) const {
  const QString s = platform::Paths::expandTilde(item.savePath());
  const QString t = tempDirectoryPath(item);
  const auto taken = [&](const QString& name) {
    for (const QString& path : dataFileCandidates(s, t, name)) {
      const QFileInfo info(path);
      if (info.exists() || info.isSymLink()) return true;
    }
    return std::any_of(downloads().begin(), downloads().end(), [&](const model::DownloadItemPtr& other) {
      return other->fileName() == name && platform::Paths::expandTilde(other->savePath()) == s;
    });
  };
  // Each name tried is another file: there are only so many files and records, so one is free.
  for (qint64 number = platform::Clock::current().now().toSecsSinceEpoch();; ++number) {
    const QString name = nameWithTimestamp(item.fileName(), number);
    if (!taken(name)) return name;
    platform::dlog(QStringLiteral("📛 Name already taken, trying the next: ") + name);
  }
}

void DownloadManagerViewModel::handleFileAction(FileAction action, const model::DownloadItemPtr& item) {
  switch (action) {
    case FileAction::download:
    case FileAction::resume:
      // download and resume both go straight to the engine; the size to resume from was set on the
      // item beforehand.
      startWithEngine(item);
      return;
    case FileAction::redownload:
      // Starting over means from byte 0: the engine's own working files and resume state go too.
      cleanupExistingFiles(*item);
      DravoDownloadEngine::shared().discardWorkingFiles(*item, tempDirectoryPath(*item));
      startWithEngine(item);
      return;
    case FileAction::redownloadNewName:
      // The record is renamed before starting, so the found file stays untouched under its old
      // name.
      item->setFileName(nameForSecondDownload(*item));
      startWithEngine(item);
      return;
    case FileAction::skip:
      return;
    case FileAction::cancel:
    case FileAction::useExisting:
      // The file that was found stays: it is the user's, or another record's that takes over.
      removeDownloadKeepingFiles(item);
      return;
  }
}

void DownloadManagerViewModel::showFileAlreadyDownloadedDialog(const model::DownloadItemPtr& item, qint64 size,
                                                               std::function<void(FileAction)> completion) {
  // Stores the dialog's details and completion; one of the action handlers or
  // handleUnifiedDialogCancel calls the completion later.
  unifiedDialogInfo.set(UnifiedDialogInfo{DialogType::fileAlreadyDownloaded, item->fileName(), formatBytes(size), item});
  unifiedDialogCompletion = std::move(completion);
  showUnifiedDownloadDialog.set(true);
}

void DownloadManagerViewModel::cleanupExistingFiles(const model::DownloadItem& item) {
  const QString fn = item.fileName();
  const QString s = platform::Paths::expandTilde(item.savePath());
  const QString t = tempDirectoryPath(item);
  platform::dlog(QStringLiteral("🗑️ Cleaning up existing files for: ") + fn);
  // The file under both folders, its ".Dravolin" companions, the hidden ".tmp" copies and the
  // session file.
  const QStringList paths = {s + "/" + fn,           s + "/" + fn + ".Dravolin", s + "/." + fn + ".tmp",
                             t + "/." + fn + ".tmp", t + "/." + fn + ".tmp.Dravolin", t + "/" + fn,
                             t + "/" + fn + ".Dravolin", t + "/." + fn + ".session"};
  for (const QString& path : paths) {
    const QFileInfo info(path);
    // isSymLink is checked as well, so a dangling link is removed too.
    if (!info.exists() && !info.isSymLink()) continue;
    // QFile::remove does not delete folders, so a folder at one of these paths is logged and left
    // in place.
    if (QFile::remove(path)) {
      platform::dlog(QStringLiteral("🗑️ Deleted: ") + path);
    } else {
      platform::dlog(QStringLiteral("⚠️ Failed to delete: ") + path + QStringLiteral(" - ") +
                     (info.isDir() ? QStringLiteral("is a folder") : QStringLiteral("could not remove")));
    }
  }
}

// ---- The conflict dialog's actions ----------------------------------------------------------

void DownloadManagerViewModel::restartExistingFromDialog(const model::DownloadItemPtr& item) {
  // A record that is already downloading is left alone rather than started twice.
  if (item->status() == Status::downloading) return;
  item->setStatus(Status::waiting);
  startDownload(item, false);
}

void DownloadManagerViewModel::finishFromDialog(const model::DownloadItemPtr& item) {
  ManagerServices::shared().browser().deleteCacheFile(item->fileName());
  item->setStatus(Status::completed);
  // The record's own file size is taken as the downloaded size, with no check against the disk,
  // and the file is then opened.
  item->setDownloadedSize(item->fileSize());
  item->updateProgress(1.0);
  item->setEndTime(platform::Clock::current().now());
  item->stopElapsedTimer();
  model::StatisticsManager::shared().recordDownload(*item);
  saveDownloads();
  openDownloadedFile(*item);
}

void DownloadManagerViewModel::openExistingFromDialog(const model::DownloadItemPtr& item) {
  const QString fn = item->fileName();
  const QString s = platform::Paths::expandTilde(item->savePath());
  const QString home = platform::Paths::home();
  // The same path after a round trip through a file URL. Together with the four places below it,
  // the first path that exists is opened.
  const QString fileUrlPath = QUrl::fromLocalFile(s + "/" + fn).toLocalFile();
  platform::dlog(QStringLiteral("📂 Opening existing file: ") +
                 QUrl::fromLocalFile(s + "/" + fn).toString(QUrl::FullyEncoded));
  platform::dlog(QStringLiteral("📂 Save path: ") + item->savePath());
  platform::dlog(QStringLiteral("📂 File name: ") + fn);
  const QStringList candidates = {fileUrlPath, s + "/" + fn, tempDirectoryPath(*item) + "/" + fn,
                                  home + "/Downloads/" + fn, home + "/Desktop/" + fn};
  for (const QString& path : candidates) {
    platform::dlog(QStringLiteral("🔍 Checking path: ") + path);
    if (QFileInfo::exists(path)) {
      openFileAt(path);
      platform::dlog(QStringLiteral("✅ File opened successfully from: ") + path);
      return;
    }
  }
  platform::dlog(QStringLiteral("❌ File not found in any expected location"));
  platform::dlog(QStringLiteral("❌ Searched paths:"));
  for (const QString& path : candidates) platform::dlog(QStringLiteral("   - ") + path);
  // If no copy is found anywhere, the record is still marked finished and opening is tried once
  // more through openDownloadedFile.
  finishFromDialog(item);
}

void DownloadManagerViewModel::finishDialog(FileAction action) {
  // The completion runs before the dialog state is cleared, so it still sees the dialog open.
  // handleUnifiedDialogCancel clears the state first and then calls it.
  auto completion = std::move(unifiedDialogCompletion);
  if (completion) completion(action);
  showUnifiedDownloadDialog.set(false);
  unifiedDialogInfo.set(std::nullopt);
  unifiedDialogCompletion = nullptr;
}

void DownloadManagerViewModel::handleUnifiedDialogPrimaryAction() {
  if (!unifiedDialogInfo()) return;
  const UnifiedDialogInfo info = *unifiedDialogInfo();
  switch (info.type) {
    // Primary action: a file already on disk is marked finished and opened. An existing unfinished
    // record is restarted. An existing finished record has its file opened.
    case DialogType::fileAlreadyDownloaded:
      finishFromDialog(info.item);
      finishDialog(FileAction::skip);
      return;
    case DialogType::downloadAlreadyExists:
      restartExistingFromDialog(info.item);
      finishDialog(FileAction::useExisting);
      return;
    case DialogType::downloadAlreadyExistsComplete:
      openExistingFromDialog(info.item);
      finishDialog(FileAction::skip);
      return;
  }
}

void DownloadManagerViewModel::handleUnifiedDialogSecondaryAction() {
  if (!unifiedDialogInfo()) return;
  const UnifiedDialogInfo info = *unifiedDialogInfo();
  switch (info.type) {
    // Secondary action: a new name for the file already on disk, or a plain download next to the
    // existing record, or a restart of the existing finished record.
    case DialogType::fileAlreadyDownloaded:
      finishDialog(FileAction::redownloadNewName);
      return;
    case DialogType::downloadAlreadyExists:
      finishDialog(FileAction::download);
      return;
    case DialogType::downloadAlreadyExistsComplete:
      restartExistingFromDialog(info.item);
      finishDialog(FileAction::useExisting);
      return;
  }
}

void DownloadManagerViewModel::handleUnifiedDialogTertiaryAction() {
  if (!unifiedDialogInfo()) return;
  // Only the finished-record dialog has a third button, which downloads anyway.
  if (unifiedDialogInfo()->type == DialogType::downloadAlreadyExistsComplete) finishDialog(FileAction::download);
}

// Cancel answers with cancel, which handleFileAction turns into removing the record while keeping
// the files.
void DownloadManagerViewModel::handleUnifiedDialogCancel() {
  showUnifiedDownloadDialog.set(false);
  unifiedDialogInfo.set(std::nullopt);
  auto completion = std::move(unifiedDialogCompletion);
  unifiedDialogCompletion = nullptr;
  if (completion) completion(FileAction::cancel);
}

}  // namespace manager
