#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/DravoDownloadConfig.h"
#include "engine/DravoSocket.h"
#include "engine/DravoStopSignal.h"

namespace dravo {

// One HTTP/1.1 GET exchange over one DravoSocket: connect, send the request (optionally with a
// byte range), read the header block, then hand out the body through Recv. A chunked body is
// decoded here, so Recv always yields the file's bytes. Each object serves exactly one request.
class DravoEngineSocket {
 public:
  DravoEngineSocket() = default;
  DravoEngineSocket(const DravoEngineSocket&) = delete;
  DravoEngineSocket& operator=(const DravoEngineSocket&) = delete;

  bool Connect(const std::string& url);
  // Writes the request and reads the header block; true exactly when the status is 2xx. Interim
  // answers (1xx) before the real one are skipped. A ranged request carries `ifRange` when given.
  bool SendRequest(const DravoDownloadConfig& config, int64_t rangeStart, int64_t rangeEnd,
                   const std::string& ifRange = "");
  // Body bytes: a positive count, 0 at the end of the body (its Content-Length reached, its last
  // chunk read, or the connection closed), -1 on failure (also a chunked body cut short).
  int64_t Recv(void* buffer, size_t size);

  int32_t GetStatusCode() const { return statusCode; }
  int64_t GetContentLength() const { return contentLength; }
  bool HasContentLength() const { return hasContentLength_; }
  bool IsChunked() const { return chunked_; }
  // The answer cannot be read as it stands (its Content-Length headers disagree): asking again
  // will not mend it. LastError() says why.
  bool FramingError() const { return framingError_; }
  std::string GetHeader(const std::string& lowerName) const;
  const std::string& LastError() const;

  void SetTimeout(int32_t ms) { socket.SetTimeout(ms); }
  // A raised `signal` ends every wait of the exchange (see DravoSocket::SetStopSignal).
  void SetStopSignal(const DravoStopSignal* signal) {
    stopSignal_ = signal;
    socket.SetStopSignal(signal);
  }
  void SetHeaderRetries(int32_t retries, int32_t pauseMs) {
    headerZeroReadRetries_ = retries;
    headerZeroReadPauseMs_ = pauseMs;
  }
  void EnableKeepAlive() { socket.EnableKeepAlive(); }

 private:
  bool ParseURL(const std::string& url);
  bool ReadHeaders();
  // One header block up to its blank line, within the deadline and the byte budget.
  bool ReadHeaderBlock(std::string& block, int64_t deadlineNs, size_t budget);
  void ParseHeaderLine(const std::string& line);
  // One line of a chunked body, read byte by byte (at most `limit` bytes), without its CR LF.
  bool ReadChunkLine(std::string& line, size_t limit);
  bool Cancelled() const { return stopSignal_ && stopSignal_->IsRaised(); }

  DravoSocket socket;
  std::string host;
  std::string path;
  std::string hostHeader_;
  int32_t port = 80;
  bool secure = false;
  int32_t statusCode = 0;
  int64_t contentLength = 0;
  std::map<std::string, std::string> headers;
  std::vector<std::string> contentLengths_;  // every Content-Length line of the answer

  bool urlValid_ = false;
  bool hasContentLength_ = false;
  bool framingError_ = false;
  bool chunked_ = false;
  bool chunkDone_ = false;
  bool firstChunk_ = true;
  uint64_t chunkLeft_ = 0;
  int64_t bodyLeft_ = -1;  // bytes of a body with a Content-Length still to come; -1 without one
  const DravoStopSignal* stopSignal_ = nullptr;
  int32_t headerZeroReadRetries_ = 10;
  int32_t headerZeroReadPauseMs_ = 1;
  std::string lastError_;
};

}  // namespace dravo
