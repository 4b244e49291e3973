#pragma once

#include "browser/DownloadBundle.h"

#include <QString>

#include <memory>

namespace browser {

// Ends the browser's own transfer of a download that the Downloads-folder monitor has taken over,
// besides moving the bundle away: a cancel of every download in the browser's windows, a stop of
// its network process some seconds later, a cancel of the downloads that match the taken one, and
// a page script in every tab. Every step returns at once; its outcome is only logged.
class SafariDownloadStopper {
 public:
  virtual ~SafariDownloadStopper() = default;

  // `baseName` is the bundle's name without ".download".
  virtual void forceStopSafariDownload(const QString& baseName) = 0;
  virtual void scheduleWebKitNetworkingKill(const QString& baseName, double delaySeconds) = 0;
  // Also runs stopDownloadJavaScript with the same download.
  virtual void stopMatchingSafariDownload(const DownloadsFolderDownloadInfo& info) = 0;
  virtual void stopDownloadJavaScript(const DownloadsFolderDownloadInfo& info) = 0;
};

// This system's stopper. No browser here lets another program cancel its downloads or run
// scripts in its tabs, and this program ends no process it did not start: every step writes its
// log line with "not available on this system" and runs nothing.
std::unique_ptr<SafariDownloadStopper> makeSafariDownloadStopper();

}  // namespace browser
