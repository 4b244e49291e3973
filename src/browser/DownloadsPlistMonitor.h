#pragma once

#include "manager/ports/NeighbourServices.h"
#include "platform/DirectoryWatch.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>

namespace platform {
class Timer;
}

namespace browser {

class BundleTaker;
class SafariDownloadStopper;

// The second way downloads that the browser starts by itself are taken over: a scan of the
// Downloads folder's top level on every creation or move into it and every 0.5 s takes each new
// ".download" bundle up and watches it (every 0.1 s, at most 600 times) until its list names the
// download; the shared taker then moves it away and `onNewDownload` gets it on the main thread.
// A name taken up less than 1.0 s ago is not taken up again, and a name has one watch at a time.
// Everything runs on the main thread, on timers; nothing waits.
class DownloadsPlistMonitor : public QObject {
  Q_OBJECT
 public:
  static constexpr int64_t kPollIntervalMs = 500;
  static constexpr int64_t kWatchIntervalMs = 100;
  static constexpr int kWatchAttempts = 600;
  static constexpr int64_t kProcessingCooldownMs = 1000;
  static constexpr size_t kPruneAbove = 50;
  static constexpr int64_t kPruneAgeMs = 60000;

  DownloadsPlistMonitor(QString downloadsPath, BundleTaker& taker, SafariDownloadStopper& stopper,
                        QObject* parent = nullptr);
  ~DownloadsPlistMonitor() override;

  std::function<void(const manager::DownloadInfo&)> onNewDownload;

  // Starts (or restarts) the folder's watch and the poll. Watches of bundles go on across a stop.
  void start();
  void stop();
  // One scan; `label` names its trigger ("Event" or "Poll") in the log.
  void scan(const QString& label);

  // The names taken up and not yet let go (tests).
  size_t recordedCount() const { return processedDownloads_.size(); }
  bool isWatching(const QString& name) const { return watchdogs_.count(name) > 0; }

 private:
  void startDirectoryWatch();
  void startPolling();
  void watchBundle(const QString& name, int attempt);

  QString downloadsPath_;
  BundleTaker& taker_;
  SafariDownloadStopper& stopper_;
  std::unique_ptr<platform::DirectoryWatch> monitorSource_;
  std::unique_ptr<platform::Timer> pollingTimer_;
  std::map<QString, int64_t> processedDownloads_;  // name → when it was last taken up (monotonic ms)
  std::set<QString> watchdogs_;                    // names with a running watch
};

}  // namespace browser
