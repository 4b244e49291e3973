// Files dropped on the download list, and torrent files handed to the torrent sheet.
#include "manager/DownloadManagerViewModel.h"

#include "platform/Dispatch.h"
#include "platform/Log.h"

#include <QFileInfo>

#include <algorithm>

namespace manager {

bool DownloadManagerViewModel::handleDrop(const QList<QUrl>& urls) {
  const auto file = std::find_if(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
  if (file == urls.end()) {
    platform::dlog(QStringLiteral("🚫 Drop refused: no file among the dropped items"));
    return false;
  }
  const QString path = file->toLocalFile();
  const QFileInfo info(path);
  if (!info.isFile() || info.suffix().compare(QLatin1String("torrent"), Qt::CaseInsensitive) != 0) {
    // A local path is no address to download from: only torrent files are taken in.
    platform::dlog(QStringLiteral("🚫 Drop refused, not a torrent file: ") + path);
    return false;
  }
  platform::dlog(QStringLiteral("📥 Dropped torrent file: ") + path);
  platform::Dispatch::async(this, [this, path] { parseTorrentFile(path); });
  return true;
}

void DownloadManagerViewModel::parseTorrentFile(const QString& path) {
  platform::dlog(QStringLiteral("📥 Parsing torrent file: ") + path);
  pendingTorrentURL.set(path);
  currentTorrentFiles.set({});
  showTorrentFiles.set(true);
}

}  // namespace manager
