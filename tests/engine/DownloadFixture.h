#pragma once

// What the whole-download tests share: a save and a temporary folder per test, a bridge with short
// retry pauses, and waits bounded against hangs (never timing assertions).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>

#include "TempHome.h"
#include "engine/DravoDownloadManagerBridge.h"
#include "engine/DravoStateFile.h"

namespace dravo {

inline constexpr int64_t kMiB = 1024 * 1024;

bool Exists(const std::string& path);
// Polls `condition` every few milliseconds; false when it did not hold within `timeoutMs`.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 60000);
bool Ended(const DravoDownloadStats& s);  // finished or failed
DravoDownloadStats RunToEnd(DravoDownloadManagerBridge& bridge, int timeoutMs = 60000);
DravoSavedState ReadState(const std::string& path, int64_t total);

class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override;

  std::unique_ptr<DravoDownloadManagerBridge> Bridge(const std::string& url, const std::string& name,
                                                     const std::string& cookie = "");

  testsupport::TempDir dir_;
  std::string save_, temp_;
  DravoEngineConfig fast_;
};

}  // namespace dravo
