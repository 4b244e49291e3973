#pragma once

#include "model/DownloadPriority.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

namespace platform {
class Timer;
}

namespace model {

class DownloadItemCoding;
class DownloadItem;

// Follows many records through one object: every record given it with `DownloadItem::setWatch`
// reports its changes here as well, so that a list of thousands of records needs no connection
// (and no connection memory) per record.
class RecordWatch : public QObject {
  Q_OBJECT
 public:
  // Goes up whenever a record's status or file type takes a new value: what is counted by them
  // (a list's categories, its summary) stays valid while it stays the same.
  quint64 countsRevision() const { return countsRevision_; }

 signals:
  // With the record's `changed()`.
  void recordChanged(model::DownloadItem* item);
  // With its `statusChanged()`, before the record's own signal.
  void recordStatusChanged(model::DownloadItem* item);

 private:
  friend class DownloadItem;
  quint64 countsRevision_ = 0;
};

// The record of one download, shared by every part of the program that shows or drives it (one
// object per download, never copied). Lives on the main thread.
//
// Every published field has a getter, a setter and a notify signal of its own. Each assignment
// notifies, also when the value does not change: first `changed()` (the record as a whole, for
// views that redraw everything), then the field's own signal (for views that follow one field).
class DownloadItem : public QObject {
  Q_OBJECT
 public:
  enum class Status { waiting, downloading, paused, completed, failed, stopped, cancelled };
  enum class FileType { video, audio, document, executable, compressed, image, torrent, other };
  using HeaderMap = QMap<QString, QString>;

  // A new download: fresh id, status waiting, every other field at its initial value.
  DownloadItem(QString fileName, QString url, qint64 fileSize, FileType fileType, QObject* parent = nullptr);
  ~DownloadItem() override;

  // Stored texts of the enumerations, and the exact reverse (nullopt for any other text).
  static QString statusText(Status status);
  static std::optional<Status> statusFromText(const QString& text);
  static QString fileTypeText(FileType type);
  static std::optional<FileType> fileTypeFromText(const QString& text);
  static const QList<FileType>& allFileTypes();
  // Card and icon colour of a file type (sRGB, opaque); other is the standard gray.
  static QColor fileTypeColor(FileType type);

  const QUuid& id() const { return id_; }
  // How many times a field has taken a new value (an assignment of the same value does not count).
  quint64 revision() const { return revision_; }

