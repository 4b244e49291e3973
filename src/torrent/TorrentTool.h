#pragma once

#include "manager/ports/NeighbourServices.h"
#include "torrent/TorrentFileReader.h"
#include "torrent/TorrentToolLocator.h"

#include <QPointer>

#include <memory>

namespace torrent {

class TorrentRunner;
class TorrentResumeManager;

// The torrent service of the download manager: where the tool is, its runs (one per record), its
// console readout, the meaning of its exit statuses and the restart after a lost connection.
// Without runs (`runs` false: the screenshot tool, benchmarks) no tool process is ever started and
// a torrent start fails with "Torrent downloads are not available".
class TorrentTool : public manager::TorrentService {
 public:
  explicit TorrentTool(ToolSearch search = ToolSearch::current(), bool runs = true);
  ~TorrentTool() override;

  void setViewModel(manager::DownloadManagerViewModel* viewModel) override;
  void addToResumeQueue(const QUuid& id) override;
  void startTorrentDownload(const model::DownloadItemPtr& item) override;
  void markRedownload(const QUuid& id) override;
  void pause(const model::DownloadItemPtr& item, std::function<void()> ended = {}) override;
  void stop(const model::DownloadItemPtr& item, std::function<void()> ended = {}) override;
  void remove(const model::DownloadItemPtr& item, std::function<void()> ended = {}) override;
  qint64 toolProcessId(const QUuid& id) const override;
  void stopOrphanProcesses() override;
  void forceStopAllToolProcesses() override;
  std::optional<QString> findBundledExecutable(const QString& name) override;
  void logBundledHelperStatus() override;
  void readTorrentFiles(const QStringList& paths) override;
  size_t waitingTorrentFiles() const override;

  void parseHelperOutput(model::DownloadItem& item, const QString& output) override;
  void parseTorrentStatsLine(const QString& output, model::DownloadItem& item) override;
  void updateAccurateProgress(model::DownloadItem& item) override;
  std::optional<qint64> parseSizeString(const QString& text) override;
  std::vector<qint64> extractNumbers(const QString& text) override;
  QString torrentErrorDescription(int status) override;
  QString torrentErrorSuggestion(int status) override;

  const ToolSearch& search() const { return search_; }
  // Nothing when runs are off.
  TorrentRunner* runner() const { return runner_.get(); }
  TorrentResumeManager* resumeManager() const { return resumeManager_.get(); }
  TorrentFileReader* reader() const { return reader_.data(); }

 private:
  ToolSearch search_;
  std::unique_ptr<TorrentRunner> runner_;
  std::unique_ptr<TorrentResumeManager> resumeManager_;
  QPointer<TorrentFileReader> reader_;  // while there is a view model
  QPointer<manager::DownloadManagerViewModel> viewModel_;
};

}  // namespace torrent
