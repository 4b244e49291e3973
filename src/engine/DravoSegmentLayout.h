#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dravo {

// The adaptive table: connections, receive buffer and timeout chosen by the file's size.
struct DravoAdaptiveSettings {
  int32_t connections = 4;
  int32_t bufferSize = 32768;
  int32_t timeoutMs = 15000;
  const char* line = "";  // the diagnostic line of the row
};

DravoAdaptiveSettings AdaptiveSettingsFor(int64_t totalSize);

// One byte range [start, end], end inclusive; end = -1 with start 0 for an open-ended range.
struct DravoSegmentRange {
  int64_t start = 0;
  int64_t end = -1;
};

// Splits a file of `totalSize` bytes into `count` ranges of totalSize / count bytes, the last one
// taking the remainder (so ranges of a file smaller than `count` may be empty). An unknown size
// (0 or less) gives one open-ended range.
std::vector<DravoSegmentRange> CreateSegmentLayout(int64_t totalSize, int32_t count);

// True when the ranges tile [0, totalSize) in order, without gap or overlap, and every `current`
// lies within its range (from start to end + 1). Used to trust a saved state and before saving.
struct DravoSegmentProgress {
  int64_t start = 0;
  int64_t end = -1;
  int64_t current = 0;
};
bool IsConsistentLayout(int64_t totalSize, const std::vector<DravoSegmentProgress>& segments);

}  // namespace dravo