  const QString& fileName() const { return fileName_; }
  void setFileName(QString value);
  const QString& url() const { return url_; }
  void setUrl(QString value);
  // The record's headers (user agent, referer, cookie) belong to its URL. Moves the record to `url`
  // and clears each of them that may not go there (another host, or plain http after https).
  void moveTo(QString url);
  qint64 fileSize() const { return fileSize_; }
  void setFileSize(qint64 value);
  qint64 downloadedSize() const { return downloadedSize_; }
  void setDownloadedSize(qint64 value);
  double progress() const { return progress_; }
  void setProgress(double value);
  Status status() const { return status_; }
  void setStatus(Status value);
  FileType fileType() const { return fileType_; }
  void setFileType(FileType value);
  const QString& downloadSpeed() const { return downloadSpeed_; }
  void setDownloadSpeed(QString value);
  double instantSpeed() const { return instantSpeed_; }
  void setInstantSpeed(double value);
  const QString& remainingTime() const { return remainingTime_; }
  void setRemainingTime(QString value);
  const QString& savePath() const { return savePath_; }
  void setSavePath(QString value);
  qint64 chunks() const { return chunks_; }
  void setChunks(qint64 value);
  const std::optional<QString>& cookiesPath() const { return cookiesPath_; }
  void setCookiesPath(std::optional<QString> value);
  bool isYouTubeVideo() const { return isYouTubeVideo_; }
  void setIsYouTubeVideo(bool value);
  const QString& videoQuality() const { return videoQuality_; }
  void setVideoQuality(QString value);
  const QString& videoFormat() const { return videoFormat_; }
  void setVideoFormat(QString value);
  const QString& actualVideoTitle() const { return actualVideoTitle_; }
  void setActualVideoTitle(QString value);
  const QString& actualFileSize() const { return actualFileSize_; }
  void setActualFileSize(QString value);
  bool isTorrent() const { return isTorrent_; }
  void setIsTorrent(bool value);
  const QString& peers() const { return peers_; }
  void setPeers(QString value);
  const QString& seeds() const { return seeds_; }
  void setSeeds(QString value);
  const QString& uploadSpeed() const { return uploadSpeed_; }
  void setUploadSpeed(QString value);
  bool wasManuallyPaused() const { return wasManuallyPaused_; }
  void setWasManuallyPaused(bool value);
  bool audioOnly() const { return audioOnly_; }
  void setAudioOnly(bool value);
  double maxSpeed() const { return maxSpeed_; }
  void setMaxSpeed(double value);
  double lastProgressBeforeDisconnect() const { return lastProgressBeforeDisconnect_; }
  void setLastProgressBeforeDisconnect(double value);
  double lastSpeedBeforeDisconnect() const { return lastSpeedBeforeDisconnect_; }
  void setLastSpeedBeforeDisconnect(double value);
  const std::optional<QDateTime>& disconnectTime() const { return disconnectTime_; }
  void setDisconnectTime(std::optional<QDateTime> value);
  const std::optional<QDateTime>& lastPeersUpdate() const { return lastPeersUpdate_; }
  void setLastPeersUpdate(std::optional<QDateTime> value);
  const std::optional<QDateTime>& lastSeedsUpdate() const { return lastSeedsUpdate_; }
  void setLastSeedsUpdate(std::optional<QDateTime> value);
  bool isResuming() const { return isResuming_; }
  void setIsResuming(bool value);
  const std::optional<HeaderMap>& customHeaders() const { return customHeaders_; }
  void setCustomHeaders(std::optional<HeaderMap> value);
  bool isStreamingVideo() const { return isStreamingVideo_; }
  void setIsStreamingVideo(bool value);
  const QString& pageTitle() const { return pageTitle_; }
  void setPageTitle(QString value);
  const QString& videoType() const { return videoType_; }
  void setVideoType(QString value);
  const QString& userAgent() const { return userAgent_; }
  void setUserAgent(QString value);
  const QString& referer() const { return referer_; }
  void setReferer(QString value);
  const QString& cookie() const { return cookie_; }
  void setCookie(QString value);
  const QString& resumeState() const { return resumeState_; }
  void setResumeState(QString value);
  qint64 speedUpdateCounter() const { return speedUpdateCounter_; }
  void setSpeedUpdateCounter(qint64 value);
  double lastDisplaySpeed() const { return lastDisplaySpeed_; }
  void setLastDisplaySpeed(double value);
  const QDateTime& lastUpdateTime() const { return lastUpdateTime_; }
  void setLastUpdateTime(QDateTime value);
  DownloadPriority priority() const { return priority_; }
  void setPriority(DownloadPriority value);
  qint64 retryCount() const { return retryCount_; }
  void setRetryCount(qint64 value);
  const std::optional<QString>& errorMessage() const { return errorMessage_; }
  void setErrorMessage(std::optional<QString> value);
  const std::optional<QDateTime>& startTime() const { return startTime_; }
  void setStartTime(std::optional<QDateTime> value);
  const std::optional<QDateTime>& endTime() const { return endTime_; }
  void setEndTime(std::optional<QDateTime> value);
  qint64 currentSpeed() const { return currentSpeed_; }
  void setCurrentSpeed(qint64 value);
  double elapsedTime() const { return elapsedTime_; }
  void setElapsedTime(double value);
  const QDateTime& lastElapsedUpdate() const { return lastElapsedUpdate_; }
  void setLastElapsedUpdate(QDateTime value);
  bool isElapsedTimerRunning() const { return isElapsedTimerRunning_; }
  void setIsElapsedTimerRunning(bool value);
  bool hasLoggedResumeMessage() const { return hasLoggedResumeMessage_; }
  void setHasLoggedResumeMessage(bool value);
  // A torrent's files to fetch, by the tool's 1-based file numbers; none: every file.
  const std::optional<std::vector<qint64>>& selectedFileIndices() const { return selectedFileIndices_; }
  void setSelectedFileIndices(std::optional<std::vector<qint64>> value);

  // Plain fields: no notification.
  QPointer<QProcess> processTask;  // the torrent tool's process that runs this download, if any
  QDateTime lastSpeedUpdate;
  std::vector<double> speedHistory;  // recent speed samples of the live statistics
  QDateTime lastSpeedUpdateTime;
  platform::Timer* elapsedTimer() const { return elapsedTimer_.get(); }

  // Tells observers that the record changed as a whole (emits `changed()`).
  void announceChange();

  // The watch this record reports to besides its own signals (none at first).
  void setWatch(const std::shared_ptr<RecordWatch>& watch);
  RecordWatch* watch() const { return watch_.get(); }

  // Elapsed time and progress. `startElapsedTimer`, `resetElapsedTime` and `updateProgress` do
  // their work later on the main queue, in call order, and nothing once the record is gone.
  void startElapsedTimer();
  void stopElapsedTimer();
  void updateElapsedTime();
  QString formattedElapsedTime() const;
  void resetElapsedTime();
  void updateProgress(double value);
  QString estimatedTimeRemaining() const;

  // "MM:SS" below an hour ("00:SS" below a minute), "HH:MM:SS" from an hour on. Negative or
  // non-finite seconds show as 0.
  static QString formatDuration(double seconds);

