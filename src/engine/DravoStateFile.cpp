/*
 * Turns a saved download state into bytes and back, and moves those bytes to and from disk. Encode
 * writes the header, one 32-byte record per segment and, when hasTrailer is set, the magic and
 * three length-prefixed fields. Decode checks the same layout and the expected total, and reports
 * the outcome as a Verdict. The read cap in ReadAll is the largest encoding Decode can accept.
 */
#include "engine/DravoStateFile.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "engine/DravoSegmentLayout.h"

namespace dravo {
namespace {

// Writes all 8 bytes with the low byte first: 0x0102 becomes 02 01 00 00 00 00 00 00.
void PutLE(std::string& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Walks from the last byte back to the first, so the first byte ends up in the low bits; the
// caller must have checked that `bytes` bytes exist at `at`.
uint64_t GetLE(const std::string& in, size_t at, int bytes = 8) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(in[at + i]);
  return v;
}

void PutField(std::string& out, const std::string& field) {
  // A field over the limit is written as empty (length 0), so everything Encode produces stays
  // within what GetField accepts.
  const std::string& f = field.size() > DravoStateFile::kMaxTrailerField ? std::string() : field;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((f.size() >> (8 * i)) & 0xFF));
  out += f;
}

// One length-prefixed field at `at`; false when it does not fit.
bool GetField(const std::string& in, size_t& at, std::string& field) {
  if (in.size() - at < 4) return false;
  uint64_t length = GetLE(in, at, 4);
  at += 4;
  if (length > DravoStateFile::kMaxTrailerField || in.size() - at < length) return false;
  field = in.substr(at, static_cast<size_t>(length));
  at += static_cast<size_t>(length);
  return true;
}

// The largest state Decode accepts: the 16-byte header, 32 records of 32 bytes, the 8-byte magic
// and three fields at their length limit.
constexpr size_t kMaxFileBytes =
    16 + 32 * DravoStateFile::kMaxSegments + 8 + 3 * (4 + DravoStateFile::kMaxTrailerField);

}  // namespace

std::string DravoStateFile::Encode(const DravoSavedState& state) {
  std::string out;
  out.reserve(16 + 32 * state.segments.size());
  PutLE(out, static_cast<uint64_t>(state.totalSize));
  PutLE(out, state.segments.size());
  for (const DravoSavedSegment& s : state.segments) {
    PutLE(out, static_cast<uint64_t>(s.start));
    PutLE(out, static_cast<uint64_t>(s.end));
    PutLE(out, static_cast<uint64_t>(s.current));
    // The int32 index is sign-extended to 64 bits; Decode keeps only the low 32 bits, so -1 comes
    // back as -1.
    PutLE(out, static_cast<uint64_t>(static_cast<int64_t>(s.index)));
  }
  if (state.hasTrailer) {
    out.append(kTrailerMagic, 8);
    PutField(out, state.url);
    PutField(out, state.etag);
    PutField(out, state.lastModified);
  }
  return out;
}

DravoStateFile::Verdict DravoStateFile::Decode(const std::string& bytes, int64_t expectedTotal,
                                               DravoSavedState& out) {
  // Cleared first, so every verdict other than Valid leaves `out` empty.
  out = DravoSavedState{};
  if (bytes.size() < 16) return Verdict::ShortHeader;
  int64_t total = static_cast<int64_t>(GetLE(bytes, 0));
  uint64_t count = GetLE(bytes, 8);
  if (total != expectedTotal || count == 0 || count > kMaxSegments) return Verdict::Mismatch;
  // count is at most 32 here, so the sum cannot overflow; two segments need at least 80 bytes.
  if (bytes.size() < 16 + 32 * count) return Verdict::ShortRecords;
  DravoSavedState state;
  state.totalSize = total;
  std::vector<DravoSegmentProgress> check;
  for (uint64_t i = 0; i < count; ++i) {
    size_t at = 16 + 32 * i;
    DravoSavedSegment s;
    s.start = static_cast<int64_t>(GetLE(bytes, at));
    s.end = static_cast<int64_t>(GetLE(bytes, at + 8));
    s.current = static_cast<int64_t>(GetLE(bytes, at + 16));
    s.index = static_cast<int32_t>(GetLE(bytes, at + 24) & 0xFFFFFFFFu);
    // Records must appear in index order: record i carries index i.
    if (s.index != static_cast<int32_t>(i)) return Verdict::Mismatch;
    state.segments.push_back(s);
    check.push_back({s.start, s.end, s.current});
  }
  // A state whose ranges do not tile the file could place bytes at the wrong offsets.
  if (!IsConsistentLayout(total, check)) return Verdict::Mismatch;
  size_t at = 16 + 32 * count;
  // Bytes after the records must form a whole trailer that ends exactly at the end of the input;
  // no bytes at all means a file without a trailer.
  if (at < bytes.size()) {
    if (bytes.compare(at, 8, kTrailerMagic, 8) != 0) return Verdict::Mismatch;
    at += 8;
    if (!GetField(bytes, at, state.url) || !GetField(bytes, at, state.etag) ||
        !GetField(bytes, at, state.lastModified) || at != bytes.size()) {
      return Verdict::Mismatch;
    }
    state.hasTrailer = true;
  }
  out = std::move(state);
  return Verdict::Valid;
}

bool DravoStateFile::ReadAll(const std::string& path, std::string& bytes) {
  bytes.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof(buf));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(buf, static_cast<size_t>(n));
    // Stops once the buffer is past the largest valid size, so reading an oversized file ends
    // after at most one more buffer.
    if (bytes.size() > kMaxFileBytes) break;  // more than any valid state
  }
  ::close(fd);
  return true;
}

bool DravoStateFile::WriteAtomically(const std::string& path, const std::string& bytes, std::string& error) {
  std::string tmp = path + ".tmp";
  ::unlink(tmp.c_str());  // a leftover keeps its old mode otherwise
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = std::strerror(errno);
      ::close(fd);
      ::unlink(tmp.c_str());
      return false;
    }
    done += static_cast<size_t>(n);
  }
  bool flushed = ::fsync(fd) == 0;
  // errno is saved before close, which may overwrite it.
  int flushErr = errno;
  bool closed = ::close(fd) == 0;
  if (!flushed || !closed) {
    error = std::strerror(flushed ? errno : flushErr);
    ::unlink(tmp.c_str());
    return false;
  }
  // rename replaces `path` in one step, so a reader sees either the old state or the whole new
  // one.
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    error = std::strerror(errno);
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace dravo
