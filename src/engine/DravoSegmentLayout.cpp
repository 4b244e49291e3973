/*
 * Chooses a download's connection count, receive buffer and timeout from the file's size, splits
 * the file into byte ranges for the segments, and checks that a list of ranges with progress still
 * covers the file. CreateSegmentLayout supplies a fresh segment table; IsConsistentLayout decides
 * whether a saved table may be trusted or written.
 */
#include "engine/DravoSegmentLayout.h"

namespace dravo {

// Rows are tried from the smallest bound up, so the first bound the size does not exceed wins: a 2
// GiB file passes the 100 MiB test and stops at the 3 GiB row, giving 8 connections and a 64 KiB
// buffer. Every row has the same 15000 ms timeout.
DravoAdaptiveSettings AdaptiveSettingsFor(int64_t totalSize) {
  constexpr int64_t kMiB = 1024LL * 1024;
  constexpr int64_t kGiB = 1024LL * kMiB;
  if (totalSize <= 0) {
    return {4, 32768, 15000, "[Adaptive] Unknown size: 4 connections, 32KB buffer, 15s timeout"};
  }
  if (totalSize <= 100 * kMiB) {
    return {4, 32768, 15000, "[Adaptive] Small file (<100MB): 4 connections, 32KB buffer, 15s timeout"};
  }
  if (totalSize <= 3 * kGiB) {
    return {8, 65536, 15000, "[Adaptive] Medium file (100MB-3GB): 8 connections, 64KB buffer, 15s timeout"};
  }
  if (totalSize <= 10 * kGiB) {
    return {12, 262144, 15000, "[Adaptive] Large file (3GB-10GB): 12 connections, 256KB buffer, 15s timeout"};
  }
  if (totalSize <= 30 * kGiB) {
    return {16, 524288, 15000,
            "[Adaptive] Very large file (10GB-30GB): 16 connections, 512KB buffer, 15s timeout"};
  }
  return {16, 1048576, 15000, "[Adaptive] Ultra large file (>30GB): 16 connections, 1MB buffer, 15s timeout"};
}

std::vector<DravoSegmentRange> CreateSegmentLayout(int64_t totalSize, int32_t count) {
  // An unknown size, or a count below 1, gives a single open-ended range {0, -1}.
  if (totalSize <= 0 || count < 1) return {DravoSegmentRange{0, -1}};
  std::vector<DravoSegmentRange> ranges;
  ranges.reserve(static_cast<size_t>(count));
  // Integer division leaves the remainder to the last range: totalSize 10 with count 3 gives chunk
  // 3 and ranges 0-2, 3-5, 6-9.
  int64_t chunk = totalSize / count;
  for (int32_t i = 0; i < count; ++i) {
    int64_t start = i * chunk;
    int64_t end = (i == count - 1) ? totalSize - 1 : start + chunk - 1;
    ranges.push_back({start, end});
  }
  return ranges;
}

bool IsConsistentLayout(int64_t totalSize, const std::vector<DravoSegmentProgress>& segments) {
  if (totalSize <= 0 || segments.empty()) return false;
  int64_t next = 0;
  for (const DravoSegmentProgress& s : segments) {
    // An empty range (end == start - 1) passes. Example: total 10 with {0,4,current 2} and
    // {5,9,current 10} is accepted, with next ending at 10.
    if (s.start != next || s.end < s.start - 1 || s.end >= totalSize) return false;
    if (s.current < s.start || s.current > s.end + 1) return false;
    next = s.end + 1;
  }
  return next == totalSize;
}

}  // namespace dravo
