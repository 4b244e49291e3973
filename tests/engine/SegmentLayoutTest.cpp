// Pure tables: the adaptive settings, the segment layout and the resume-state file format.
#include <gtest/gtest.h>

#include "engine/DravoSegmentLayout.h"
#include "engine/DravoStateFile.h"

namespace dravo {
namespace {

// The constants are 64-bit so that products such as 30 * kGiB + 1 fit. Plain int arithmetic would
// overflow above 2 GiB.
constexpr int64_t kMiB = 1024 * 1024;
constexpr int64_t kGiB = 1024 * kMiB;

// Each size tier is checked at its inclusive upper bound and one byte above it. For example, 100
// MiB is still a Small file and 100 MiB + 1 is Medium. Zero and negative sizes both map to the
// Unknown row, which uses the same 4 connections and 32768-byte buffer as Small.
TEST(AdaptiveSettingsTest, RowsAndInclusiveUpperBounds) {
  const struct {
    int64_t size;
    int32_t connections;
    int32_t buffer;
    const char* lineStart;
  } cases[] = {
      {0, 4, 32768, "[Adaptive] Unknown size"},
      {-1, 4, 32768, "[Adaptive] Unknown size"},
      {1, 4, 32768, "[Adaptive] Small file"},
      {100 * kMiB, 4, 32768, "[Adaptive] Small file"},
      {100 * kMiB + 1, 8, 65536, "[Adaptive] Medium file"},
      {3 * kGiB, 8, 65536, "[Adaptive] Medium file"},
      {3 * kGiB + 1, 12, 262144, "[Adaptive] Large file"},
      {10 * kGiB, 12, 262144, "[Adaptive] Large file"},
      {10 * kGiB + 1, 16, 524288, "[Adaptive] Very large file"},
      {30 * kGiB, 16, 524288, "[Adaptive] Very large file"},
      {30 * kGiB + 1, 16, 1048576, "[Adaptive] Ultra large file"},
  };
  for (const auto& c : cases) {
    // The trace prints the failing row's size, since all rows share one loop.
    SCOPED_TRACE(c.size);
    DravoAdaptiveSettings s = AdaptiveSettingsFor(c.size);
    EXPECT_EQ(s.connections, c.connections);
    EXPECT_EQ(s.bufferSize, c.buffer);
    // The timeout is the same 15000 ms in every row; only connections, buffer and log line vary.
    EXPECT_EQ(s.timeoutMs, 15000);
    // rfind with position 0 can only match at index 0, so it returns 0 exactly when the line
    // starts with the expected prefix and npos otherwise. Any text after the prefix is free.
    EXPECT_EQ(std::string(s.line).rfind(c.lineStart, 0), 0u) << s.line;
  }
}

// The expected ranges follow chunk = size / count. Each segment gets chunk bytes and the last
// takes the remainder. For 10 bytes in 4 the chunk is 2, giving 0-1, 2-3, 4-5 and a last segment
// of 6-9. For 3 bytes in 4 the chunk is 0, so three segments are empty {0,-1} and the last holds
// all of 0-2.
TEST(SegmentLayoutTest, SplitsByIntegerChunksWithTheRemainderLast) {
  using R = std::vector<std::pair<int64_t, int64_t>>;
  const struct {
    int64_t size;
    int32_t count;
    R ranges;
  } cases[] = {
      {1048576, 4, {{0, 262143}, {262144, 524287}, {524288, 786431}, {786432, 1048575}}},
      {10, 4, {{0, 1}, {2, 3}, {4, 5}, {6, 9}}},
      {3, 4, {{0, -1}, {0, -1}, {0, -1}, {0, 2}}},  // three empty segments, one with the file
      {1, 4, {{0, -1}, {0, -1}, {0, -1}, {0, 0}}},
      {4194304, 1, {{0, 4194303}}},
      {0, 4, {{0, -1}}},   // unknown size: one open-ended segment, never four copies
      {-1, 4, {{0, -1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes in " + std::to_string(c.count));
    std::vector<DravoSegmentRange> layout = CreateSegmentLayout(c.size, c.count);
    ASSERT_EQ(layout.size(), c.ranges.size());
    std::vector<DravoSegmentProgress> progress;
    for (size_t i = 0; i < layout.size(); ++i) {
      EXPECT_EQ(layout[i].start, c.ranges[i].first);
      EXPECT_EQ(layout[i].end, c.ranges[i].second);
      // Progress starts with current equal to start, meaning no bytes are done yet. This is the
      // state a fresh layout would be saved in.
      progress.push_back({layout[i].start, layout[i].end, layout[i].start});
    }
    // Every layout with a positive size must pass the check, including the 3-byte one whose empty
    // {0,-1} segments all sit at 0. The single open-ended segment for a size of 0 or -1 must fail.
    EXPECT_EQ(IsConsistentLayout(c.size, progress), c.size > 0);
  }
}

// Each row changes one thing in the valid two-segment layout {0,4},{5,9} of a 10-byte file.
// current may run from start up to end + 1.
TEST(SegmentLayoutTest, ConsistencyCheckRefusesGapsOverlapsAndWildProgress) {
  using P = std::vector<DravoSegmentProgress>;
  // current 5 is end + 1 of the first segment, which means that segment is complete, not overrun.
  EXPECT_TRUE(IsConsistentLayout(10, P{{0, 4, 5}, {5, 9, 7}}));  // first segment complete
  EXPECT_FALSE(IsConsistentLayout(10, P{{0, 4, 0}, {6, 9, 6}}));  // gap
  EXPECT_FALSE(IsConsistentLayout(10, P{{0, 5, 0}, {5, 9, 5}}));  // overlap
  EXPECT_FALSE(IsConsistentLayout(10, P{{0, 4, 0}, {5, 8, 5}}));  // short of the end
  // current 6 is two past end 4, beyond the end + 1 allowed for a finished segment.
  EXPECT_FALSE(IsConsistentLayout(10, P{{0, 4, 6}, {5, 9, 5}}));  // progress past its range
  EXPECT_FALSE(IsConsistentLayout(10, P{{0, 4, -1}, {5, 9, 5}}));
  EXPECT_FALSE(IsConsistentLayout(10, P{{0, 9, 0}, {10, 12, 10}}));  // past the file
  // A total of zero is refused however the segments look, so an unknown size can never be resumed
  // from a saved layout.
  EXPECT_FALSE(IsConsistentLayout(0, P{{0, -1, 0}}));
}

// Builds a saved state of eight segments, each half done, with index equal to its position. At 200
// MiB the chunk is 26214400, so the first record is start 0, end 26214399, current 13107199.
DravoSavedState EightSegments(int64_t total) {
  DravoSavedState state;
  state.totalSize = total;
  for (const DravoSegmentRange& r : CreateSegmentLayout(total, 8)) {
    state.segments.push_back({r.start, r.end, r.start + (r.end - r.start) / 2,
                              static_cast<int32_t>(state.segments.size())});
  }
  return state;
}

TEST(StateFileTest, RoundTripsTheLittleEndianLayout) {
  DravoSavedState state = EightSegments(200 * kMiB);
  std::string bytes = DravoStateFile::Encode(state);
  // 272 bytes = a 16-byte header (total size and segment count, 8 bytes each) + 8 records of 32
  // bytes (start, end and current as 8 bytes each, then the index at offset 24).
  ASSERT_EQ(bytes.size(), 272u);
  // 200 MiB is 209715200 = 0x0C800000. Stored least-significant byte first, byte 0 is 0x00 and
  // byte 3 is 0x0C.
  EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x00);  // 200 MiB = 0x0C800000, little-endian
  EXPECT_EQ(static_cast<unsigned char>(bytes[3]), 0x0C);
  EXPECT_EQ(static_cast<unsigned char>(bytes[8]), 8);  // segment count
  // 16 + 32 * 7 + 24 = 264 is the index field of the eighth record, which holds 7.
  EXPECT_EQ(static_cast<unsigned char>(bytes[16 + 32 * 7 + 24]), 7);  // last record's index

  DravoSavedState read;
  // Decode is given the size the caller expects; the stored total must equal it for a Valid
  // verdict.
  ASSERT_EQ(DravoStateFile::Decode(bytes, 200 * kMiB, read), DravoStateFile::Verdict::Valid);
  ASSERT_EQ(read.segments.size(), 8u);
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(read.segments[i].start, state.segments[i].start);
    EXPECT_EQ(read.segments[i].end, state.segments[i].end);
    EXPECT_EQ(read.segments[i].current, state.segments[i].current);
    EXPECT_EQ(read.segments[i].index, static_cast<int32_t>(i));
  }
  EXPECT_FALSE(read.hasTrailer);  // a file of the earlier form loads, with nothing to check against

  // The trailer follows the unchanged records: magic, then three length-prefixed texts.
  state.hasTrailer = true;
  state.url = "https://h/f.bin?t=1";
  state.etag = "\"abc\"";
  state.lastModified = "";
  std::string withTrailer = DravoStateFile::Encode(state);
  // The trailer adds 8 bytes of magic, then a 4-byte length plus text for each of three fields: 19
  // bytes of URL, 5 of ETag and 0 of Last-Modified. That gives 272 + 44 = 316.
  ASSERT_EQ(withTrailer.size(), 272u + 8 + 4 + 19 + 4 + 5 + 4);
  // The first 272 bytes match the trailer-less encoding byte for byte, so the records sit at the
  // same offsets in both forms.
  EXPECT_EQ(withTrailer.substr(0, 272), bytes);
  EXPECT_EQ(withTrailer.substr(272, 8), "DRAVOVAL");
  // The URL length prefix starts at 280 (272 + 8). Its low byte is 19 and the text begins 4 bytes
  // later at 284.
  EXPECT_EQ(static_cast<unsigned char>(withTrailer[280]), 19);
  EXPECT_EQ(withTrailer.substr(284, 19), state.url);
  ASSERT_EQ(DravoStateFile::Decode(withTrailer, 200 * kMiB, read), DravoStateFile::Verdict::Valid);
  EXPECT_TRUE(read.hasTrailer);
  EXPECT_EQ(read.url, state.url);
  EXPECT_EQ(read.etag, state.etag);
  EXPECT_EQ(read.lastModified, "");
  EXPECT_EQ(read.segments.size(), 8u);
}

// Every case must be refused with a specific verdict and must leave out.segments empty.
TEST(StateFileTest, VerdictsForFilesThatDoNotFit) {
  const int64_t total = 200 * kMiB;
  const std::string good = DravoStateFile::Encode(EightSegments(total));
  auto withCount = [&](uint64_t count) {
    std::string b = good;
    // Overwrites the 8-byte little-endian segment count at offsets 8 to 15, leaving the records
    // untouched.
    for (int i = 0; i < 8; ++i) b[8 + i] = static_cast<char>((count >> (8 * i)) & 0xFF);
    return b;
  };
  DravoSavedState gap = EightSegments(total);
  // Moving segment 3's start up by one leaves a one-byte gap after segment 2's end.
  gap.segments[3].start += 1;
  DravoSavedState beyond = EightSegments(total);
  // current = end + 2 is one past the largest value a finished segment may hold.
  beyond.segments[2].current = beyond.segments[2].end + 2;
  DravoSavedState swapped = EightSegments(total);
  // Record 1 now claims index 5, so the stored indices no longer follow the record order.
  swapped.segments[1].index = 5;
  DravoSavedState thirtyThree;
  thirtyThree.totalSize = total;
  // The 33 ranges tile the file correctly and Encode writes them, yet Decode must still answer
  // Mismatch for that count.
  for (const DravoSegmentRange& r : CreateSegmentLayout(total, 33)) {
    thirtyThree.segments.push_back({r.start, r.end, r.start, static_cast<int32_t>(thirtyThree.segments.size())});
  }

  DravoSavedState trailed = EightSegments(total);
  trailed.hasTrailer = true;
  trailed.url = "http://h/f";
  const std::string withTrailer = DravoStateFile::Encode(trailed);

  using V = DravoStateFile::Verdict;
  // The short inputs are 15 bytes (one short of the header) and 16 + 224 + 10 = 250 bytes (10
  // bytes into the eighth record).
  const struct {
    const char* what;
    std::string bytes;
    int64_t expected;
    V verdict;
  } cases[] = {
      {"another size", good, total + 1, V::Mismatch},
      {"no segments", withCount(0), total, V::Mismatch},
      {"33 segments", DravoStateFile::Encode(thirtyThree), total, V::Mismatch},
      {"a gap between ranges", DravoStateFile::Encode(gap), total, V::Mismatch},
      {"progress past a range", DravoStateFile::Encode(beyond), total, V::Mismatch},
      {"records out of order", DravoStateFile::Encode(swapped), total, V::Mismatch},
      {"short header", good.substr(0, 15), total, V::ShortHeader},
      {"ends inside a record", good.substr(0, 16 + 32 * 7 + 10), total, V::ShortRecords},
      // Bytes after the records must be a whole trailer: anything else could be another format.
      {"bytes after the records that are no trailer", good + "garbage!", total, V::Mismatch},
      {"trailer cut short", withTrailer.substr(0, withTrailer.size() - 1), total, V::Mismatch},
      {"bytes after the trailer", withTrailer + "x", total, V::Mismatch},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DravoSavedState out;
    EXPECT_EQ(DravoStateFile::Decode(c.bytes, c.expected, out), c.verdict);
    // A refused file leaves no partial segments behind, so a caller cannot act on half-decoded
    // state.
    EXPECT_TRUE(out.segments.empty());
  }
}

}  // namespace
}  // namespace dravo
