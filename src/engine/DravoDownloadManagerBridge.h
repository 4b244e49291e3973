#pragma once

#include <memory>
#include <string>

#include "engine/DravoDownloadStats.h"
#include "engine/DravoEngineConfig.h"

namespace dravo {

class DravoSegmentManager;

// The one door from the rest of the application into the engine: one bridge per download, built
// from seven strings, owning one segment manager. Everything the engine tells the application
// travels through getStats() (waitForEnd only waits for a change of it). Releasing the bridge of a running download pauses it and keeps its
// working files for a later run.
class DravoDownloadManagerBridge {
 public:
  DravoDownloadManagerBridge(const std::string& url, const std::string& filename, const std::string& savePath,
                             const std::string& tempPath, const std::string& userAgent, const std::string& cookie,
                             const std::string& referer, const DravoEngineConfig& engine = {});
  ~DravoDownloadManagerBridge();  // pauses the download (resume state written) and releases it
  DravoDownloadManagerBridge(const DravoDownloadManagerBridge&) = delete;
  DravoDownloadManagerBridge& operator=(const DravoDownloadManagerBridge&) = delete;

  void start();   // returns at once
  void pause();   // returns when the workers have ended and the resume state is written
  void resume();  // returns at once
  void cancel();  // returns when the workers have ended and both working files are deleted
  // Never blocks. state tells running / paused / finished / failed (with failureReason) apart.
  DravoDownloadStats getStats() const;
  // Blocks up to `timeoutMs` until the download has finished or failed, and tells whether it has:
  // for a thread of its own that has nothing else to do meanwhile (a command-line tool), which
  // then learns of the end at once instead of at its next look.
  bool waitForEnd(int timeoutMs) const;

  // Where the engine keeps this download's files.
  std::string tempFilePath() const;
  std::string stateFilePath() const;
  std::string finalFilePath() const;

 private:
  std::unique_ptr<DravoSegmentManager> _manager;
};

}  // namespace dravo
