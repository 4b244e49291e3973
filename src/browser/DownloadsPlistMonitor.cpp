/*
 * Takes over downloads the browser starts on its own by finding ".download" bundles in the top
 * level of the Downloads folder and watching each until its list names the download. A directory
 * watch and a poll timer both call scan, which skips hidden, non-bundle and excluded names and
 * names taken up within the cooldown, records each remaining name with the current monotonic time
 * and dispatches one watchBundle for it. watchBundle retries on a timer through the shared taker;
 * a capture stops the browser's own download, ends the name's record and watch, and hands the info
 * to onNewDownload on a later turn. scan and watchBundle share processedDownloads_ and watchdogs_.
 */
#include "browser/DownloadsPlistMonitor.h"

#include "browser/BundleTaker.h"
#include "browser/DownloadBundle.h"
#include "browser/SafariDownloadStopper.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/InterceptionSwitch.h"
#include "platform/Log.h"
#include "platform/Paths.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <sys/stat.h>
#include <unistd.h>

#include <optional>

namespace browser {
namespace {

using platform::dlog;

// A name whose extension is exactly "download" ("a.download"; not ".download", not "a.Download").
bool hasBundleExtension(const QString& name) {
  // The sizeof counts the terminating zero, so the right side is the suffix's length: a name must
  // be longer than the suffix, e.g. "a.download" (10 characters) passes and the bare suffix fails.
  return name.endsWith(QLatin1String(kBundleSuffix)) && name.size() > qsizetype(sizeof kBundleSuffix - 1);
}

}  // namespace

DownloadsPlistMonitor::DownloadsPlistMonitor(QString downloadsPath, BundleTaker& taker, SafariDownloadStopper& stopper,
                                             QObject* parent)
    : QObject(parent), downloadsPath_(std::move(downloadsPath)), taker_(taker), stopper_(stopper) {}

DownloadsPlistMonitor::~DownloadsPlistMonitor() = default;

void DownloadsPlistMonitor::start() {
  dlog(QStringLiteral("🚀 DownloadsPlistMonitor: Starting on ") + downloadsPath_);
  startDirectoryWatch();
  startPolling();
}

void DownloadsPlistMonitor::startDirectoryWatch() {
  // Resetting first means a restart drops any earlier watch, and a missing folder or failed start
  // leaves no watch at all.
  monitorSource_.reset();
  if (!QFileInfo::exists(downloadsPath_)) {
    dlog(QStringLiteral("⚠️ Downloads directory not found at ") + downloadsPath_);
    return;
  }
  auto watch = std::make_unique<platform::DirectoryWatch>();
  // The QPointer turns callbacks that arrive after the monitor is destroyed into no-ops.
  QPointer<DownloadsPlistMonitor> self(this);
  QString error;
  const bool watching = watch->start(
      downloadsPath_,
      [self](const std::vector<platform::DirectoryWatch::Event>& events) {
        if (!self) return;
        for (const auto& event : events) {
          if (event.kind == platform::DirectoryWatch::Event::Kind::folderGone) {
            dlog(QStringLiteral("⚠️ The Downloads directory went away; its watch has ended"));
          }
        }
        // Every batch of events, whatever its kinds, triggers one full rescan of the folder.
        self->scan(QStringLiteral("Event"));
      },
      &error);
  if (!watching) {
    dlog(QStringLiteral("❌ Failed to open Downloads directory for monitoring: ") + error);
    return;
  }
  monitorSource_ = std::move(watch);
}

void DownloadsPlistMonitor::startPolling() {
  // Replacing the unique_ptr destroys any previous poll timer, so start can be called again.
  pollingTimer_ = std::make_unique<platform::Timer>(platform::Clock::current());
  pollingTimer_->onTimeout = [this] { scan(QStringLiteral("Poll")); };
  pollingTimer_->start(kPollIntervalMs);
}

void DownloadsPlistMonitor::stop() {
  monitorSource_.reset();
  pollingTimer_.reset();
  dlog(QStringLiteral("🛑 DownloadsPlistMonitor: Stopped monitoring"));
}

void DownloadsPlistMonitor::scan(const QString& label) {
  // With interception switched off nothing is recorded, watched or pruned.
  if (!platform::safariInterceptionEnabled()) return;
  QString error;
  const auto names = platform::Paths::entryNames(downloadsPath_, &error);
  if (!names) {
    dlog(QStringLiteral("⚠️ Error scanning Downloads directory: ") + error);
    return;
  }

  const int64_t now = platform::Clock::current().monotonicMs();
  for (const QByteArray& raw : *names) {
    if (raw.startsWith('.')) continue;  // hidden entries
    const QString name = QFile::decodeName(raw);
    if (!hasBundleExtension(name) || isExcludedBundleName(name)) continue;
    const auto recorded = processedDownloads_.find(name);
    if (recorded != processedDownloads_.end()) {
      // Example: taken up at 10 000 ms, a scan at 10 800 skips it (800 ≤ 1000), and a scan at 11
      // 200 takes it up again.
      if (now - recorded->second <= kProcessingCooldownMs) continue;
      dlog(QStringLiteral("🔄 Re-processing file (Cooldown expired): ") + name);
    }
    dlog(QStringLiteral("⚡ Found new .download file (") + label + QStringLiteral("): ") + name);
    processedDownloads_[name] = now;
    // One watch per name: a name taken up again while its watch runs keeps that watch.
    if (watchdogs_.insert(name).second) {
      // The first attempt runs on a later turn, after this scan loop has finished.
      platform::Dispatch::async(this, [this, name] { watchBundle(name, 1); });
    }
  }

  // Pruning runs only above 50 records and drops those at or before the cutoff: at now = 100 000
  // the cutoff is 40 000, so an entry stamped 40 000 goes and 40 001 stays. Running watches are
  // left alone.
  if (processedDownloads_.size() > kPruneAbove) {
    const int64_t cutoff = now - kPruneAgeMs;
    for (auto it = processedDownloads_.begin(); it != processedDownloads_.end();) {
      it = it->second > cutoff ? std::next(it) : processedDownloads_.erase(it);
    }
  }
}

void DownloadsPlistMonitor::watchBundle(const QString& name, int attempt) {
  if (attempt == 1) dlog(QStringLiteral("👀 Watchdog: Started watching ") + name);
  struct stat st {};
  const QByteArray path = QFile::encodeName(downloadsPath_ + QLatin1Char('/') + name);
  // A failed lstat ends both the record and the watch, so a new bundle with the same name is taken
  // up on the next scan without waiting out the cooldown.
  if (::lstat(path.constData(), &st) != 0) {
    dlog(QStringLiteral("👋 Watchdog: File vanished (deleted or moved), stopping watch on ") + name);
    processedDownloads_.erase(name);
    watchdogs_.erase(name);
    return;
  }

  std::optional<manager::DownloadInfo> info;
  // The first step reads the bundle and reports whether it names a download; the second uses the
  // info the first stored and asks the stopper to end the browser's own copy.
  const BundleTaker::Steps steps{
      [&info](const DownloadBundleEntry& entry) {
        info = entry.bundleMonitorReading(platform::Clock::current().now());
        return info.has_value();
      },
      [this, &info, attempt](const DownloadBundleEntry& entry) {
        dlog(QStringLiteral("✅ Watchdog: CAPTURED URL on attempt ") + QString::number(attempt) + QStringLiteral("!"));
        dlog(QStringLiteral("   File: ") + info->fileName);
        dlog(QStringLiteral("   URL: ") + info->url);
        stopper_.stopSafariDownload(entry.name);
      }};
  const BundleTaker::Result result = taker_.take(name, steps);
  switch (result.outcome) {
    case BundleTaker::Outcome::taken: {
      processedDownloads_.erase(name);
      watchdogs_.erase(name);
      QPointer<DownloadsPlistMonitor> self(this);
      // The info is copied into the callback because `info` lives only for this call.
      platform::Dispatch::async(this, [self, captured = *info] {
        if (self && self->onNewDownload) self->onNewDownload(captured);
      });
      return;
    }
    case BundleTaker::Outcome::alreadyTaken:
    case BundleTaker::Outcome::notMoved:
      // Ends like a capture whose bundle could not be removed: the name stays recorded, so a
      // scan after the cooldown takes the bundle up again.
      watchdogs_.erase(name);
      return;
    case BundleTaker::Outcome::notValid:
    case BundleTaker::Outcome::switchedOff:
      break;
  }
  // With 600 attempts 0.1 s apart, attempt 600 is the last, about 60 s after the first.
  if (attempt >= kWatchAttempts) {
    dlog(QStringLiteral("❌ Watchdog: Gave up on ") + name + QStringLiteral(" after 60 seconds (Metadata never appeared)"));
    watchdogs_.erase(name);
    return;
  }
  // Each attempt is its own timer callback carrying the next attempt number.
  platform::Clock::current().schedule(kWatchIntervalMs, this, [this, name, attempt] { watchBundle(name, attempt + 1); });
}

}  // namespace browser
