#include "DownloadFixture.h"

#include <signal.h>

#include <chrono>
#include <thread>

#include "ChildProcess.h"

namespace dravo {

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

bool Ended(const DravoDownloadStats& s) {
  return s.state == DravoDownloadState::Finished || s.state == DravoDownloadState::Failed;
}

DravoDownloadStats RunToEnd(DravoDownloadManagerBridge& bridge, int timeoutMs) {
  bridge.waitForEnd(timeoutMs);
  return bridge.getStats();
}

DravoSavedState ReadState(const std::string& path, int64_t total) {
  DravoSavedState state;
  DravoStateFile::Decode(enginetest::ReadWholeFile(path), total, state);
  return state;
}

void DownloadTest::SetUp() {
  ::signal(SIGPIPE, SIG_IGN);
  save_ = dir_.path() + "/save";
  temp_ = dir_.path() + "/temp";
  ::mkdir(save_.c_str(), 0755);
  ::mkdir(temp_.c_str(), 0755);
  fast_.retryPauseMs = 20;
}

std::unique_ptr<DravoDownloadManagerBridge> DownloadTest::Bridge(const std::string& url, const std::string& name,
                                                                 const std::string& cookie) {
  return std::make_unique<DravoDownloadManagerBridge>(url, name, save_, temp_, "", cookie, "", fast_);
}

}  // namespace dravo
