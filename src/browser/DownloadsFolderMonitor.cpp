/*
 * Finds browser download bundles in the Downloads folder and hands each one over as a new
 * download. startMonitoring starts two sources that both lead to processDownloadFile. One is a
 * scan every 500 ms plus one shortly after start; the other is a directory watch whose events are
 * filtered by name and queued. processDownloadFile gives the shared BundleTaker a read step that
 * keeps this monitor's reading and a stop step that calls the stopper. After a successful take,
 * addInterceptedDownload shows a desktop notification and posts a newDownload request, while
 * isMonitoring_ decides whether the scan timer keeps running.
 */
#include "browser/DownloadsFolderMonitor.h"

#include "browser/BundleTaker.h"
#include "browser/SafariDownloadStopper.h"
#include "model/NotificationNames.h"
#include "platform/ByteCount.h"
#include "platform/Clock.h"
#include "platform/DirectoryWatch.h"
#include "platform/Dispatch.h"
#include "platform/InterceptionSwitch.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>

#include <optional>
#include <vector>

namespace browser {
namespace {

using platform::dlog;
using FileType = model::DownloadItem::FileType;

// Because the scan repeats every 500 ms, a bundle the watch missed is still found within that
// time.
constexpr int64_t kScanIntervalMs = 500;
// A bundle refused as notValid is retried until the attempt count reaches 3, since its list may
// not be fully written yet.
constexpr int kReadAttempts = 3;

// The test is case-sensitive, like checkDownloadBundle's own name test.
bool isBundleName(const QString& name) { return name.endsWith(QLatin1String(kBundleSuffix)); }

// The first `count` characters of `text`, a surrogate pair never cut in two.
QString leftChars(const QString& text, qsizetype count) {
  if (text.size() <= count) return text;
  // Cutting before a high surrogate would split a pair, so one character fewer is kept: with count
  // 50 and a pair at indexes 49 and 50, 49 characters are returned.
  if (count > 0 && text.at(count - 1).isHighSurrogate()) --count;
  return text.left(count);
}

}  // namespace

DownloadsFolderMonitor::DownloadsFolderMonitor(QString downloadsPath, BundleTaker& taker, SafariDownloadStopper& stopper,
                                               Notifier notify, QObject* parent)
    : QObject(parent),
      downloadsPath_(std::move(downloadsPath)),
      taker_(taker),
      stopper_(stopper),
      notify_(std::move(notify)) {}

// Released with the program's services, possibly after the logger: it stops without a word.
DownloadsFolderMonitor::~DownloadsFolderMonitor() = default;

void DownloadsFolderMonitor::setup() {
  if (!QFileInfo::exists(downloadsPath_)) {
    dlog(QStringLiteral("❌ Downloads folder not found: ") + downloadsPath_);
    return;
  }
  startMonitoring();
}

void DownloadsFolderMonitor::startMonitoring() {
  if (isMonitoring_) {
    dlog(QStringLiteral("⚠️ Downloads folder monitoring is already active"));
    return;
  }
  // Nothing is written into the Downloads folder to find out whether it can be changed: a
  // bundle's rename tells, and a failed one is logged.
  isMonitoring_ = true;
  // The scan starts before the watch, so bundles are still found when the watch cannot start.
  startPeriodicScan();

  auto watch = std::make_unique<platform::DirectoryWatch>();
  QString error;
  // The watch callback holds only a guarded pointer, so events that arrive after the monitor is
  // gone are dropped.
  QPointer<DownloadsFolderMonitor> self(this);
  const bool watching = watch->start(
      downloadsPath_,
      [self](const std::vector<platform::DirectoryWatch::Event>& events) {
        if (!self) return;
        for (const auto& event : events) self->handleEvent(event);
      },
      &error);
  if (!watching) {
    dlog(QStringLiteral("❌ Failed to watch the Downloads folder: ") + error);
    dlog(QStringLiteral("   Path: ") + downloadsPath_);
    dlog(QStringLiteral("   The periodic scan goes on alone"));
    return;
  }
  // The watch is kept only when it started; a failed one is destroyed at the end of this scope.
  watch_ = std::move(watch);
  dlog(QStringLiteral("✅ Downloads folder monitoring started: ") + downloadsPath_);
}

void DownloadsFolderMonitor::handleEvent(const platform::DirectoryWatch::Event& event) {
  using Kind = platform::DirectoryWatch::Event::Kind;
  // Lost events and a vanished folder are only logged, because the periodic scan covers whatever
  // they would have named.
  if (event.kind == Kind::overflowed) {
    dlog(QStringLiteral("⚠️ Downloads folder events were lost; the next scan finds what they named"));
    return;
  }
  if (event.kind == Kind::folderGone) {
    dlog(QStringLiteral("⚠️ The Downloads folder went away; its watch has ended"));
    return;
  }
  const QString& name = event.name;
  if (!platform::safariInterceptionEnabled()) {
    dlog(QStringLiteral("🛡️ Safari interception disabled - skipping: ") + name);
    return;
  }
  if (!isBundleName(name)) return;
  if (isExcludedBundleName(name)) {
    dlog(QStringLiteral("🛡️ Skipping interception for excluded extension (") + innerExtension(name) +
         QStringLiteral("): ") + name);
    return;
  }
  // Processing is queued rather than done inside the watch callback, so each event in a batch is
  // handled on a later turn of the loop.
  platform::Dispatch::async(this, [this, name] { processDownloadFile(name); });
}

void DownloadsFolderMonitor::startPeriodicScan() {
  scanTimer_ = std::make_unique<platform::Timer>(platform::Clock::current());
  // After stopMonitoring clears isMonitoring_, the timer stops itself at its next timeout.
  scanTimer_->onTimeout = [this] {
    if (isMonitoring_) {
      scanDownloadsFolder();
    } else {
      scanTimer_->stop();
    }
  };
  scanTimer_->start(kScanIntervalMs);
  // A first scan runs after a delay of 0.1 instead of waiting a whole interval.
  platform::Dispatch::asyncAfter(0.1, this, [this] { scanDownloadsFolder(); });
}

void DownloadsFolderMonitor::scanDownloadsFolder() {
  if (!platform::safariInterceptionEnabled()) return;
  QString error;
  const auto names = platform::Paths::entryNames(downloadsPath_, &error);
  if (!names) {
    dlog(QStringLiteral("❌ Error checking Downloads folder: ") + error);
    return;
  }
  // Raw names are decoded with the file system encoding, the inverse of the encodeName that
  // BundleTaker uses.
  for (const QByteArray& raw : *names) {
    const QString name = QFile::decodeName(raw);
    if (isBundleName(name)) processDownloadFile(name);
  }
}

void DownloadsFolderMonitor::processDownloadFile(const QString& name, int attempt) {
  if (!platform::safariInterceptionEnabled()) {
    dlog(QStringLiteral("🛡️ Safari interception disabled - skipping processing: ") + name);
    return;
  }
  std::optional<DownloadsFolderDownloadInfo> info;
  // The read step stores this monitor's reading in the local `info` by reference, so the reading
  // is available as soon as take returns.
  const BundleTaker::Steps steps{
      [&info](const DownloadBundleEntry& entry) {
        info = entry.folderMonitorReading();
        return info.has_value();
      },
      [this](const DownloadBundleEntry& entry) {
        // Both stopper calls are keyed by the bundle's name without ".download".
        stopper_.forceStopSafariDownload(entry.baseName());
        stopper_.scheduleWebKitNetworkingKill(entry.baseName(), 3.0);
      }};
  const BundleTaker::Result result = taker_.take(name, steps);
  // notValid covers both a half-written list and an entry that has vanished. With attempt 1 the
  // retry comes after 0.01 and with attempt 2 after 0.02, each passing attempt + 1.
  if (result.outcome == BundleTaker::Outcome::notValid && attempt < kReadAttempts) {
    platform::Dispatch::asyncAfter(attempt * 0.01, this, [this, name, attempt] { processDownloadFile(name, attempt + 1); });
    return;
  }
  // alreadyTaken, switchedOff and notMoved all end here; the taker has already logged a failed
  // move.
  if (result.outcome != BundleTaker::Outcome::taken) return;

  // A taken outcome means the read step returned true, so `info` holds a value here.
  dlog(QStringLiteral("✅ Extracted download info: ") + info->fileName + QStringLiteral(" from ") + info->url);
  // The browser's hand-off point waits for no download of ours: it is only told.
  if (QUrl(info->url, QUrl::StrictMode).isValid()) {
    dlog(QStringLiteral("⚠️ SafariDownloadProxy: No pending request found for URL: ") + info->url);
  }
  // The reading is copied into the queued call because `info` is local to this call.
  platform::Dispatch::async(this, [this, taken = *info] { addInterceptedDownload(taken); });
}

void DownloadsFolderMonitor::addInterceptedDownload(const DownloadsFolderDownloadInfo& info) {
  stopper_.stopMatchingSafariDownload(info);
  showInterceptionNotification(info);
  // The newDownload post is queued once more, so it runs after the notification has been shown.
  platform::Dispatch::async(this, [this, info] { postNewDownloadNotification(info); });
}

QString DownloadsFolderMonitor::notificationTitle() { return QStringLiteral("Dravolin - Safari Download Intercepted! 🎯"); }

QString DownloadsFolderMonitor::notificationBody(const DownloadsFolderDownloadInfo& info) {
  platform::ByteCountStyle style;
  style.countBytes = false;
  style.capAtGigabytes = true;
  // The URL is cut to 50 characters and "..." is appended even when the URL was shorter. The size
  // is shown without an exact byte count and capped at gigabytes.
  return QStringLiteral("📄 ") + info.fileName + QStringLiteral("\n🔗 ") + leftChars(info.url, 50) +
         QStringLiteral("...\n📦 ") + platform::byteCountText(info.fileSize, style);
}

void DownloadsFolderMonitor::showInterceptionNotification(const DownloadsFolderDownloadInfo& info) {
  // The body is plain text; the notifier escapes it for the desktop's markup.
  if (notify_) notify_(notificationTitle(), notificationBody(info));
}

void DownloadsFolderMonitor::postNewDownloadNotification(const DownloadsFolderDownloadInfo& info) {
  const QVariantMap request{
      {QStringLiteral("url"), info.url},
      {QStringLiteral("fileName"), info.fileName},
      {QStringLiteral("fileSize"), info.fileSize},
      {QStringLiteral("fileType"), QVariant::fromValue(fileTypeForContentType(info.contentType, info.fileName))},
      {QStringLiteral("source"), QStringLiteral("Safari Download Interception")},
      {QStringLiteral("showAddDownloadOnly"), true},
  };
  dlog(QStringLiteral("📤 Posting newDownload for: ") + info.fileName);
  // Listeners of kNewDownload receive the request map, and showAddDownloadOnly is true in every
  // request.
  platform::NotificationCenter::defaultCenter().post(QString::fromLatin1(model::kNewDownload), request);
}

void DownloadsFolderMonitor::stopMonitoring() {
  if (!isMonitoring_) return;
  isMonitoring_ = false;
  // Dropping the watch ends its events; the scan timer stops at its next timeout.
  watch_.reset();
  dlog(QStringLiteral("🛑 Downloads folder monitoring stopped"));
}

FileType fileTypeForContentType(const QString& contentType, const QString& fileName) {
  const QString type = contentType.toLower();
  const QString name = fileName.toLower();
  struct Row {
    FileType result;
    const char* mime;  // nullptr: the MIME type is not looked at
    std::vector<const char*> endings;
  };
  // Rows are tried in order, and within a row the MIME word before the endings, so the order
  // settles ties. A file "x.zip" with type "image/png" counts as compressed, because the
  // compressed row's ending matches before the image row is reached.
  static const Row rows[] = {
      {FileType::video, "video", {".mp4", ".avi", ".mkv", ".mov", ".wmv", ".flv", ".webm"}},
      {FileType::audio, "audio", {".mp3", ".wav", ".flac", ".aac", ".m4a"}},
      {FileType::document, "pdf", {".pdf"}},
      {FileType::document, "document", {".doc", ".docx", ".xls", ".xlsx", ".ppt", ".pptx", ".txt"}},
      {FileType::executable, nullptr, {".exe", ".msi", ".dmg", ".pkg", ".deb", ".rpm", ".app"}},
      {FileType::compressed, nullptr, {".zip", ".rar", ".7z", ".tar", ".gz", ".bz2"}},
      {FileType::image, "image", {".jpg", ".jpeg", ".png", ".gif", ".bmp", ".svg"}},
  };
  for (const Row& row : rows) {
    // The MIME word may appear anywhere in the lower-cased type, so "application/pdf" matches the
    // pdf row.
    if (row.mime && type.contains(QLatin1String(row.mime))) return row.result;
    for (const char* ending : row.endings) {
      if (name.endsWith(QLatin1String(ending))) return row.result;
    }
  }
  return FileType::other;
}

}  // namespace browser
