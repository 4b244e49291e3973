#include "torrent/TorrentTool.h"

#include "manager/DownloadManagerViewModel.h"
#include "manager/ManagerServices.h"
#include "platform/Log.h"
#include "torrent/TorrentErrorOutput.h"
#include "torrent/TorrentReadout.h"

namespace torrent {

TorrentTool::TorrentTool(ToolSearch search) : search_(std::move(search)) {}

void TorrentTool::setViewModel(manager::DownloadManagerViewModel* viewModel) { viewModel_ = viewModel; }

void TorrentTool::addToResumeQueue(const QUuid&) {}

void TorrentTool::startTorrentDownload(const model::DownloadItemPtr& item) {
  manager::failUnserved(item, QStringLiteral("Torrent downloads are not available"));
}

void TorrentTool::stopOrphanProcesses() {}

void TorrentTool::forceStopAllToolProcesses() {}

std::optional<QString> TorrentTool::findBundledExecutable(const QString& name) {
  return torrent::findBundledExecutable(name, search_);
}

void TorrentTool::logBundledHelperStatus() {
  if (auto path = torrent::findBundledExecutable(QStringLiteral("Dravolin"), search_)) {
    platform::dlog(QStringLiteral("✅ Bundled Dravolin found at: ") + *path);
  } else {
    platform::dlog(QStringLiteral("❌ Bundled Dravolin not found"));
  }
}

void TorrentTool::parseHelperOutput(model::DownloadItem& item, const QString& output) {
  torrent::parseHelperOutput(item, output);
}

void TorrentTool::parseTorrentStatsLine(const QString& output, model::DownloadItem& item) {
  torrent::parseTorrentStatsLine(output, item);
}

void TorrentTool::updateAccurateProgress(model::DownloadItem& item) { torrent::updateAccurateProgress(item); }

std::optional<qint64> TorrentTool::parseSizeString(const QString& text) { return torrent::parseSizeString(text); }

std::vector<qint64> TorrentTool::extractNumbers(const QString& text) { return torrent::extractNumbers(text); }

QString TorrentTool::torrentErrorDescription(int status) { return torrent::torrentErrorDescription(status); }

QString TorrentTool::torrentErrorSuggestion(int status) { return torrent::torrentErrorSuggestion(status); }

}  // namespace torrent
