/*
 * Implements the download record. Every setter goes through `assign`, which counts a real change
 * in the revision, notifies the whole record and any watch, then emits the field's own signal. The
 * enumerations are converted to and from fixed English texts for storage. Elapsed time comes from
 * a one-second timer that adds wall-clock time while the status is downloading. Starting that
 * timer, resetting the time and updating progress are queued on the main queue, so they run in
 * call order after the current work. Progress reports during a resume only move the progress
 * forward.
 */
#include "model/DownloadItem.h"

#include "model/NotificationNames.h"
#include "model/URLParts.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/HeaderScope.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QThread>
#include <QVariantMap>

#include <algorithm>
#include <cmath>
#include <limits>

namespace model {
namespace {

// Every timestamp here comes from the platform clock that the elapsed timer is also built on, so
// times and ticks come from one source.
QDateTime now() { return platform::Clock::current().now(); }

// Whole per cent of a fraction, for log lines.
int wholePercent(double fraction) {
  // The fraction is multiplied by 100 and truncated toward zero: 0.456 gives 45.
  const double p = fraction * 100.0;
  // NaN or infinity would make the int cast undefined, so it logs as 0.
  if (!std::isfinite(p)) return 0;
  // The clamp keeps the cast in range for huge values.
  return static_cast<int>(std::clamp(p, -1.0e9, 1.0e9));
}

}  // namespace

// All four timestamps start at one instant, so the first elapsed tick or speed sample measures
// from creation.
DownloadItem::DownloadItem(QString fileName, QString url, qint64 fileSize, FileType fileType, QObject* parent)
    : QObject(parent), id_(QUuid::createUuid()) {
  fileName_ = std::move(fileName);
  url_ = std::move(url);
  fileSize_ = fileSize;
  fileType_ = fileType;
  const QDateTime t = now();
  lastUpdateTime_ = t;
  lastElapsedUpdate_ = t;
  lastSpeedUpdate = t;
  lastSpeedUpdateTime = t;
  // Only a parentless record is moved, because Qt refuses to move an object that has a parent.
  if (!parent) moveToMainThread();
}

// The file type starts as other until the stored text is read.
DownloadItem::DownloadItem(const QUuid& id) : QObject(nullptr), id_(id), fileType_(FileType::other) {
  const QDateTime t = now();
  lastUpdateTime_ = t;
  lastElapsedUpdate_ = t;
  lastSpeedUpdate = t;
  lastSpeedUpdateTime = t;
  moveToMainThread();
}

DownloadItem::~DownloadItem() = default;

void DownloadItem::moveToMainThread() {
  // Records read by a background task still belong to the main thread, like every other record.
  QCoreApplication* app = QCoreApplication::instance();
  // Without an application object there is no main thread to move to, so the record stays on the
  // thread that created it.
  if (app && thread() != app->thread()) moveToThread(app->thread());
}

// The fallback after the switch covers a value outside the enumeration.
QString DownloadItem::statusText(Status status) {
  switch (status) {
    case Status::waiting: return QStringLiteral("Waiting");
    case Status::downloading: return QStringLiteral("Downloading");
    case Status::paused: return QStringLiteral("Paused");
    case Status::completed: return QStringLiteral("Completed");
    case Status::failed: return QStringLiteral("Failed");
    case Status::stopped: return QStringLiteral("Stopped");
    case Status::cancelled: return QStringLiteral("Cancelled");
  }
  return QStringLiteral("Waiting");
}

// Each status's stored text is compared with `text`: "Paused" gives paused, while "paused" or "
// Paused" give nullopt.
std::optional<DownloadItem::Status> DownloadItem::statusFromText(const QString& text) {
  static const Status all[] = {Status::waiting, Status::downloading, Status::paused,   Status::completed,
                               Status::failed,  Status::stopped,     Status::cancelled};
  for (Status s : all) {
    if (statusText(s) == text) return s;
  }
  return std::nullopt;
}

QString DownloadItem::fileTypeText(FileType type) {
  switch (type) {
    case FileType::video: return QStringLiteral("Video");
    case FileType::audio: return QStringLiteral("Audio");
    case FileType::document: return QStringLiteral("Document");
    case FileType::executable: return QStringLiteral("Executable");
    case FileType::compressed: return QStringLiteral("Compressed");
    case FileType::image: return QStringLiteral("Image");
    case FileType::torrent: return QStringLiteral("Torrent");
    case FileType::other: return QStringLiteral("Other");
  }
  return QStringLiteral("Other");
}

// The search follows the order of `allFileTypes`: "Audio" gives audio, and any other spelling
// gives nullopt.
std::optional<DownloadItem::FileType> DownloadItem::fileTypeFromText(const QString& text) {
  for (FileType t : allFileTypes()) {
    if (fileTypeText(t) == text) return t;
  }
  return std::nullopt;
}

const QList<DownloadItem::FileType>& DownloadItem::allFileTypes() {
  static const QList<FileType> all{FileType::video,      FileType::audio, FileType::document, FileType::executable,
                                   FileType::compressed, FileType::image, FileType::torrent,  FileType::other};
  return all;
}

// Each colour is built from float components in 0 to 1.
QColor DownloadItem::fileTypeColor(FileType type) {
  switch (type) {
    case FileType::video: return QColor::fromRgbF(1.0f, 0.2f, 0.3f);
    case FileType::audio: return QColor::fromRgbF(1.0f, 0.4f, 0.6f);
    case FileType::document: return QColor::fromRgbF(0.2f, 0.6f, 1.0f);
    case FileType::executable: return QColor::fromRgbF(0.3f, 0.8f, 0.4f);
    case FileType::compressed: return QColor::fromRgbF(1.0f, 0.7f, 0.2f);
    case FileType::image: return QColor::fromRgbF(0.8f, 0.4f, 1.0f);
    case FileType::torrent: return QColor::fromRgbF(0.2f, 0.8f, 0.5f);
    // Other falls through to Qt's gray, as does a value outside the enumeration.
    case FileType::other: break;
  }
  return QColor(Qt::gray);
}

// ---------------------------------------------------------------- published fields

void DownloadItem::setFileName(QString value) { assign(fileName_, std::move(value), &DownloadItem::fileNameChanged); }
void DownloadItem::setUrl(QString value) { assign(url_, std::move(value), &DownloadItem::urlChanged); }

// The old and new URLs are parsed strictly. When `headersMayGo` refuses, all three headers are
// cleared together. The log line appears only if at least one was set, and it names the new host.
void DownloadItem::moveTo(QString url) {
  if (!platform::headersMayGo(QUrl(url_, QUrl::StrictMode), QUrl(url, QUrl::StrictMode))) {
    if (!userAgent_.isEmpty() || !referer_.isEmpty() || !cookie_.isEmpty()) {
      platform::dlog(QStringLiteral("🛡️ Request headers left behind: they belong to another host than ") +
                     QUrl(url, QUrl::StrictMode).host());
    }
    setUserAgent(QString());
    setReferer(QString());
    setCookie(QString());
  }
  // The URL is set after the headers are cleared, so observers of the URL change already see the
  // cleared headers.
  setUrl(std::move(url));
}
void DownloadItem::setFileSize(qint64 value) { assign(fileSize_, value, &DownloadItem::fileSizeChanged); }
void DownloadItem::setDownloadedSize(qint64 value) {
  assign(downloadedSize_, value, &DownloadItem::downloadedSizeChanged);
}
void DownloadItem::setProgress(double value) { assign(progress_, value, &DownloadItem::progressChanged); }
// Status and file type pass `Counted::yes`, so a real change also raises the watch's counts
// revision, and setting the status also emits the watch's `recordStatusChanged`.
void DownloadItem::setStatus(Status value) { assign(status_, value, &DownloadItem::statusChanged, Counted::yes); }
void DownloadItem::setFileType(FileType value) {
  assign(fileType_, value, &DownloadItem::fileTypeChanged, Counted::yes);
}
void DownloadItem::setDownloadSpeed(QString value) {
  assign(downloadSpeed_, std::move(value), &DownloadItem::downloadSpeedChanged);
}
void DownloadItem::setInstantSpeed(double value) { assign(instantSpeed_, value, &DownloadItem::instantSpeedChanged); }
void DownloadItem::setRemainingTime(QString value) {
  assign(remainingTime_, std::move(value), &DownloadItem::remainingTimeChanged);
}
void DownloadItem::setSavePath(QString value) { assign(savePath_, std::move(value), &DownloadItem::savePathChanged); }
void DownloadItem::setChunks(qint64 value) { assign(chunks_, value, &DownloadItem::chunksChanged); }
void DownloadItem::setCookiesPath(std::optional<QString> value) {
  assign(cookiesPath_, std::move(value), &DownloadItem::cookiesPathChanged);
}
void DownloadItem::setIsYouTubeVideo(bool value) {
  assign(isYouTubeVideo_, value, &DownloadItem::isYouTubeVideoChanged);
}
void DownloadItem::setVideoQuality(QString value) {
  assign(videoQuality_, std::move(value), &DownloadItem::videoQualityChanged);
}
void DownloadItem::setVideoFormat(QString value) {
  assign(videoFormat_, std::move(value), &DownloadItem::videoFormatChanged);
}
void DownloadItem::setActualVideoTitle(QString value) {
  assign(actualVideoTitle_, std::move(value), &DownloadItem::actualVideoTitleChanged);
}
void DownloadItem::setActualFileSize(QString value) {
  assign(actualFileSize_, std::move(value), &DownloadItem::actualFileSizeChanged);
}
void DownloadItem::setIsTorrent(bool value) { assign(isTorrent_, value, &DownloadItem::isTorrentChanged); }
void DownloadItem::setPeers(QString value) { assign(peers_, std::move(value), &DownloadItem::peersChanged); }
void DownloadItem::setSeeds(QString value) { assign(seeds_, std::move(value), &DownloadItem::seedsChanged); }
void DownloadItem::setUploadSpeed(QString value) {
  assign(uploadSpeed_, std::move(value), &DownloadItem::uploadSpeedChanged);
}
void DownloadItem::setWasManuallyPaused(bool value) {
  assign(wasManuallyPaused_, value, &DownloadItem::wasManuallyPausedChanged);
}
void DownloadItem::setAudioOnly(bool value) { assign(audioOnly_, value, &DownloadItem::audioOnlyChanged); }
void DownloadItem::setMaxSpeed(double value) { assign(maxSpeed_, value, &DownloadItem::maxSpeedChanged); }
void DownloadItem::setLastProgressBeforeDisconnect(double value) {
  assign(lastProgressBeforeDisconnect_, value, &DownloadItem::lastProgressBeforeDisconnectChanged);
}
void DownloadItem::setLastSpeedBeforeDisconnect(double value) {
  assign(lastSpeedBeforeDisconnect_, value, &DownloadItem::lastSpeedBeforeDisconnectChanged);
}
void DownloadItem::setDisconnectTime(std::optional<QDateTime> value) {
  assign(disconnectTime_, std::move(value), &DownloadItem::disconnectTimeChanged);
}
void DownloadItem::setLastPeersUpdate(std::optional<QDateTime> value) {
  assign(lastPeersUpdate_, std::move(value), &DownloadItem::lastPeersUpdateChanged);
}
void DownloadItem::setLastSeedsUpdate(std::optional<QDateTime> value) {
  assign(lastSeedsUpdate_, std::move(value), &DownloadItem::lastSeedsUpdateChanged);
}
void DownloadItem::setIsResuming(bool value) { assign(isResuming_, value, &DownloadItem::isResumingChanged); }
void DownloadItem::setCustomHeaders(std::optional<HeaderMap> value) {
  assign(customHeaders_, std::move(value), &DownloadItem::customHeadersChanged);
}
void DownloadItem::setIsStreamingVideo(bool value) {
  assign(isStreamingVideo_, value, &DownloadItem::isStreamingVideoChanged);
}
void DownloadItem::setPageTitle(QString value) {
  assign(pageTitle_, std::move(value), &DownloadItem::pageTitleChanged);
}
void DownloadItem::setVideoType(QString value) {
  assign(videoType_, std::move(value), &DownloadItem::videoTypeChanged);
}
void DownloadItem::setUserAgent(QString value) {
  assign(userAgent_, std::move(value), &DownloadItem::userAgentChanged);
}
void DownloadItem::setReferer(QString value) {
  // The referer is passed through `withoutUserInfo` before it is stored, so `assign` compares and
  // keeps that result rather than the text given.
  assign(referer_, withoutUserInfo(value), &DownloadItem::refererChanged);
}
void DownloadItem::setCookie(QString value) { assign(cookie_, std::move(value), &DownloadItem::cookieChanged); }
void DownloadItem::setResumeState(QString value) {
  assign(resumeState_, std::move(value), &DownloadItem::resumeStateChanged);
}
void DownloadItem::setSpeedUpdateCounter(qint64 value) {
  assign(speedUpdateCounter_, value, &DownloadItem::speedUpdateCounterChanged);
}
void DownloadItem::setLastDisplaySpeed(double value) {
  assign(lastDisplaySpeed_, value, &DownloadItem::lastDisplaySpeedChanged);
}
void DownloadItem::setLastUpdateTime(QDateTime value) {
  assign(lastUpdateTime_, std::move(value), &DownloadItem::lastUpdateTimeChanged);
}
void DownloadItem::setPriority(DownloadPriority value) { assign(priority_, value, &DownloadItem::priorityChanged); }
void DownloadItem::setRetryCount(qint64 value) { assign(retryCount_, value, &DownloadItem::retryCountChanged); }
void DownloadItem::setErrorMessage(std::optional<QString> value) {
  assign(errorMessage_, std::move(value), &DownloadItem::errorMessageChanged);
}
void DownloadItem::setStartTime(std::optional<QDateTime> value) {
  assign(startTime_, std::move(value), &DownloadItem::startTimeChanged);
}
void DownloadItem::setEndTime(std::optional<QDateTime> value) {
  assign(endTime_, std::move(value), &DownloadItem::endTimeChanged);
}
void DownloadItem::setCurrentSpeed(qint64 value) { assign(currentSpeed_, value, &DownloadItem::currentSpeedChanged); }
void DownloadItem::setElapsedTime(double value) { assign(elapsedTime_, value, &DownloadItem::elapsedTimeChanged); }
void DownloadItem::setLastElapsedUpdate(QDateTime value) {
  assign(lastElapsedUpdate_, std::move(value), &DownloadItem::lastElapsedUpdateChanged);
}
void DownloadItem::setIsElapsedTimerRunning(bool value) {
  assign(isElapsedTimerRunning_, value, &DownloadItem::isElapsedTimerRunningChanged);
}
void DownloadItem::setHasLoggedResumeMessage(bool value) {
  assign(hasLoggedResumeMessage_, value, &DownloadItem::hasLoggedResumeMessageChanged);
}
void DownloadItem::setSelectedFileIndices(std::optional<std::vector<qint64>> value) {
  assign(selectedFileIndices_, std::move(value), &DownloadItem::selectedFileIndicesChanged);
}

void DownloadItem::announceChange() { emitChanged(); }

// The record's own `changed()` comes first, then the watch's `recordChanged` for the same record,
// if a watch is set.
void DownloadItem::emitChanged() {
  emit changed();
  if (watch_) emit watch_->recordChanged(this);
}

// Passing an empty pointer detaches the record. Counts already added to an earlier watch stay
// there.
void DownloadItem::setWatch(const std::shared_ptr<RecordWatch>& watch) {
  if (watch_ != watch) watch_ = watch;
}

// ---------------------------------------------------------------- elapsed time

void DownloadItem::startElapsedTimer() {
  // The stop runs at once, so the running flag is false and any old timer is stopped before the
  // queued block below creates the new one.
  stopElapsedTimer();
  platform::Dispatch::async(this, [this] {
    // Only a waiting record starts from zero. A paused or resumed one keeps the seconds it has
    // gathered.
    if (status_ == Status::waiting) setElapsedTime(0);
    setLastElapsedUpdate(now());
    setIsElapsedTimerRunning(true);
    // At most one elapsed timer per record: replacing the old one stops it.
    auto timer = std::make_unique<platform::Timer>(platform::Clock::current());
    // The tick holds a guarded pointer, so a tick that comes after the record is destroyed does
    // nothing.
    QPointer<DownloadItem> self(this);
    timer->onTimeout = [self] {
      if (self) self->updateElapsedTime();
    };
    timer->start(1000);
    // Two quick start calls queue two blocks. Retiring here lets the second block stop the timer
    // the first one made, leaving only one.
    retireElapsedTimer();
    elapsedTimer_ = std::move(timer);
    platform::dlog(QStringLiteral("⏱️ [ELAPSED] Timer started for ") + fileName_);
  });
}

// This also logs when no timer was running.
void DownloadItem::stopElapsedTimer() {
  setIsElapsedTimerRunning(false);
  retireElapsedTimer();
  platform::dlog(QStringLiteral("⏱️ [ELAPSED] Timer stopped for ") + fileName_);
}

void DownloadItem::retireElapsedTimer() {
  if (!elapsedTimer_) return;
  elapsedTimer_->stop();
  // Released on a later turn of the main queue: a stop may come from inside the timer's own tick.
  std::shared_ptr<platform::Timer> retired(std::move(elapsedTimer_));
  platform::Dispatch::async(nullptr, [retired] {});
}

// A tick in any other status returns at once and leaves the last update time unchanged.
void DownloadItem::updateElapsedTime() {
  if (status_ != Status::downloading) return;
  const QDateTime t = now();
  // With 12.0 s so far and 1500 ms since the last update, elapsed time becomes 13.5 s.
  setElapsedTime(elapsedTime_ + static_cast<double>(lastElapsedUpdate_.msecsTo(t)) / 1000.0);
  setLastElapsedUpdate(t);
  // The setters have already notified. This queues one more whole-record notification after the
  // current tick.
  platform::Dispatch::async(this, [this] { announceChange(); });
}

void DownloadItem::resetElapsedTime() {
  // This is queued like `startElapsedTimer`, so a reset called after a start runs after the
  // start's block.
  platform::Dispatch::async(this, [this] {
    setElapsedTime(0);
    setLastElapsedUpdate(now());
    announceChange();
    platform::dlog(QStringLiteral("⏱️ [ELAPSED] Reset for ") + fileName_);
  });
}

QString DownloadItem::formatDuration(double seconds) {
  // Negative, NaN or infinite input becomes 0, so "00:00".
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  // The cap keeps the cast to qint64 defined for huge values.
  constexpr double kMax = static_cast<double>(std::numeric_limits<qint64>::max() / 2);
  const qint64 s = static_cast<qint64>(std::min(seconds, kMax));
  // The value is truncated, so 59.9 gives "00:59".
  if (s < 60) return QString::asprintf("00:%02lld", static_cast<long long>(s));
  if (s < 3600)
    return QString::asprintf("%02lld:%02lld", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
  // 3725 s gives "01:02:05". Hours are not limited to two digits, so 360000 s gives "100:00:00".
  return QString::asprintf("%02lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                           static_cast<long long>((s % 3600) / 60), static_cast<long long>(s % 60));
}

QString DownloadItem::formattedElapsedTime() const { return formatDuration(elapsedTime_); }

QString DownloadItem::estimatedTimeRemaining() const {
  static const QString unknown = QStringLiteral("--:--");
  // A speed that is zero, negative or NaN fails `> 0`. A file size of 0, or one already reached,
  // also shows "--:--".
  if (!(instantSpeed_ > 0) || downloadedSize_ >= fileSize_) return unknown;
  // With 6,000,000 bytes left at 200,000 per second, this gives 30 s, shown as "00:30".
  const double r = static_cast<double>(fileSize_ - downloadedSize_) / instantSpeed_;
  // Beyond a signed 64-bit count of seconds there is no meaningful estimate either.
  if (!std::isfinite(r) || r <= 0 || r >= 9.2e18) return unknown;
  return formatDuration(r);
}

// ---------------------------------------------------------------- progress

void DownloadItem::updateProgress(double value) {
  // Without a resume, a repeated value returns with no signals, unlike the setters, which notify
  // on every assignment.
  platform::Dispatch::async(this, [this, value] {
    if (!isResuming_) {
      if (progress_ == value) return;
      setProgress(value);
      announceProgress();
      return;
    }
    // A resume keeps the saved progress until the transfer has really gone beyond it.
    if (value == 0 && progress_ > 0) {
      platform::dlog(QStringLiteral("🔒 [RESUME] Keeping saved progress: ") + QString::number(wholePercent(progress_)) +
                     QStringLiteral("%"));
      return;
    }
    // The new value must exceed the saved one by more than 0.01: with 0.40 saved, 0.405 is ignored
    // and 0.42 is taken. This block does not clear `isResuming_`.
    if (value > progress_ + 0.01) {
      setProgress(value);
      platform::dlog(QStringLiteral("✅ [RESUME] Updated progress to: ") + QString::number(wholePercent(progress_)) +
                     QStringLiteral("% (confirmed)"));
      announceProgress();
      return;
    }
    platform::dlog(QStringLiteral("🔒 [RESUME] Keeping saved progress: ") + QString::number(wholePercent(progress_)) +
                   QStringLiteral("% (New: ") + QString::number(wholePercent(value)) + QStringLiteral("%)"));
  });
}

// After the whole-record notification, the default notification centre posts
// `kDownloadProgressUpdated` with the record's id under the key "downloadId".
void DownloadItem::announceProgress() {
  announceChange();
  platform::NotificationCenter::defaultCenter().post(
      QString::fromLatin1(kDownloadProgressUpdated),
      QVariantMap{{QStringLiteral("downloadId"), QVariant::fromValue(id_)}});
}

}  // namespace model
