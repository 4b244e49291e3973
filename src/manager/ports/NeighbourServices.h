#pragma once

#include "model/DownloadItem.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <vector>

namespace manager {

class DownloadManagerViewModel;

// ---- Browser integration ------------------------------------------------------------------

// One download that the Downloads-folder bundle monitor found.
struct DownloadInfo {
  QString url;
  QString fileName;
  qint64 fileSize = 0;
  QString identifier;
  QDateTime dateAdded;
  QVariantMap rawDict;
};

class WebSocketServerService {
 public:
  virtual ~WebSocketServerService() = default;
  virtual void start(quint16 port) = 0;
  virtual void stop() = 0;
};

class BrowserIntegrationService {
 public:
  virtual ~BrowserIntegrationService() = default;
  // A server bound to the view model (which it holds weakly); nothing listens until start.
  virtual std::unique_ptr<WebSocketServerService> createWebSocketServer(DownloadManagerViewModel* viewModel) = 0;
  virtual void setExtensionViewModel(DownloadManagerViewModel* viewModel) = 0;
  virtual void startNativeMessagingHost(DownloadManagerViewModel* viewModel) = 0;
  virtual void stopNativeMessagingHost() = 0;
  virtual void startPlistMonitor(std::function<void(const DownloadInfo&)> onNewDownload) = 0;
  virtual void stopPlistMonitor() = 0;
  virtual void setupDownloadsFolderMonitor(DownloadManagerViewModel* viewModel) = 0;
  // Removes the monitor's preserved copy of a browser's bundle for `fileName`, if any.
  virtual void deleteCacheFile(const QString& fileName) = 0;
};

// ---- Torrents -----------------------------------------------------------------------------

class TorrentService {
 public:
  // How long a stopped run's process has to end after its terminate request.
  static constexpr int kRunGraceMs = 200;
  virtual ~TorrentService() = default;
  virtual void setViewModel(DownloadManagerViewModel* viewModel) = 0;
  virtual void addToResumeQueue(const QUuid& id) = 0;
  // Starts the torrent tool for the record (the record's status then follows the tool).
  virtual void startTorrentDownload(const model::DownloadItemPtr& item) = 0;
  // The record's next launch is an explicit re-download: the tool may write over existing files.
  virtual void markRedownload(const QUuid& id) { (void)id; }
  // The process identifier of the record's running tool process, or 0. While there is one, the
  // tool's readout owns the record's speeds, remaining time and sizes.
  virtual qint64 toolProcessId(const QUuid& id) const {
    (void)id;
    return 0;
  }
  // A record's run belongs to this service (one tool process per record): the download manager
  // asks it to end the run and never signals the process itself. Each returns at once; the run's
  // process (`processTask`) ends in the background and `ended` runs once it has been reaped (at
  // once, from the event loop, when there is none). The forms here end the process through the
  // child-process registry: pause kills it at once (its files stay for a resume), stop and remove
  // ask it to terminate and kill it after a short grace.
  virtual void pause(const model::DownloadItemPtr& item, std::function<void()> ended = {});
  virtual void stop(const model::DownloadItemPtr& item, std::function<void()> ended = {});
  virtual void remove(const model::DownloadItemPtr& item, std::function<void()> ended = {});
  // Ends the torrent tool processes this program started (never another program's).
  virtual void stopOrphanProcesses() = 0;
  virtual void forceStopAllToolProcesses() = 0;
  virtual std::optional<QString> findBundledExecutable(const QString& name) = 0;
  // Torrent files to be read and shown one after the other (see the view model's
  // `parseTorrentFiles`), and how many wait behind the one on show.
  virtual void readTorrentFiles(const QStringList& paths) { (void)paths; }
  virtual size_t waitingTorrentFiles() const { return 0; }
  virtual void logBundledHelperStatus() = 0;

  // The tool's console readout and the meaning of its exit statuses; the view model's operations
  // of the same names forward here. Without the torrent service nothing is read.
  virtual void parseHelperOutput(model::DownloadItem& item, const QString& output) {
    (void)item;
    (void)output;
  }
  virtual void parseTorrentStatsLine(const QString& output, model::DownloadItem& item) {
    (void)output;
    (void)item;
  }
  virtual void updateAccurateProgress(model::DownloadItem& item) { (void)item; }
  virtual std::optional<qint64> parseSizeString(const QString& text) {
    (void)text;
    return std::nullopt;
  }
  virtual std::vector<qint64> extractNumbers(const QString& text) {
    (void)text;
    return {};
  }
  virtual QString torrentErrorDescription(int status) {
    (void)status;
    return {};
  }
  virtual QString torrentErrorSuggestion(int status) {
    (void)status;
    return {};
  }
};

// ---- Adding downloads ---------------------------------------------------------------------

class IntakeService {
 public:
  virtual ~IntakeService() = default;
  virtual void handleNewDownloadNotification(DownloadManagerViewModel& viewModel, const QVariantMap& request) = 0;
  virtual void handleYouTubeDownloadNotification(DownloadManagerViewModel& viewModel, const QVariantMap& request) = 0;
  virtual void checkPendingDownloadsFromExtension(DownloadManagerViewModel& viewModel) = 0;
  virtual void handlePlistDownload(DownloadManagerViewModel& viewModel, const QUrl& url, const DownloadInfo& info) = 0;

  // Follows a file host's download page to the real file; completes exactly once on the main
  // thread with the final URL or an error text.
  using ResolveCompletion = std::function<void(std::optional<QUrl> finalUrl, QString error)>;
  virtual void resolveWrapperPage(const QUrl& url, ResolveCompletion completion) = 0;
  // Turns a video page into a direct file link, then starts the record (or fails it).
  virtual void resolveYouTubeDirectURL(DownloadManagerViewModel& viewModel, const model::DownloadItemPtr& item,
                                       const QString& pageUrl, const QString& quality) = 0;
  // A video page's record that waits for the user to choose a quality: only its quality sheet
  // starts it (or removes it), so the start road leaves it alone meanwhile.
  virtual bool awaitsQualityChoice(const model::DownloadItem& item) const {
    (void)item;
    return false;
  }
};

// ---- Menu bar -----------------------------------------------------------------------------

class MenuBarService {
 public:
  virtual ~MenuBarService() = default;
  virtual void setup(DownloadManagerViewModel* viewModel) = 0;
};

}  // namespace manager
