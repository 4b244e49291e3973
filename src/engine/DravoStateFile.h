#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dravo {

// The resume-state file: little-endian integers, no magic and no version.
//   0: totalSize (int64)   8: segmentCount (uint64)   16 + 32*i: start, end, current, index (int64 each)
struct DravoSavedSegment {
  int64_t start = 0;
  int64_t end = -1;
  int64_t current = 0;
  int32_t index = 0;
};

struct DravoSavedState {
  int64_t totalSize = 0;
  std::vector<DravoSavedSegment> segments;
};

class DravoStateFile {
 public:
  static constexpr uint64_t kMaxSegments = 32;

  enum class Verdict {
    Valid,         // use it
    ShortHeader,   // fewer than 16 bytes: ignored, kept
    Mismatch,      // another size, a count of 0 or above 32, or ranges that do not fit: deleted
    ShortRecords,  // ends inside a record: ignored, kept
  };

  static std::string Encode(const DravoSavedState& state);
  // Reads `bytes` as a state for a download of `expectedTotal` bytes.
  static Verdict Decode(const std::string& bytes, int64_t expectedTotal, DravoSavedState& out);

  // Whole-file helpers. Write goes to path + ".tmp", is flushed, then renamed over `path`.
  static bool ReadAll(const std::string& path, std::string& bytes);
  static bool WriteAtomically(const std::string& path, const std::string& bytes, std::string& error);
};

}  // namespace dravo
