/*
 * Each bridge copies its seven strings into one DravoDownloadConfig and builds one
 * DravoSegmentManager from it. Every control and query method then forwards to that manager. When
 * no manager is held, the queries give empty defaults instead: zeroed stats, false, or an empty
 * path.
 */
#include "engine/DravoDownloadManagerBridge.h"

#include "engine/DravoDownloadConfig.h"
#include "engine/DravoSegmentManager.h"

namespace dravo {

DravoDownloadManagerBridge::DravoDownloadManagerBridge(const std::string& url, const std::string& filename,
                                                       const std::string& savePath, const std::string& tempPath,
                                                       const std::string& userAgent, const std::string& cookie,
                                                       const std::string& referer, const DravoEngineConfig& engine) {
  DravoDownloadConfig config;
  config.url = url;
  config.filename = filename;
  config.savePath = savePath;
  config.tempPath = tempPath;
  config.userAgent = userAgent;
  config.cookie = cookie;
  config.referer = referer;
  // The connection count and range use are fixed here; callers cannot choose them through this
  // constructor.
  config.connections = 8;
  config.noRange = false;
  // _manager is set only here. The null checks below are the only thing between a missing manager
  // and a crash.
  _manager = std::make_unique<DravoSegmentManager>(config, engine);
}

// Defaulted here, where DravoSegmentManager is a complete type, because the unique_ptr must see
// its full definition to delete it; whatever the manager does on release happens in its own
// destructor.
DravoDownloadManagerBridge::~DravoDownloadManagerBridge() = default;

void DravoDownloadManagerBridge::start() {
  if (_manager) _manager->Start();
}

void DravoDownloadManagerBridge::pause() {
  if (_manager) _manager->Pause();
}

void DravoDownloadManagerBridge::resume() {
  if (_manager) _manager->Resume();
}

void DravoDownloadManagerBridge::cancel() {
  if (_manager) _manager->Cancel();
}

DravoDownloadStats DravoDownloadManagerBridge::getStats() const {
  // Without a manager this is a default DravoDownloadStats: Idle, no bytes, not running.
  return _manager ? _manager->GetStats() : DravoDownloadStats{};
}

// Without a manager this returns false at once rather than waiting for the timeout.
bool DravoDownloadManagerBridge::waitForEnd(int timeoutMs) const { return _manager && _manager->WaitForEnd(timeoutMs); }

std::string DravoDownloadManagerBridge::tempFilePath() const { return _manager ? _manager->TempFilePath() : ""; }

std::string DravoDownloadManagerBridge::stateFilePath() const { return _manager ? _manager->StateFilePath() : ""; }

std::string DravoDownloadManagerBridge::finalFilePath() const { return _manager ? _manager->FinalFilePath() : ""; }

}  // namespace dravo
