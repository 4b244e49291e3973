#pragma once

#include <cstdint>
#include <string>

namespace dravo {

// Where a download stands, as far as the engine knows.
enum class DravoDownloadState : int32_t {
  Idle = 0,       // created, never started
  Running = 1,    // probing, preparing, fetching or finalizing
  Paused = 2,     // stopped by a pause; the resume state is written
  Finished = 3,   // the file is in place at its final path
  Failed = 4,     // stopped for good; `failureReason` says why
  Cancelled = 5,  // stopped and its working files deleted
};

const char* DravoDownloadStateName(DravoDownloadState state);

// The engine's progress report, returned by value.
struct DravoDownloadStats {
  int64_t downloadedBytes = 0;  // bytes in the temporary file, summed over the segments
  int64_t totalBytes = 0;       // size found by the probe; 0 before it answered or without a size
  double speed = 0.0;           // bytes per second, summed over the receiving segments
  int32_t activeConnections = 0;
  bool isRunning = false;
  DravoDownloadState state = DravoDownloadState::Idle;
  std::string failureReason;  // set with DravoDownloadState::Failed, e.g. "HTTP 404"
};

}  // namespace dravo
