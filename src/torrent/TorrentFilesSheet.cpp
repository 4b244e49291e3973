/*
 * Holds the add-torrent sheet's choices and derives everything it shows from the view model's
 * torrent on show. `appear` reads the refusal, works out the status from the download list or the
 * save folder (`detectTorrentStatus`, `checkTorrentFiles`) and the volume's capacity, and ticks
 * every file of a new torrent. Sizes, health and the main button are worked out again on each
 * call, and selection edits are written back as a whole new file list. An action or a cancel ends
 * in `dismiss`, which clears `showTorrentFiles` once and emits `dismissed`; after that, actions
 * are ignored.
 */
#include "torrent/TorrentFilesSheet.h"

#include "platform/Log.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

namespace torrent {

namespace {

// The sheet's total when nothing else gives one: 1 MiB.
constexpr qint64 kFallbackTotalSize = 1048576;

bool endsWithMarker(const QString& name) {
  // The same two suffixes serve to skip marker files and, placed after an entry's path, to mark
  // that entry as unfinished.
  return name.endsWith(QLatin1String(".aria2")) || name.endsWith(QLatin1String(".Dravolin"));
}

}  // namespace

QString TorrentFilesSheet::TorrentStatus::name() const {
  // `newTorrent` falls out of the switch to "new", the same text that any other value gets.
  switch (kind) {
    case Kind::complete: return QStringLiteral("complete");
    case Kind::incomplete: return QStringLiteral("incomplete");
    case Kind::existingDownload: return QStringLiteral("existingDownload");
    case Kind::newTorrent: break;
  }
  return QStringLiteral("new");
}

TorrentFilesSheet::VolumeQuery TorrentFilesSheet::systemVolumeQuery() {
  return [](const QString& folder) -> std::optional<VolumeCapacity> {
    // A path that is not a directory is not queried at all.
    if (!QFileInfo(folder).isDir()) return std::nullopt;
    const QStorageInfo storage(folder);
    // A total of 0 or less is treated like a volume that does not answer, and a negative available
    // figure is clamped to 0.
    if (!storage.isValid() || !storage.isReady() || storage.bytesTotal() <= 0) return std::nullopt;
    return VolumeCapacity{std::max<qint64>(0, storage.bytesAvailable()), storage.bytesTotal()};
  };
}

TorrentFilesSheet::TorrentFilesSheet(manager::DownloadManagerViewModel& viewModel, VolumeQuery volumeQuery,
                                     QObject* parent)
    : QObject(parent), viewModel_(viewModel), volumeQuery_(std::move(volumeQuery)) {
  // The derived values follow the view model's files and summary.
  connect(&viewModel_, &manager::DownloadManagerViewModel::changed, this, &TorrentFilesSheet::changed);
}

TorrentFilesSheet::~TorrentFilesSheet() = default;

void TorrentFilesSheet::setSavePath(const QString& path) {
  // The status is worked out before the disk figures, and both read the new `savePath_`.
  if (path == savePath_) return;
  savePath_ = path;
  detectTorrentStatus();
  updateDiskSpace();
  emit changed();
}

void TorrentFilesSheet::setStartDownloadingWhenAdded(bool on) {
  if (on == startDownloadingWhenAdded_) return;
  startDownloadingWhenAdded_ = on;
  emit changed();
}

void TorrentFilesSheet::setDontShowDialogAgain(bool on) {
  if (on == dontShowDialogAgain_) return;
  dontShowDialogAgain_ = on;
  emit changed();
}

QString TorrentFilesSheet::torrentPath() const { return viewModel_.pendingTorrentURL(); }

const std::vector<TorrentFilesSheet::TorrentFile>& TorrentFilesSheet::files() const {
  return viewModel_.currentTorrentFiles();
}

bool TorrentFilesSheet::hasSummary() const { return viewModel_.currentTorrentInfo().has_value(); }

TorrentFilesSheet::TorrentInfo TorrentFilesSheet::displayedInfo() const {
  // Until the probe has answered, a summary is built from the path, the listed files and
  // `totalSize`.
  if (const auto& info = viewModel_.currentTorrentInfo()) return *info;
  return standByInfo(torrentPath(), files(), totalSize());
}

TorrentFilesSheet::TorrentInfo TorrentFilesSheet::standByInfo(const QString& torrentPath,
                                                              const std::vector<TorrentFile>& files, qint64 totalSize) {
  TorrentInfo info;
  info.name = QFileInfo(torrentPath).completeBaseName();
  info.totalSize = totalSize;
  info.filesCount = static_cast<qint64>(files.size());
  return info;
}

qint64 TorrentFilesSheet::selectedCount() const {
  qint64 count = 0;
  // Counts the files with `isSelected` set.
  for (const TorrentFile& file : files()) count += file.isSelected ? 1 : 0;
  return count;
}

qint64 TorrentFilesSheet::selectedSize() const {
  // Sums the sizes of the selected files only.
  return manager::DownloadManagerViewModel::torrentFilesSize(files(),
                                                             [](const TorrentFile& file) { return file.isSelected; });
}

qint64 TorrentFilesSheet::totalSize() const {
  // For example, a summary total of 0 with listed files of 300 and 200 bytes gives 500, and with
  // no listed files at all it gives 1,048,576.
  if (const auto& info = viewModel_.currentTorrentInfo(); info && info->totalSize > 0) return info->totalSize;
  const qint64 size = manager::DownloadManagerViewModel::torrentFilesSize(files());
  return size > 0 ? size : kFallbackTotalSize;
}

double TorrentFilesSheet::diskSpacePercentage(std::optional<qint64> available, std::optional<qint64> total) {
  // For example, 50 bytes available of 200 gives 25.0.
  if (!available || !total || *total <= 0) return 0;
  return static_cast<double>(*available) / static_cast<double>(*total) * 100.0;
}

double TorrentFilesSheet::diskSpacePercentage() const {
  return diskSpacePercentage(availableDiskSpace_, totalDiskSpace_);
}

bool TorrentFilesSheet::hasEnoughSpace() const {
  // A capacity that cannot be read is unknown: no test is made on it.
  if (!availableDiskSpace_) return true;
  // The test is strict, so a selection of exactly the available byte count fails it.
  return selectedSize() < *availableDiskSpace_;
}

TorrentFilesSheet::MainButton TorrentFilesSheet::mainButton() const {
  MainButton button = mainButtonFor(torrentStatus_, hasSelectedFiles(), hasEnoughSpace());
  // A refusal read in `appear` disables the button whatever the status, the selection or the
  // space.
  if (refusal_) button.enabled = false;
  return button;
}

TorrentFilesSheet::HealthLevel TorrentFilesSheet::health() const {
  const TorrentInfo info = displayedInfo();
  return healthLevel(info.peersCount, info.seedsCount);
}

TorrentFilesSheet::MainButton TorrentFilesSheet::mainButtonFor(const TorrentStatus& status, bool hasSelectedFiles,
                                                               bool hasEnoughSpace) {
  using Kind = TorrentStatus::Kind;
  using Action = TorrentAction::Kind;
  // `fits` only affects the new and incomplete cases; the complete and existing-download buttons
  // stay enabled.
  const bool fits = hasSelectedFiles && hasEnoughSpace;
  const QString add = QStringLiteral("Add"), resume = QStringLiteral("Resume");
  const QString addSymbol = QStringLiteral("plus.circle.fill"), resumeSymbol = QStringLiteral("play.fill");
  switch (status.kind) {
    case Kind::newTorrent: return {add, addSymbol, {Action::start, nullptr, false}, fits};
    case Kind::incomplete: return {resume, resumeSymbol, {Action::start, nullptr, true}, fits};
    case Kind::complete:
      return {QStringLiteral("Re-download"), QStringLiteral("arrow.clockwise"), {Action::redownload, nullptr, false}, true};
    case Kind::existingDownload: {
      // A status without an item reads as waiting, which leads to Add.
      const auto itemStatus = status.item ? status.item->status() : model::DownloadItem::Status::waiting;
      // Only a download that is running or paused is resumed with its item; any other state adds
      // the torrent again.
      if (itemStatus == model::DownloadItem::Status::downloading || itemStatus == model::DownloadItem::Status::paused) {
        return {resume, resumeSymbol, {Action::resume, status.item, false}, true};
      }
      return {add, addSymbol, {Action::add, nullptr, false}, true};
    }
  }
  // Reached only for a value outside the four kinds; it acts like a new torrent.
  return {add, addSymbol, {Action::start, nullptr, false}, fits};
}

TorrentFilesSheet::HealthLevel TorrentFilesSheet::healthLevel(qint64 peersCount, qint64 seedsCount) {
  // For example, 3 peers and 2 seeds give 5, which is Good; 0 of each is Poor.
  const qint64 h = peersCount + seedsCount;
  if (h >= 20) return {QStringLiteral("Excellent"), HealthColour::green, QStringLiteral("star.fill")};
  if (h >= 5) return {QStringLiteral("Good"), HealthColour::yellow, QStringLiteral("checkmark.circle.fill")};
  if (h >= 1) return {QStringLiteral("Fair"), HealthColour::orange, QStringLiteral("minus.circle.fill")};
  return {QStringLiteral("Poor"), HealthColour::red, QStringLiteral("exclamationmark.triangle.fill")};
}

bool TorrentFilesSheet::setFileSelected(const QUuid& id, bool selected) {
  bool found = false;
  // Works on a copy in which every file with the id is updated, and writes back only when one
  // matched, so a miss causes no change.
  auto list = files();
  for (TorrentFile& file : list) {
    if (file.id == id) {
      found = true;
      file.isSelected = selected;
    }
  }
  if (found) viewModel_.currentTorrentFiles.set(std::move(list));
  return found;
}

bool TorrentFilesSheet::setFileSelectedByIndex(qint64 index, bool selected) {
  for (const TorrentFile& file : files()) {
    // The first file with that index decides.
    if (file.index == index) return setFileSelected(file.id, selected);
  }
  return false;
}

bool TorrentFilesSheet::toggleFile(const QUuid& id) {
  for (const TorrentFile& file : files()) {
    // The file's current tick is inverted through `setFileSelected`.
    if (file.id == id) return setFileSelected(id, !file.isSelected);
  }
  return false;
}

void TorrentFilesSheet::setAllSelected(bool selected) {
  auto list = files();
  // The list is written back even when no tick changes.
  for (TorrentFile& file : list) file.isSelected = selected;
  viewModel_.currentTorrentFiles.set(std::move(list));
}

void TorrentFilesSheet::appear() {
  // The refusal is read first, then the status and disk figures; only a new torrent gets every
  // file ticked, so other statuses keep the listed selection.
  const auto refused = manager::DownloadManagerViewModel::torrentFileRefusal(torrentPath());
  refusal_ = refused ? std::optional<QString>(refused->reason) : std::nullopt;
  detectTorrentStatus();
  updateDiskSpace();
  if (torrentStatus_.kind == TorrentStatus::Kind::newTorrent) setAllSelected(true);
  emit changed();
}

void TorrentFilesSheet::detectTorrentStatus() {
  const QString path = torrentPath();
  for (const model::DownloadItemPtr& item : viewModel_.downloads()) {
    // The URL and the save path are compared as stored strings, so "~/Downloads" does not match
    // the same folder written out in full.
    if (item && item->url() == path && item->savePath() == savePath_) {
      torrentStatus_ = TorrentStatus{TorrentStatus::Kind::existingDownload, 0, 0, 0, item};
      return;
    }
  }
  torrentStatus_ = checkTorrentFiles(path, savePath_);
}

void TorrentFilesSheet::updateDiskSpace() {
  // The tilde is expanded before the query; without a query function both figures become unknown.
  const auto capacity = volumeQuery_ ? volumeQuery_(platform::Paths::expandTilde(savePath_)) : std::optional<VolumeCapacity>();
  if (capacity) {
    availableDiskSpace_ = capacity->available;
    totalDiskSpace_ = capacity->total;
  } else {
    availableDiskSpace_.reset();
    totalDiskSpace_.reset();
  }
}

TorrentFilesSheet::TorrentStatus TorrentFilesSheet::checkTorrentFiles(const QString& torrentPath,
                                                                      const QString& saveFolder) {
  const QString folder = platform::Paths::expandTilde(saveFolder);
  const QString base = QFileInfo(torrentPath).completeBaseName();
  const QDir dir(folder);
  // An unreadable or missing folder gives the default status, `newTorrent`.
  if (!dir.exists() || !QFileInfo(folder).isReadable()) {
    platform::dlog(QStringLiteral("❌ Error checking torrent files: the folder cannot be read: ") + folder);
    return {};
  }
  qint64 total = 0;
  bool unfinished = false, finished = false;
  const QStringList names =
      dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Unsorted);
  for (const QString& name : names) {
    // The torrent file itself often lies in the folder and is no file of the download.
    if (!name.contains(base) || endsWithMarker(name) || name.endsWith(QLatin1String(".torrent"), Qt::CaseInsensitive)) {
      continue;
    }
    const QString path = dir.filePath(name);
    const QFileInfo entry(path);
    if (!entry.exists()) continue;
    // Directories add no size, but they still count as finished or unfinished entries.
    if (entry.isFile()) total += entry.size();
    const bool marked = QFileInfo::exists(path + QStringLiteral(".aria2")) || QFileInfo::exists(path + QStringLiteral(".Dravolin"));
    (marked ? unfinished : finished) = true;
  }
  // One unfinished entry makes the status incomplete, even beside finished ones, and its
  // downloaded and total figures are the same sum.
  if (unfinished) return TorrentStatus{TorrentStatus::Kind::incomplete, 0, total, total, nullptr};
  if (finished) return TorrentStatus{TorrentStatus::Kind::complete, total, 0, 0, nullptr};
  return {};
}

