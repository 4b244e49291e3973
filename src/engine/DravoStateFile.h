#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dravo {

// The resume-state file: little-endian integers.
//   0: totalSize (int64)   8: segmentCount (uint64)   16 + 32*i: start, end, current, index (int64 each)
// After the records a trailer tells which file the bytes belong to: the 8 bytes "DRAVOVAL", then the
// URL the download was started with, the server's strong ETag and its Last-Modified, each as a
// uint32 length followed by that many bytes. Files without a trailer (written before it existed)
// still load; they just cannot be checked against the server's validators.
struct DravoSavedSegment {
  int64_t start = 0;
  int64_t end = -1;
  int64_t current = 0;
  int32_t index = 0;
};

struct DravoSavedState {
  int64_t totalSize = 0;
  std::vector<DravoSavedSegment> segments;
  bool hasTrailer = false;   // Encode writes the trailer only when set
  std::string url;           // the URL the download was started with (before redirects)
  std::string etag;          // the server's strong ETag, empty when it gave none
  std::string lastModified;  // the server's Last-Modified, empty when it gave none
};

class DravoStateFile {
 public:
  static constexpr uint64_t kMaxSegments = 32;
  static constexpr size_t kMaxTrailerField = 1048576;
  static constexpr char kTrailerMagic[9] = "DRAVOVAL";

  enum class Verdict {
    Valid,         // use it
    ShortHeader,   // fewer than 16 bytes: ignored, kept
    Mismatch,      // another size, a count of 0 or above 32, ranges that do not fit, or bytes after
                   // the records that are no trailer: deleted
    ShortRecords,  // ends inside a record: ignored, kept
  };

  static std::string Encode(const DravoSavedState& state);
  // Reads `bytes` as a state for a download of `expectedTotal` bytes.
  static Verdict Decode(const std::string& bytes, int64_t expectedTotal, DravoSavedState& out);

  // Whole-file helpers. Write goes to path + ".tmp" (readable by the user only: the trailer holds the
  // URL), is flushed, then renamed over `path`.
  static bool ReadAll(const std::string& path, std::string& bytes);
  static bool WriteAtomically(const std::string& path, const std::string& bytes, std::string& error);
};

}  // namespace dravo
