/*
 * DravoEngineSocket runs one HTTP exchange over its member `socket`. ParseURL keeps the host,
 * port, path and security flag, and Connect opens the connection. SendRequest builds the request
 * from those fields, sends it and reads the answer head through ReadHeaders, which skips interim
 * 1xx answers. Recv then hands out body bytes, bounded by Content-Length or decoded from chunked
 * framing. Calls must go in that order. Each failure leaves its text in lastError_, which
 * LastError prefers over the inner socket's own.
 */
#include "engine/DravoEngineSocket.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>

#include "engine/DravoHttp.h"
#include "engine/DravoLog.h"

namespace dravo {
namespace {

// Longest chunk-size or trailer line accepted; a longer line counts as a broken body.
constexpr size_t kMaxChunkLineBytes = 4096;

// The steady clock keeps deadlines unaffected by changes to the wall clock.
int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A case-blind substring search: "gzip, Chunked" matches, but so does any value merely containing
// the token.
bool HasToken(const std::string& value, const char* token) {
  std::string lower;
  for (char c : value) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return lower.find(token) != std::string::npos;
}

}  // namespace

const std::string& DravoEngineSocket::LastError() const {
  // The engine's own message wins; the socket's shows only when none was set.
  return lastError_.empty() ? socket.LastError() : lastError_;
}

bool DravoEngineSocket::ParseURL(const std::string& url) {
  // Only the redacted form reaches the log and the error text.
  const std::string shown = RedactURL(url);
  DRAVO_LOG("[DravoEngineSocket] Parsing URL: " << shown);
  DravoURL parsed = dravo::ParseURL(url);
  // Validity is recorded even when the URL is refused below.
  urlValid_ = parsed.valid;
  // Checked before validity, so a URL with a user name gets this message even when it is also
  // invalid.
  if (parsed.userInfo) {
    DRAVO_LOG("[DravoEngineSocket] ❌ URL with a user name refused: " << shown);
    lastError_ = "User names and passwords in URLs are not supported";
    return false;
  }
  if (!parsed.valid) {
    DRAVO_LOG("[DravoEngineSocket] ❌ Invalid URL: " << shown);
    lastError_ = "Invalid URL: " + shown;
    return false;
  }
  // The fields change only on success; a refused URL leaves the previous host, port and path in
  // place.
  host = parsed.host;
  port = parsed.port;
  path = parsed.path;
  secure = parsed.secure;
  hostHeader_ = parsed.hostHeader;
  DRAVO_LOG("[DravoEngineSocket] Parsed - Host: " << host << ", Port: " << port << ", Path: " << RedactQuery(path)
                                                  << ", Secure: " << (secure ? 1 : 0));
  return true;
}

bool DravoEngineSocket::Connect(const std::string& url) {
  if (!ParseURL(url)) return false;
  DRAVO_LOG("[DravoEngineSocket] Connecting...");
  bool ok = socket.Connect(host, port, secure);
  DRAVO_LOG("[DravoEngineSocket] Connect result: " << (ok ? "SUCCESS" : "FAILED"));
  return ok;
}

// A missing header and one with an empty value both give an empty string.
std::string DravoEngineSocket::GetHeader(const std::string& lowerName) const {
  auto it = headers.find(lowerName);
  return it == headers.end() ? std::string() : it->second;
}

bool DravoEngineSocket::SendRequest(const DravoDownloadConfig& config, int64_t rangeStart, int64_t rangeEnd,
                                    const std::string& ifRange) {
  DRAVO_LOG("[DravoEngineSocket] SendRequest called");
  // Connect must have succeeded first.
  if (!socket.IsConnected()) {
    DRAVO_LOG("[DravoEngineSocket] Socket not connected!");
    lastError_ = "Not connected";
    return false;
  }
  // Rebuilt from the stored parts so the request carries exactly what ParseURL kept.
  DravoURL url;
  url.valid = urlValid_;
  url.host = host;
  url.port = port;
  url.path = path;
  url.secure = secure;
  url.hostHeader = hostHeader_;
  std::string request = BuildRequest(url, config, rangeStart, rangeEnd, ifRange);
  DRAVO_LOG("[DravoEngineSocket] Sending request (" << request.size() << " bytes):");
  DRAVO_LOG(RequestPreviewForLog(request, 200) << "...");
  int64_t sent = socket.Send(request);
  DRAVO_LOG("[DravoEngineSocket] Send result: " << sent << " bytes");
  // Only a negative count fails, and lastError_ is left as it was, so LastError then shows the
  // socket's message.
  if (sent < 0) {
    DRAVO_LOG("[DravoEngineSocket] Send failed!");
    return false;
  }
  bool ok = ReadHeaders();
  DRAVO_LOG("[DravoEngineSocket] ReadHeaders result: " << (ok ? "OK" : "FAILED"));
  DRAVO_LOG("[DravoEngineSocket] Status code: " << statusCode);
  DRAVO_LOG("[DravoEngineSocket] Content-Length: " << contentLength);
  return ok;
}

// Reads one byte at a time so that not a byte past the blank line is taken from the body. Returns
// true only when the block ends in CR LF CR LF within `budget` bytes.
bool DravoEngineSocket::ReadHeaderBlock(std::string& block, int64_t deadlineNs, size_t budget) {
  block.clear();
  block.reserve(1024);
  const int32_t timeoutMs = socket.Timeout();
  int32_t zeroReads = 0;
  bool complete = false;
  bool late = false;
  while (block.size() < budget) {
    // Every byte waits at most for what is left of the block's deadline, so a server that sends
    // its headers a byte at a time cannot keep the exchange going for ever.
    const int64_t leftMs = (deadlineNs - NowNs() + 999999) / 1000000;  // rounded up: never short of it
    if (leftMs <= 0) {
      late = true;
      break;
    }
    // Each receive waits for whichever is smaller, the configured timeout or what remains: 60000
    // ms configured with 300 ms left waits 300.
    socket.SetTimeout(static_cast<int32_t>(std::min<int64_t>(leftMs, timeoutMs)));
    char c;
    int64_t n = socket.Recv(&c, 1);
    // An empty read before the first 100 bytes is retried, up to headerZeroReadRetries_ times with
    // a pause of headerZeroReadPauseMs_ between tries. After that, or once 100 bytes are in, an
    // empty read means the server closed.
    if (n == 0 && block.size() < 100 && zeroReads < headerZeroReadRetries_ && !Cancelled()) {
      ++zeroReads;
      std::this_thread::sleep_for(std::chrono::milliseconds(headerZeroReadPauseMs_));
      continue;
    }
    if (n <= 0) {
      DRAVO_LOG("[DravoEngineSocket] Recv returned " << n << " after " << block.size() << " chars");
      if (n == 0) lastError_ = "The server closed the connection before its answer was complete";
      // Only a failed receive after the deadline, and not during a cancel, counts as slow.
      late = n < 0 && !Cancelled() && NowNs() >= deadlineNs;
      break;
    }
    block.push_back(c);
    size_t len = block.size();
    if (len >= 4 && block[len - 1] == '\n' && block[len - 2] == '\r' && block[len - 3] == '\n' &&
        block[len - 4] == '\r') {
      DRAVO_LOG("[DravoEngineSocket] Found end of headers");
      complete = true;
      break;
    }
  }
  // Restores the configured timeout for the body reads that follow.
  socket.SetTimeout(timeoutMs);
  DRAVO_LOG("[DravoEngineSocket] Received " << block.size() << " bytes of headers");
  // Given as it came: the log masks its secret headers and escapes its line breaks when it writes it.
  if (!block.empty()) DRAVO_LOG("[DravoEngineSocket] First 500 chars: " << block.substr(0, 500));
  if (complete) return true;
  // Never let part of a header block pass for an answer: its rest would become file data.
  if (block.size() >= budget) {
    DRAVO_LOG("[DravoEngineSocket] ❌ Header block reached " << kMaxHeaderBlockBytes << " bytes without its end");
    lastError_ = "The server's header block is too large";
  } else if (late && !block.empty()) {
    DRAVO_LOG("[DravoEngineSocket] ❌ Header block not complete after " << timeoutMs << " ms");
    lastError_ = "The server took too long to send its headers";
  } else if (lastError_.empty()) {
    lastError_ = socket.LastError().empty() ? "No answer from the server" : socket.LastError();
  }
  return false;
}

bool DravoEngineSocket::ReadHeaders() {
  DRAVO_LOG("[DravoEngineSocket] ReadHeaders starting...");
  // One deadline for the whole answer head, interim answers included.
  const int64_t deadlineNs = NowNs() + static_cast<int64_t>(std::max<int32_t>(1, socket.Timeout())) * 1000000LL;
  // The byte budget is shared too: an interim block of 25 bytes leaves the next block 25 bytes
  // less.
  size_t used = 0;
  for (;;) {
    std::string block;
    bool complete = ReadHeaderBlock(block, deadlineNs, kMaxHeaderBlockBytes - used);
    used += block.size();
    if (!complete) {
      statusCode = 0;
      return false;
    }
    // Cleared for each block, so an interim answer's headers never reach the final one.
    headers.clear();
    contentLengths_.clear();
    size_t pos = 0;
    bool first = true;
    while (pos < block.size()) {
      size_t eol = block.find('\n', pos);
      std::string line = block.substr(pos, eol == std::string::npos ? std::string::npos : eol + 1 - pos);
      pos = eol == std::string::npos ? block.size() : eol + 1;
      if (!line.empty() && line.back() == '\n') line.pop_back();
      if (first) {
        first = false;
        DRAVO_LOG("[DravoEngineSocket] Status line: " << EscapeLineBreaks(line.substr(0, line.find('\r'))));
        // A status of 0 does not stop parsing. It fails at the end as a non-2xx answer and keeps
        // this message, because "HTTP 0" is never written.
        statusCode = ParseStatusLine(line);
        if (statusCode == 0) {
          DRAVO_LOG("[DravoEngineSocket] Failed to parse status code");
          lastError_ = "The server's answer has no status code";
        }
        continue;
      }
      // A bare CR or an empty line ends the block.
      if (line == "\r" || line.empty()) break;
      ParseHeaderLine(line);
    }
    // 100 Continue, 103 Early Hints and the like come before the real answer; 101 would switch
    // protocols, which this client never asks for.
    if (statusCode >= 100 && statusCode <= 199 && statusCode != 101) {
      DRAVO_LOG("[DravoEngineSocket] Skipping interim answer " << statusCode);
      continue;
    }
    break;
  }

  // Chunked framing wins: any Content-Length is then ignored and the checks below are skipped.
  chunked_ = HasToken(GetHeader("transfer-encoding"), "chunked");
  contentLength = 0;
  hasContentLength_ = false;
  if (!chunked_) {
    std::optional<int64_t> length;
    // When the collected Content-Length values cannot be combined into one, framingError_ marks
    // the answer as unusable.
    if (!CombineContentLengths(contentLengths_, length)) {
      // Which one tells where the body ends cannot be known: the answer is unusable as it stands.
      std::string values;
      for (const std::string& v : contentLengths_) values += (values.empty() ? "" : ", ") + v;
      DRAVO_LOG("[DravoEngineSocket] ❌ Conflicting Content-Length headers: " << values);
      lastError_ = "The server's answer has conflicting Content-Length headers (" + values + ")";
      framingError_ = true;
      return false;
    }
    if (length) {
      contentLength = *length;
      hasContentLength_ = true;
    }
  }
  // -1 means no known length: Recv then reads until the socket stops giving bytes.
  bodyLeft_ = hasContentLength_ ? contentLength : -1;
  // A non-2xx answer returns false with "HTTP 404" or similar, but statusCode and headers stay
  // readable.
  if (statusCode >= 200 && statusCode <= 299) return true;
  if (statusCode != 0) lastError_ = "HTTP " + std::to_string(statusCode);
  return false;
}

// A repeated header keeps only its last value in the map, while every Content-Length value is also
// kept in the list for the framing check.
void DravoEngineSocket::ParseHeaderLine(const std::string& line) {
  std::string name;
  std::string value;
  if (!dravo::ParseHeaderLine(line, name, value)) return;
  if (name == "content-length") contentLengths_.push_back(value);
  headers[name] = value;
}

// Returns true on a LF within `limit` bytes, with one trailing CR removed. With a limit of 2,
// "\r\n" gives an empty line. The connection ending, or the limit being reached first, gives
// false.
bool DravoEngineSocket::ReadChunkLine(std::string& line, size_t limit) {
  line.clear();
  while (line.size() < limit) {
    char c;
    int64_t n = socket.Recv(&c, 1);
    if (n <= 0) return false;
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return true;
    }
    line.push_back(c);
  }
  return false;
}