void TorrentFilesSheet::handleAction(const TorrentAction& action) {
  // Once the sheet has been dismissed, no further action reaches the view model.
  if (dismissed_) return;
  const QString path = torrentPath();
  switch (action.kind) {
    case TorrentAction::Kind::resume:
      if (action.item) viewModel_.resumeDownload(action.item);
      break;
    case TorrentAction::Kind::start:
      // `isResume` comes from the button: it is true only for the incomplete status.
      viewModel_.addTorrentDownload(path, savePath_, action.isResume, false, false, startDownloadingWhenAdded_);
      break;
    case TorrentAction::Kind::add:
      viewModel_.addTorrentDownload(path, savePath_, false, false, false, startDownloadingWhenAdded_);
      break;
    case TorrentAction::Kind::redownload:
      // Over complete files: the launch may write over them.
      viewModel_.addTorrentDownload(path, savePath_, false, false, true, startDownloadingWhenAdded_);
      break;
  }
  // Every kind of action dismisses, including a resume that has no item.
  dismiss();
}

bool TorrentFilesSheet::pressMainButton() {
  if (dismissed_) return false;
  const MainButton button = mainButton();
  // A disabled button neither acts nor dismisses the sheet.
  if (!button.enabled) return false;
  handleAction(button.action);
  return true;
}

void TorrentFilesSheet::cancel() { dismiss(); }

void TorrentFilesSheet::dismiss() {
  if (dismissed_) return;
  dismissed_ = true;
  // Writes only while the flag is still on, avoiding an extra change; turning it off fires the
  // view model change that `TorrentFileReader::viewModelChanged` uses to take the next queued
  // file.
  if (viewModel_.showTorrentFiles()) viewModel_.showTorrentFiles.set(false);
  emit dismissed();
}

}  // namespace torrent
