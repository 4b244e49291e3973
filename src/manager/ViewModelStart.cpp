// Starting a download: the limit of concurrent downloads, the starting look, and the routing by kind.
#include "manager/DownloadManagerViewModel.h"

#include "manager/ViewModelSupport.h"

#include "manager/DravoDownloadEngine.h"
#include "manager/DravolinFileManager.h"
#include "manager/RealTimeSpeedTracker.h"
#include "model/SiteDomains.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/FileNames.h"
#include "platform/Log.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace manager {

using model::DownloadItem;
using Status = DownloadItem::Status;

// The guards run in order: a null item, an item the engine already runs, an item still waiting for
// its quality choice, and a file-host download page, which is first resolved to its real file URL.
// Only an item that passes all of them reaches beginStart.
void DownloadManagerViewModel::startDownload(const model::DownloadItemPtr& item, bool autoResume) {
  if (!item) return;
  platform::dlog(QStringLiteral("🚀 Starting download: ") + item->fileName() + QStringLiteral(" (Auto-resume: ") +
                 boolText(autoResume) + QStringLiteral(")"));
  platform::dlog(QStringLiteral("🔍 Download Type - isTorrent: ") + boolText(item->isTorrent()) +
                 QStringLiteral(", isYouTubeVideo: ") + boolText(item->isYouTubeVideo()) +
                 QStringLiteral(", isStreamingVideo: ") + boolText(item->isStreamingVideo()));
  if (DravoDownloadEngine::shared().isRunning(item->id())) {
    platform::dlog(QStringLiteral("⏭️ Already running, start ignored: ") + item->fileName());
    return;
  }
  if (ManagerServices::shared().intake().awaitsQualityChoice(*item)) {
    platform::dlog(QStringLiteral("⏭️ Waits for its quality to be chosen, start ignored: ") + item->fileName());
    return;
  }
  if (model::SiteDomains::current().isFileHostDownloadPage(item->url())) {
    platform::dlog(QStringLiteral(
        "🔄 [startDownload] Akirabox wrapper URL detected - resolving redirect BEFORE starting download!"));
    resolveAkiraboxWithWebView(item, autoResume);
    return;
  }
  beginStart(item, autoResume, /*afterResolution=*/false);
}

// This is the route taken after page resolution, whether it worked or not. It skips the guards in
// startDownload, so a URL that still points to a host page cannot send the start back into
// resolution again.
void DownloadManagerViewModel::startDownloadAfterResolution(const model::DownloadItemPtr& item, bool autoResume) {
  if (!item) return;
  beginStart(item, autoResume, /*afterResolution=*/true);
}

