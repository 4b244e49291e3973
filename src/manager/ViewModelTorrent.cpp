// The torrent tool's operations of the view model, carried out by the torrent service.
#include "manager/DownloadManagerViewModel.h"

#include "platform/Dispatch.h"

namespace manager {

std::optional<QString> DownloadManagerViewModel::findBundledExecutable(const QString& name) {
  return torrentResumeManager().findBundledExecutable(name);
}

void DownloadManagerViewModel::parseHelperOutput(const QString& output, const QUuid& id) {
  const auto item = findDownload(id);
  if (!item) return;
  torrentResumeManager().parseHelperOutput(*item, output);
  platform::Dispatch::async(this, [this] { objectWillChange(); });
}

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

}  // namespace manager
