#pragma once

#include "manager/ports/NeighbourServices.h"
#include "torrent/TorrentToolLocator.h"

#include <QPointer>

namespace torrent {

// The torrent service of the download manager, as far as the torrent tool itself goes: where the
// tool is, its console readout and the meaning of its exit statuses. Runs of the tool are not
// made here yet: a torrent start fails with "Torrent downloads are not available".
class TorrentTool : public manager::TorrentService {
 public:
  explicit TorrentTool(ToolSearch search = ToolSearch::current());

  void setViewModel(manager::DownloadManagerViewModel* viewModel) override;
  void addToResumeQueue(const QUuid& id) override;
  void startTorrentDownload(const model::DownloadItemPtr& item) override;
  void stopOrphanProcesses() override;
  void forceStopAllToolProcesses() override;
  std::optional<QString> findBundledExecutable(const QString& name) override;
  void logBundledHelperStatus() override;

  void parseHelperOutput(model::DownloadItem& item, const QString& output) override;
  void parseTorrentStatsLine(const QString& output, model::DownloadItem& item) override;
  void updateAccurateProgress(model::DownloadItem& item) override;
  std::optional<qint64> parseSizeString(const QString& text) override;
  std::vector<qint64> extractNumbers(const QString& text) override;
  QString torrentErrorDescription(int status) override;
  QString torrentErrorSuggestion(int status) override;

  const ToolSearch& search() const { return search_; }

 private:
  ToolSearch search_;
  QPointer<manager::DownloadManagerViewModel> viewModel_;
};

}  // namespace torrent
