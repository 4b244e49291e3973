#include "engine/DravoEngineSocket.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>

#include "engine/DravoHttp.h"
#include "engine/DravoLog.h"

namespace dravo {
namespace {

constexpr size_t kMaxChunkLineBytes = 4096;

bool HasToken(const std::string& value, const char* token) {
  std::string lower;
  for (char c : value) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return lower.find(token) != std::string::npos;
}

// Keeps a diagnostic line on one line.
std::string EscapeLineBreaks(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 32);
  for (char c : text) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

const std::string& DravoEngineSocket::LastError() const {
  return lastError_.empty() ? socket.LastError() : lastError_;
}

bool DravoEngineSocket::ParseURL(const std::string& url) {
  DRAVO_LOG("[DravoEngineSocket] Parsing URL: " << url);
  DravoURL parsed = dravo::ParseURL(url);
  urlValid_ = parsed.valid;
  if (!parsed.valid) {
    DRAVO_LOG("[DravoEngineSocket] ❌ Invalid URL: " << url);
    lastError_ = "Invalid URL: " + url;
    return false;
  }
  host = parsed.host;
  port = parsed.port;
  path = parsed.path;
  secure = parsed.secure;
  hostHeader_ = parsed.hostHeader;
  DRAVO_LOG("[DravoEngineSocket] Parsed - Host: " << host << ", Port: " << port << ", Path: " << path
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

std::string DravoEngineSocket::GetHeader(const std::string& lowerName) const {
  auto it = headers.find(lowerName);
  return it == headers.end() ? std::string() : it->second;
}

bool DravoEngineSocket::SendRequest(const DravoDownloadConfig& config, int64_t rangeStart, int64_t rangeEnd) {
  DRAVO_LOG("[DravoEngineSocket] SendRequest called");
  if (!socket.IsConnected()) {
    DRAVO_LOG("[DravoEngineSocket] Socket not connected!");
    lastError_ = "Not connected";
    return false;
  }
  DravoURL url;
  url.valid = urlValid_;
  url.host = host;
  url.port = port;
  url.path = path;
  url.secure = secure;
  url.hostHeader = hostHeader_;
  std::string request = BuildRequest(url, config, rangeStart, rangeEnd);
  DRAVO_LOG("[DravoEngineSocket] Sending request (" << request.size() << " bytes):");
  DRAVO_LOG(RequestPreviewForLog(request, 200) << "...");
  int64_t sent = socket.Send(request);
  DRAVO_LOG("[DravoEngineSocket] Send result: " << sent << " bytes");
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

bool DravoEngineSocket::ReadHeaders() {
  DRAVO_LOG("[DravoEngineSocket] ReadHeaders starting...");
  std::string block;
  block.reserve(1024);
  bool complete = false;
  int32_t zeroReads = 0;
  while (block.size() < kMaxHeaderBlockBytes) {
    char c;
    int64_t n = socket.Recv(&c, 1);
    if (n == 0 && block.size() < 100 && zeroReads < headerZeroReadRetries_ && !Cancelled()) {
      ++zeroReads;
      std::this_thread::sleep_for(std::chrono::milliseconds(headerZeroReadPauseMs_));
      continue;
    }
    if (n <= 0) {
      DRAVO_LOG("[DravoEngineSocket] Recv returned " << n << " after " << block.size() << " chars");
      if (n == 0) lastError_ = "The server closed the connection before its answer was complete";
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
  DRAVO_LOG("[DravoEngineSocket] Received " << block.size() << " bytes of headers");
  if (!block.empty()) DRAVO_LOG("[DravoEngineSocket] First 500 chars: " << EscapeLineBreaks(block.substr(0, 500)));
  if (!complete) {
    // Never let part of a header block pass for an answer: its rest would become file data.
    if (block.size() >= kMaxHeaderBlockBytes) {
      DRAVO_LOG("[DravoEngineSocket] ❌ Header block reached " << kMaxHeaderBlockBytes
                                                                << " bytes without its end");
      lastError_ = "The server's header block is too large";
    } else if (lastError_.empty()) {
      lastError_ = socket.LastError().empty() ? "No answer from the server" : socket.LastError();
    }
    statusCode = 0;
    return false;
  }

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
      statusCode = ParseStatusLine(line);
      if (statusCode == 0) {
        DRAVO_LOG("[DravoEngineSocket] Failed to parse status code");
        lastError_ = "The server's answer has no status code";
      }
      continue;
    }
    if (line == "\r" || line.empty()) break;
    ParseHeaderLine(line);
  }

  chunked_ = HasToken(GetHeader("transfer-encoding"), "chunked");
  contentLength = 0;
  hasContentLength_ = false;
  if (!chunked_ && headers.count("content-length")) {
    if (auto length = ParseContentLength(headers["content-length"])) {
      contentLength = *length;
      hasContentLength_ = true;
    }
  }
  bodyLeft_ = hasContentLength_ ? contentLength : -1;
  if (statusCode >= 200 && statusCode <= 299) return true;
  if (statusCode != 0) lastError_ = "HTTP " + std::to_string(statusCode);
  return false;
}

void DravoEngineSocket::ParseHeaderLine(const std::string& line) {
  std::string name;
  std::string value;
  if (dravo::ParseHeaderLine(line, name, value)) headers[name] = value;
}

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
    int64_t n = socket.Recv(buffer, static_cast<size_t>(std::min<int64_t>(bodyLeft_, static_cast<int64_t>(size))));
    if (n > 0) bodyLeft_ -= n;
    return n;
  }
  if (chunkDone_) return 0;
  if (chunkLeft_ == 0) {
    std::string line;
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
    if (*chunkSize == 0) {
      // Trailer lines up to the empty line; bounded like a header block.
      size_t trailerBytes = 0;
      do {
        if (!ReadChunkLine(line, kMaxChunkLineBytes)) {
          lastError_ = "The connection ended inside a chunked body";
          return -1;
        }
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
  size_t want = static_cast<size_t>(std::min<uint64_t>(chunkLeft_, size));
  int64_t n = socket.Recv(buffer, want);
  if (n == 0) {
    lastError_ = "The connection ended inside a chunked body";
    return -1;
  }
  if (n > 0) chunkLeft_ -= static_cast<uint64_t>(n);
  return n;
}

}  // namespace dravo
