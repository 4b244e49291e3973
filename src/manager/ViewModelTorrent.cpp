// The torrent tool's operations of the view model, carried out by the torrent service.
#include "manager/DownloadManagerViewModel.h"

#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/FileNames.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <limits>

namespace manager {

// Forwards to the torrent service, like the parsing and error-text operations below.
std::optional<QString> DownloadManagerViewModel::findBundledExecutable(const QString& name) {
  return torrentResumeManager().findBundledExecutable(name);
}

// A record that has gone (say, removed while the tool was still printing) ignores the output.
// After the service has parsed the text into the record, the change notice is queued through
// Dispatch::async rather than sent from inside the parse.
void DownloadManagerViewModel::parseHelperOutput(const QString& output, const QUuid& id) {
  const auto item = findDownload(id);
  if (!item) return;
  torrentResumeManager().parseHelperOutput(*item, output);
  platform::Dispatch::async(this, [this] { objectWillChange(); });
}

// A null record is skipped, because the service takes the record by reference.
void DownloadManagerViewModel::parseTorrentStatsLine(const QString& output, const model::DownloadItemPtr& item) {
  if (item) torrentResumeManager().parseTorrentStatsLine(output, *item);
}

void DownloadManagerViewModel::updateAccurateProgress(const model::DownloadItemPtr& item) {
  if (item) torrentResumeManager().updateAccurateProgress(*item);
}

std::optional<qint64> DownloadManagerViewModel::parseSizeString(const QString& text) {
  return torrentResumeManager().parseSizeString(text);
}

std::vector<qint64> DownloadManagerViewModel::extractNumbers(const QString& text) {
  return torrentResumeManager().extractNumbers(text);
}

QString DownloadManagerViewModel::torrentErrorDescription(int status) {
  return torrentResumeManager().torrentErrorDescription(status);
}

QString DownloadManagerViewModel::torrentErrorSuggestion(int status) {
  return torrentResumeManager().torrentErrorSuggestion(status);
}

// Checks run in order and the first failure wins. A missing path or a non-file gives notFound. A
// suffix other than "torrent" (case-insensitive, so "a.TORRENT" passes), a file that cannot be
// opened, or a first byte other than 'd' gives invalid. nullopt means the file may be added.
std::optional<DownloadManagerViewModel::TorrentFileRefusal> DownloadManagerViewModel::torrentFileRefusal(
    const QString& path) {
  // The reasons are translated in the "TorrentSheet" context, so the user sees them in their own
  // language.
  const auto text = [](const char* reason) { return QCoreApplication::translate("TorrentSheet", reason); };
  const QFileInfo info(path);
  if (path.isEmpty() || !info.isFile()) {
    platform::dlog(QStringLiteral("❌ Torrent file not found: ") + path);
    return TorrentFileRefusal{TorrentAddResult::notFound, text("The torrent file is no longer there.")};
  }
  if (info.suffix().toLower() != QLatin1String("torrent")) {
    platform::dlog(QStringLiteral("❌ Invalid torrent file: ") + path);
    return TorrentFileRefusal{TorrentAddResult::invalid, text("Only .torrent files can be added.")};
  }
  // Only the first byte tells a bencoded dictionary; the rest is the tool's to read.
  QFile file(path);
  // A zero-byte file reads 0 bytes rather than 1, so it is refused as not a torrent.
  char first = 0;
  if (!file.open(QIODevice::ReadOnly)) {
    platform::dlog(QStringLiteral("❌ Failed to read torrent file: ") + file.errorString());
    platform::dlog(QStringLiteral("❌ Invalid torrent file: ") + path);
    return TorrentFileRefusal{TorrentAddResult::invalid, text("The torrent file cannot be read.")};
  }
  if (file.read(&first, 1) != 1 || first != 'd') {
    platform::dlog(QStringLiteral("❌ Invalid torrent file: ") + path);
    return TorrentFileRefusal{TorrentAddResult::invalid, text("This file is not a torrent file.")};
  }
  return std::nullopt;
}

// Adds the sizes of the files that `counts` accepts, or of every file when `counts` is empty. The
// sum clamps at the qint64 limits instead of overflowing.
qint64 DownloadManagerViewModel::torrentFilesSize(const std::vector<TorrentFile>& files,
                                                  const std::function<bool(const TorrentFile&)>& counts) {
  constexpr qint64 most = std::numeric_limits<qint64>::max(), least = std::numeric_limits<qint64>::min();
  qint64 sum = 0;
  for (const TorrentFile& file : files) {
    if (counts && !counts(file)) continue;
    // The bound is tested before adding, so the addition itself never overflows. With sum = max -
    // 10 and a size of 20, sum > max - 20 holds, so sum becomes max.
    if (file.size > 0 && sum > most - file.size) {
      sum = most;
    } else if (file.size < 0 && sum < least - file.size) {
      sum = least;
    } else {
      sum += file.size;
    }
  }
  return sum;
}

// A refused file returns its result with a null record. Otherwise a record with the same URL and
// save path is reused, unless one is downloading, in which case it is returned as it is and
// nothing is saved. Failing that, a new record is created and added. The record is then saved,
// optionally marked for re-download, and started.
DownloadManagerViewModel::TorrentAdded DownloadManagerViewModel::addTorrent(const TorrentAddRequest& request) {
  const QString& path = request.torrentPath;
  if (const auto refused = torrentFileRefusal(path)) return {refused->result, nullptr};
  const QFileInfo info(path);
  // The default takes part in the match below too, so an empty save path and an explicit
  // "~/Downloads" match the same record.
  const QString savePath = request.savePath.isEmpty() ? QStringLiteral("~/Downloads") : request.savePath;

  model::DownloadItemPtr item;
  TorrentAddResult result = TorrentAddResult::added;
  // makeUnique skips the search, so it always gives a new record.
  if (!request.makeUnique) {
    for (const model::DownloadItemPtr& existing : downloads()) {
      if (existing && existing->url() == path && existing->savePath() == savePath) {
        item = existing;
        break;
      }
    }
  }
  if (item) {
    if (item->status() == model::DownloadItem::Status::downloading) {
      platform::dlog(QStringLiteral("⚠️ Torrent already downloading: ") + item->fileName());
      return {TorrentAddResult::alreadyDownloading, item};
    }
    result = TorrentAddResult::reused;
    item->setSelectedFileIndices(request.selectedFileIndices);
    // A reused record takes the new file choice and waits to start, or stays paused.
    item->setStatus(request.startDownloading ? model::DownloadItem::Status::waiting : model::DownloadItem::Status::paused);
  } else {
    QString name = platform::FileNames::sanitize(info.completeBaseName());
    // "name" becomes "name_<seconds since epoch>", so two unique adds within the same second get
    // the same name.
    if (request.makeUnique) name = name + QStringLiteral("_") + QString::number(platform::Clock::current().now().toSecsSinceEpoch());
    // The listed sizes are known only for the torrent on show.
    const auto& indices = request.selectedFileIndices;
    // The size is 0 unless this path is the torrent on show. With no index list, every file
    // counts. With one, only files whose index appears in it count.
    const qint64 size =
        pendingTorrentURL() != path ? 0 : torrentFilesSize(currentTorrentFiles(), [&indices](const TorrentFile& f) {
          return !indices || std::find(indices->begin(), indices->end(), f.index) != indices->end();
        });
    item = std::make_shared<model::DownloadItem>(name, path, size, model::DownloadItem::FileType::torrent);
    item->setSavePath(savePath);
    item->setIsTorrent(true);
    item->setPeers(QStringLiteral("Searching..."));
    item->setSeeds(QStringLiteral("Searching..."));
    item->setUploadSpeed(QStringLiteral("0.000 KB"));
    item->setLastPeersUpdate(std::nullopt);
    item->setLastSeedsUpdate(std::nullopt);
    item->setStartTime(platform::Clock::current().now());
    item->setSelectedFileIndices(request.selectedFileIndices);
    // Only paused is set here. A record that is to start keeps the status it was constructed with
    // until startDownload runs.
    if (!request.startDownloading) item->setStatus(model::DownloadItem::Status::paused);
    item->resetElapsedTime();
    platform::dlog(QStringLiteral("🌱 [TORRENT_INIT] Initialized torrent download: ") + item->fileName());
    platform::dlog(QStringLiteral("🌱 [TORRENT_INIT] Initial peers: ") + item->peers() + QStringLiteral(", seeds: ") +
                   item->seeds());
    addDownload(item, 0);
  }
  // The reused or new record is saved before it is marked and started.
  saveDownloads();
  // The mark holds for the record's next launch, also one that the user starts later.
  if (request.redownload) torrentResumeManager().markRedownload(item->id());
  if (request.startDownloading) startDownload(item, false);
  return {result, item};
}

// When every listed file is ticked (or none are listed), selectedFileIndices stays nullopt, which
// means all files. With files 0, 1 and 2 and file 1 unticked, it becomes {0, 2}.
void DownloadManagerViewModel::addTorrentDownload(const QString& torrentPath, const QString& savePath, bool isResume,
                                                  bool makeUnique, bool redownload, bool startDownloading) {
  (void)isResume;  // a resume and a fresh add take the same path
  TorrentAddRequest request{torrentPath, savePath, makeUnique, redownload, startDownloading, std::nullopt};
  const auto& files = currentTorrentFiles();
  if (std::any_of(files.begin(), files.end(), [](const TorrentFile& f) { return !f.isSelected; })) {
    std::vector<qint64> ticked;
    for (const TorrentFile& f : files) {
      if (f.isSelected) ticked.push_back(f.index);
    }
    request.selectedFileIndices = std::move(ticked);
  }
  const TorrentAdded added = addTorrent(request);
  // The sheet's files, pending URL and visibility are cleared only after an add or a reuse. A
  // refusal or an already-running torrent leaves the sheet as it was.
  if (added.result != TorrentAddResult::added && added.result != TorrentAddResult::reused) return;
  currentTorrentFiles.set({});
  pendingTorrentURL.set(QString());
  showTorrentFiles.set(false);
}

}  // namespace manager