void DownloadManagerViewModel::beginStart(const model::DownloadItemPtr& item, bool autoResume, bool afterResolution) {
  // Either helper can end the start before a slot is taken, so a refused start uses no slot and
  // changes nothing on the record.
  if (waitsForWorkingFiles(item)) return;
  if (refuseAtLimit(QStringLiteral("⚠️ Cannot start download - limit reached ("), item)) return;
  // Counted from here on, before anything of the start has reached the record.
  takeSlot(item);

  if (autoResume) {
    platform::dlog(QStringLiteral("🛡️ Auto-resume detected - preserving all resume files for: ") + item->fileName());
  } else if (item->progress() > 0.01) {
    platform::dlog(QStringLiteral("🛡️ Preserving resume files for download with progress: ") +
                   percentText(item->progress()) + QStringLiteral("%"));
  }
  // The speed tracker is cleared so that samples from an earlier run do not count toward the new
  // speed.
  RealTimeSpeedTracker::shared().resetTracker(item->id());
  platform::dlog(QStringLiteral("🔄 RealTimeSpeedTracker reset for new download: ") + item->fileName());

  const auto& sites = model::SiteDomains::current();
  // A video page that has not yet been resolved goes through the video-page resolver below. Once
  // resolved (afterResolution true) the same item takes the normal download path.
  const bool convertsVideoPage = item->isYouTubeVideo() && !afterResolution && sites.isVideoPage(item->url());
  // A video page shows the conversion's own texts until its file starts on the engine.
  if (!convertsVideoPage) markDownloadStarting(item);

  // The status and figures are set on a later turn of the main queue. The routing below therefore
  // runs while the record still shows its earlier status.
  platform::Dispatch::async(this, [this, item, autoResume] {
    // The start time is only set when the record is not already downloading, so a record already
    // marked downloading keeps its earlier time.
    if (item->status() != Status::downloading) {
      item->setStatus(Status::downloading);
      item->setStartTime(platform::Clock::current().now());
    }
    item->setInstantSpeed(0);
    item->setDownloadSpeed(QStringLiteral("0.000 KB"));
    item->setRemainingTime(QStringLiteral("--:--"));
    // A fresh start clears progress and elapsed time. An auto-resume keeps both and only restarts
    // the elapsed timer.
    if (!autoResume) {
      item->updateProgress(0.0);
      item->resetElapsedTime();
    }
    item->startElapsedTimer();
    objectWillChange();
    // A second refresh half a second later shows the figures again after the routed start has had
    // time to change them.
    platform::Dispatch::asyncAfter(0.5, this, [this] { objectWillChange(); });
  });

  if (convertsVideoPage) {
    platform::dlog(QStringLiteral("🔄 YouTube raw URL detected - resolving via YtdownClient..."));
    ManagerServices::shared().intake().resolveYouTubeDirectURL(*this, item, item->url(), item->videoQuality());
  } else if (item->isYouTubeVideo()) {
    if (!afterResolution) platform::dlog(QStringLiteral("✅ YouTube direct URL detected - starting normal download..."));
    startNormalDownload(item, autoResume);
  } else if (item->isTorrent()) {
    ManagerServices::shared().torrents().startTorrentDownload(item);
  } else {
    startNormalDownload(item, autoResume);
  }
  // The save is queued after the routing, so it runs after the status change queued above.
  platform::Dispatch::async(this, [this] { saveDownloads(); });
}

void DownloadManagerViewModel::resolveAkiraboxWithWebView(const model::DownloadItemPtr& item, bool autoResume) {
  // In strict mode a malformed URL is reported as invalid instead of being repaired. Without a
  // scheme the URL cannot be opened as a page either way.
  const QUrl url(item->url(), QUrl::StrictMode);
  if (!url.isValid() || url.scheme().isEmpty()) {
    platform::dlog(QStringLiteral("❌ Invalid akirabox URL: ") + item->url());
    // Starting through the after-resolution path means the original URL is tried directly, without
    // asking to resolve the page again.
    startDownloadAfterResolution(item, autoResume);
    return;
  }
  platform::dlog(QStringLiteral("🔄 Starting akirabox redirect resolution with WKWebView for: ") +
                 url.toString(QUrl::FullyEncoded));
  // The record shows that it is downloading with a "Resolving..." text while the page is resolved.
  platform::Dispatch::async(this, [item] {
    item->setStatus(Status::downloading);
    item->setDownloadSpeed(QStringLiteral("Resolving..."));
  });
  // The guarded pointer lets the callbacks do nothing once the view model is gone. It is checked
  // in the callback and again on the main queue, because the object can go away between the two.
  QPointer<DownloadManagerViewModel> self(this);
  ManagerServices::shared().intake().resolveWrapperPage(url, [self, item, autoResume](std::optional<QUrl> finalUrl,
                                                                                      QString error) {
    if (!self) return;
    platform::Dispatch::async(self, [self, item, autoResume, finalUrl, error] {
      if (!self) return;
      if (!finalUrl) {
        platform::dlog(QStringLiteral("❌ Akirabox WKWebView redirect resolution error: ") + error);
      } else {
        const QString text = finalUrl->toString(QUrl::FullyEncoded);
        platform::dlog(QStringLiteral("✅ Akirabox resolved final URL via WKWebView: ") + text);
        // If the result is the same URL or another host download page, the record keeps its URL.
        // The download is still started with it.
        if (text == item->url() || model::SiteDomains::current().isFileHostDownloadPage(*finalUrl)) {
          platform::dlog(QStringLiteral("⚠️ URL did not change - trying direct download anyway"));
        } else {
          // The record's cookie, referer and user agent stay with the page's host.
          item->moveTo(text);
          const QString component = finalUrl->fileName(QUrl::FullyEncoded);
          // Only a last path part longer than three characters renames the file. For example,
          // ".../My%20Movie.mp4" is decoded to "My Movie.mp4" before it is sanitized. If decoding
          // gives an empty text, the encoded part is used.
          if (!component.isEmpty() && component != QLatin1String("/") && component.size() > 3) {
            const QString decoded = QUrl::fromPercentEncoding(component.toUtf8());
            const QString name = platform::FileNames::sanitize(decoded.isEmpty() ? component : decoded);
            item->setFileName(name);
            platform::dlog(QStringLiteral("📝 Updated filename from final URL: ") + name);
          }
          platform::dlog(QStringLiteral("✅ Download URL updated to final destination"));
        }
      }
      // Every outcome (error, unchanged URL or new URL) ends here, so a start request is never
      // dropped after resolution.
      self->startDownloadAfterResolution(item, autoResume);
    });
  });
}