 signals:
  void changed();
  void fileNameChanged();
  void urlChanged();
  void fileSizeChanged();
  void downloadedSizeChanged();
  void progressChanged();
  void statusChanged();
  void fileTypeChanged();
  void downloadSpeedChanged();
  void instantSpeedChanged();
  void remainingTimeChanged();
  void savePathChanged();
  void chunksChanged();
  void cookiesPathChanged();
  void isYouTubeVideoChanged();
  void videoQualityChanged();
  void videoFormatChanged();
  void actualVideoTitleChanged();
  void actualFileSizeChanged();
  void isTorrentChanged();
  void peersChanged();
  void seedsChanged();
  void uploadSpeedChanged();
  void wasManuallyPausedChanged();
  void audioOnlyChanged();
  void maxSpeedChanged();
  void lastProgressBeforeDisconnectChanged();
  void lastSpeedBeforeDisconnectChanged();
  void disconnectTimeChanged();
  void lastPeersUpdateChanged();
  void lastSeedsUpdateChanged();
  void isResumingChanged();
  void customHeadersChanged();
  void isStreamingVideoChanged();
  void pageTitleChanged();
  void videoTypeChanged();
  void userAgentChanged();
  void refererChanged();
  void cookieChanged();
  void resumeStateChanged();
  void speedUpdateCounterChanged();
  void lastDisplaySpeedChanged();
  void lastUpdateTimeChanged();
  void priorityChanged();
  void retryCountChanged();
  void errorMessageChanged();
  void startTimeChanged();
  void endTimeChanged();
  void currentSpeedChanged();
  void elapsedTimeChanged();
  void lastElapsedUpdateChanged();
  void isElapsedTimerRunningChanged();
  void hasLoggedResumeMessageChanged();
  void selectedFileIndicesChanged();

 private:
  friend class DownloadItemCoding;
  // A record read from storage: the given id, every field at its initial value.
  explicit DownloadItem(const QUuid& id);
  void moveToMainThread();
  void retireElapsedTimer();
  void announceProgress();
  // Whether the field is one that a list is counted by (its status, its file type).
  enum class Counted { no, yes };
  template <typename T>
  void assign(T& field, T value, void (DownloadItem::*signal)(), Counted counted = Counted::no) {
    if (!(field == value)) {
      ++revision_;
      if (counted == Counted::yes && watch_) ++watch_->countsRevision_;
    }
    field = std::move(value);
    emitChanged();
    if (signal == &DownloadItem::statusChanged && watch_) emit watch_->recordStatusChanged(this);
    emit(this->*signal)();
  }
  void emitChanged();

  std::shared_ptr<RecordWatch> watch_;

  const QUuid id_;
  quint64 revision_ = 0;
  QString fileName_;
  QString url_;
  qint64 fileSize_;
  qint64 downloadedSize_ = 0;
  double progress_ = 0;
  Status status_ = Status::waiting;
  FileType fileType_;
  QString downloadSpeed_ = QStringLiteral("0.000 KB");
  double instantSpeed_ = 0;
  QString remainingTime_ = QStringLiteral("--:--");
  QString savePath_ = QStringLiteral("~/Downloads");
  qint64 chunks_ = 16;
  std::optional<QString> cookiesPath_;
  bool isYouTubeVideo_ = false;
  QString videoQuality_;
  QString videoFormat_;
  QString actualVideoTitle_;
  QString actualFileSize_;
  bool isTorrent_ = false;
  QString peers_;
  QString seeds_;
  QString uploadSpeed_ = QStringLiteral("0.000 KB");
  bool wasManuallyPaused_ = false;
  bool audioOnly_ = false;
  double maxSpeed_ = 0;
  double lastProgressBeforeDisconnect_ = 0;
  double lastSpeedBeforeDisconnect_ = 0;
  std::optional<QDateTime> disconnectTime_;
  std::optional<QDateTime> lastPeersUpdate_;
  std::optional<QDateTime> lastSeedsUpdate_;
  bool isResuming_ = false;
  std::optional<HeaderMap> customHeaders_;
  bool isStreamingVideo_ = false;
  QString pageTitle_;
  QString videoType_ = QStringLiteral("unknown");
  QString userAgent_;
  QString referer_;
  QString cookie_;
  QString resumeState_ = QStringLiteral("notResuming");
  qint64 speedUpdateCounter_ = 0;
  double lastDisplaySpeed_ = 0;
  QDateTime lastUpdateTime_;
  DownloadPriority priority_ = DownloadPriority::normal;
  qint64 retryCount_ = 0;
  std::optional<QString> errorMessage_;
  std::optional<QDateTime> startTime_;
  std::optional<QDateTime> endTime_;
  qint64 currentSpeed_ = 0;
  double elapsedTime_ = 0;
  QDateTime lastElapsedUpdate_;
  bool isElapsedTimerRunning_ = false;
  bool hasLoggedResumeMessage_ = false;
  std::optional<std::vector<qint64>> selectedFileIndices_;
  std::unique_ptr<platform::Timer> elapsedTimer_;
};

using DownloadItemPtr = std::shared_ptr<DownloadItem>;
using DownloadList = std::vector<DownloadItemPtr>;

}  // namespace model
