/*
 * Every step of the stopper on this system only writes its log lines, each failure line ending in
 * the shared "not available on this system" text, and starts no script or process.
 * makeSafariDownloadStopper always hands out this one kind, so callers can run the steps in any
 * order and as often as they like without any effect beyond the log.
 */
#include "browser/SafariDownloadStopper.h"

#include "platform/InterceptionSwitch.h"
#include "platform/Log.h"

namespace browser {
namespace {

using platform::dlog;

// One text for every failure line, so each step reports the same reason.
const QString kNotAvailable = QStringLiteral("not available on this system");

class UnavailableSafariDownloadStopper final : public SafariDownloadStopper {
 public:
  void forceStopSafariDownload(const QString& baseName) override {
    dlog(QStringLiteral("🛑 Force stopping Safari download for: ") + baseName);
    dlog(QStringLiteral("❌ Enhanced stop script failed: ") + kNotAvailable);
    dlog(QStringLiteral("❌ Failed to kill Safari download processes: ") + kNotAvailable);
  }

  // The delay is only formatted with one decimal, 2.5 becoming "2.5s"; no timer is started. The
  // interception switch is read now rather than after the delay, so a change made during the delay
  // is not seen.
  void scheduleWebKitNetworkingKill(const QString& baseName, double delaySeconds) override {
    dlog(QStringLiteral("⏰ Scheduling WebKit Networking process kill in ") + QString::number(delaySeconds, 'f', 1) +
         QStringLiteral("s for: ") + baseName);
    // Nothing would run after the delay, so the outcome is known now.
    if (!platform::safariInterceptionEnabled()) {
      dlog(QStringLiteral("🛡️ Skipping WebKit Networking process kill (interception disabled) for: ") + baseName);
      return;
    }
    dlog(QStringLiteral("❌ Failed to kill WebKit Networking process: ") + kNotAvailable);
  }

  // Forwards to stopDownloadJavaScript after its own lines, so one call logs three lines: the
  // attempt and two failures.
  void stopMatchingSafariDownload(const DownloadsFolderDownloadInfo& info) override {
    dlog(QStringLiteral("🛑 Attempting to stop Safari download for: ") + info.fileName);
    dlog(QStringLiteral("❌ Stop script failed: ") + kNotAvailable);
    stopDownloadJavaScript(info);
  }

  void stopDownloadJavaScript(const DownloadsFolderDownloadInfo& info) override {
    dlog(QStringLiteral("❌ Safari JavaScript failed for ") + info.fileName + QStringLiteral(": ") + kNotAvailable);
  }
};

}  // namespace

// The caller owns the returned stopper.
std::unique_ptr<SafariDownloadStopper> makeSafariDownloadStopper() {
  return std::make_unique<UnavailableSafariDownloadStopper>();
}

}  // namespace browser
