#pragma once

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <vector>

namespace manager {
class DownloadManagerViewModel;
}

namespace torrent {

class TorrentRunner;

// Keeps torrent downloads going across a loss of connectivity. On a loss it notes the state of
// every running torrent and queues it; 1 s after the connection is back it relaunches each queued
// torrent that is still downloading, through the ordinary launch (one run per record: a run that
// is still alive is ended first). Pause and resume queue their records too. Main thread.
class TorrentResumeManager : public QObject {
  Q_OBJECT
 public:
  static constexpr int kQueueLimit = 20;
  static constexpr double kReconnectDelaySeconds = 1.0;

  explicit TorrentResumeManager(TorrentRunner& runner, QObject* parent = nullptr);

  // The view model whose downloads it keeps going; from then on it follows the loss and the return
  // of connectivity (`model::kInternetDisconnected`, `model::kInternetReconnected`) on the default
  // notification centre, for the view model's life.
  void setViewModel(manager::DownloadManagerViewModel* viewModel);

  void handleInternetDisconnected();
  void handleInternetReconnected();
  // Appends the identifier unless it is queued already; a full queue loses its oldest entry
  // instead, and the new one is not added by that call.
  void addToResumeQueue(const QUuid& id);
  void processResumeQueue();

  const std::vector<QUuid>& resumeQueue() const { return resumeQueue_; }
  bool isProcessingResume() const { return isProcessingResume_; }

 private:
  void attemptResume(const QUuid& id);

  TorrentRunner& runner_;
  QPointer<manager::DownloadManagerViewModel> viewModel_;
  std::vector<QUuid> resumeQueue_;
  bool isProcessingResume_ = false;
};

}  // namespace torrent