int64_t DravoEngineSocket::Recv(void* buffer, size_t size) {
  if (!chunked_) {
    if (bodyLeft_ < 0) return socket.Recv(buffer, size);
    // A kept-alive connection does not close after the body: its length says where it ends.
    if (bodyLeft_ == 0) return 0;
    // Never asks past the body: with 1000 bytes left and a 65536-byte buffer it asks for 1000,
    // leaving the connection's later bytes unread.
    int64_t n = socket.Recv(buffer, static_cast<size_t>(std::min<int64_t>(bodyLeft_, static_cast<int64_t>(size))));
    if (n > 0) bodyLeft_ -= n;
    return n;
  }
  if (chunkDone_) return 0;
  if (chunkLeft_ == 0) {
    std::string line;
    // The data of each chunk after the first must be followed by exactly CR LF. Anything else
    // within two bytes, such as "x\n", breaks the body.
    if (!firstChunk_) {
      // The CR LF that ends the previous chunk's data.
      if (!ReadChunkLine(line, 2) || !line.empty()) {
        lastError_ = "Broken chunked body";
        return -1;
      }
    }
    if (!ReadChunkLine(line, kMaxChunkLineBytes)) {
      lastError_ = "The connection ended inside a chunked body";
      return -1;
    }
    auto chunkSize = ParseChunkSizeLine(line);
    if (!chunkSize) {
      lastError_ = "Broken chunked body";
      return -1;
    }
    firstChunk_ = false;
    // The zero-size chunk ends the body; its trailers are read and dropped.
    if (*chunkSize == 0) {
      // Trailer lines up to the empty line; bounded like a header block.
      size_t trailerBytes = 0;
      do {
        if (!ReadChunkLine(line, kMaxChunkLineBytes)) {
          lastError_ = "The connection ended inside a chunked body";
          return -1;
        }
        // The 2 counts the line's CR LF. Reading stops at the empty line, or at the header-block
        // limit, which ends as a broken body.
        trailerBytes += line.size() + 2;
      } while (!line.empty() && trailerBytes < kMaxHeaderBlockBytes);
      if (!line.empty()) {
        lastError_ = "Broken chunked body";
        return -1;
      }
      chunkDone_ = true;
      return 0;
    }
    chunkLeft_ = *chunkSize;
  }
  // Bounded by the chunk's remaining data: a 4096-byte chunk with a 65536-byte buffer asks for
  // 4096.
  size_t want = static_cast<size_t>(std::min<uint64_t>(chunkLeft_, size));
  int64_t n = socket.Recv(buffer, want);
  // Unlike an unframed body, where 0 is the normal end, a read of zero inside a chunk is an error.
  // A negative result passes through with the socket's message.
  if (n == 0) {
    lastError_ = "The connection ended inside a chunked body";
    return -1;
  }
  if (n > 0) chunkLeft_ -= static_cast<uint64_t>(n);
  return n;
}

}  // namespace dravo
