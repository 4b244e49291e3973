#pragma once

#include <atomic>
#include <cstdint>

namespace dravo {

enum class DravoSegmentStatus : int32_t {
  Idle = 0,         // new or restored
  Connecting = 1,   // trying or retrying
  Downloading = 2,  // receiving
  Paused = 3,
  Complete = 4,
  Failed = 5,
};

// One byte range of a download and its progress. The range and progress fields are atomic: the
// segment's worker writes them while the statistics read them from another thread. The sampling
// fields belong to the worker alone.
struct DravoSegment {
  static constexpr int kSampleSlots = 20;

  std::atomic<int32_t> index{0};
  std::atomic<int64_t> start{0};
  std::atomic<int64_t> end{-1};     // inclusive; -1 with start 0: open-ended (size unknown)
  std::atomic<int64_t> current{0};  // next byte to fetch
  std::atomic<DravoSegmentStatus> status{DravoSegmentStatus::Idle};
  std::atomic<int64_t> speed{0};    // mean of the samples, bytes per second, truncated
  std::atomic<double> avgSpeed{0.0};

  int64_t samples[kSampleSlots] = {};
  int32_t ringIndex = 0;
  int32_t sampleCount = 0;
  int64_t bytesSinceSample = 0;
  int64_t lastSampleNs = 0;  // monotonic time of the last sample, or of the segment's creation

  // Complete when every byte of the range is in the file.
  bool IsComplete() const { return current.load(std::memory_order_relaxed) > end.load(std::memory_order_relaxed); }
};

}  // namespace dravo