// The placeholder figures are set on the main queue, and then the once-a-second refresh chain
// starts at tick 0.
void DownloadManagerViewModel::markDownloadStarting(const model::DownloadItemPtr& item) {
  platform::Dispatch::async(this, [this, item] {
    item->setInstantSpeed(0);
    item->setDownloadSpeed(QStringLiteral("0.000 KB"));
    item->setRemainingTime(QStringLiteral("--:--"));
    startingLookTick(item, 0);
  });
}

// The starting look: refreshed once a second until a speed shows, at most ten times.
void DownloadManagerViewModel::startingLookTick(const model::DownloadItemPtr& item, int ticks) {
  platform::Dispatch::asyncAfter(1.0, this, [this, item, ticks] {
    // Tick 0 produces count 1. The chain ends when count reaches 11, so refreshes fall about 1 s
    // to 10 s after the start.
    const int count = ticks + 1;
    // A speed shows, or the record was paused, stopped or failed meanwhile: the look has done its job.
    if (item->instantSpeed() > 0 || item->status() != Status::downloading || count >= 11) return;
    item->setDownloadSpeed(QStringLiteral("0.000 KB"));
    objectWillChange();
    startingLookTick(item, count);
  });
}

void DownloadManagerViewModel::startNormalDownload(const model::DownloadItemPtr& item, bool autoResume) {
  // The working files are checked at once. The resulting size and state are copied into the queued
  // call, so it reads no file itself.
  const ExistingFileCheck check = checkExistingFiles(*item);
  // A paused record still reads as paused here, because the downloading status set by beginStart
  // is only applied on a later turn of the main queue.
  const bool isResume = autoResume || item->status() == Status::paused;
  platform::Dispatch::async(this, [this, item, check, isResume] {
    handleExistingFileCheck(check.size, check.state, isResume, item,
                            [this, item](FileAction action) { handleFileAction(action, item); });
  });
}

void DownloadManagerViewModel::startWithEngine(const model::DownloadItemPtr& item) {
  platform::dlog(QStringLiteral("🚀 Using DravoDownloadManager Binary for: ") + item->fileName());
  markDownloadStarting(item);
  platform::Dispatch::async(this, [this, item] {
    // The save path may start with a tilde, so it is expanded before the folder is created.
    const QString folder = platform::Paths::expandTilde(item->savePath());
    // mkpath also succeeds when the folder already exists. The isDir check rejects a path that
    // exists but is not a folder.
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
      platform::dlog(QStringLiteral("❌ Failed to create directory: ") + folder);
      // A folder that cannot be made marks the record failed, with the reason shown where the
      // speed usually appears. The engine is never called.
      item->setStatus(Status::failed);
      item->setDownloadSpeed(QStringLiteral("Failed to create directory"));
      objectWillChange();
      return;
    }
    // The file manager prepares the record before the engine gets the URL, name and folder.
    DravolinFileManager::shared().prepareForDownload(item);
    DravoDownloadEngine::shared().startDownload(item->url(), item->fileName(), folder, item);
  });
}

}  // namespace manager
