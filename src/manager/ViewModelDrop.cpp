// Files dropped on the download list, and torrent files handed to the torrent sheet.
#include "manager/DownloadManagerViewModel.h"

#include "platform/Dispatch.h"
#include "platform/Log.h"

#include <QFileInfo>

#include <algorithm>

namespace manager {

bool DownloadManagerViewModel::handleDrop(const QList<QUrl>& urls) {
  if (std::none_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); })) {
    platform::dlog(QStringLiteral("🚫 Drop refused: no file among the dropped items"));
    return false;
  }
  QStringList torrents;
  for (const QUrl& url : urls) {
    if (!url.isLocalFile()) continue;
    const QString path = url.toLocalFile();
    const QFileInfo info(path);
    if (!info.isFile() || info.suffix().compare(QLatin1String("torrent"), Qt::CaseInsensitive) != 0) {
      // A local path is no address to download from: only torrent files are taken in.
      platform::dlog(QStringLiteral("🚫 Drop refused, not a torrent file: ") + path);
      continue;
    }
    platform::dlog(QStringLiteral("📥 Dropped torrent file: ") + path);
    torrents << path;
  }
  if (torrents.isEmpty()) return false;
  platform::Dispatch::async(this, [this, torrents] { parseTorrentFiles(torrents); });
  return true;
}

void DownloadManagerViewModel::parseTorrentFile(const QString& path) { parseTorrentFiles({path}); }

void DownloadManagerViewModel::parseTorrentFiles(const QStringList& paths) {
  if (!paths.isEmpty()) torrentResumeManager().readTorrentFiles(paths);
}

size_t DownloadManagerViewModel::waitingTorrentFiles() const { return torrentResumeManager().waitingTorrentFiles(); }

}  // namespace manager
