#pragma once

// The test server's pure HTTP pieces: request parsing, query modes, ranges and redirect targets.
// Kept apart from the sockets so a table of cases covers them.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testsupport {

inline constexpr size_t kMaxRequestHead = 32 * 1024;  // request line and headers together
inline constexpr size_t kMaxRequestHeaders = 100;

struct RequestHead {
  std::string method, target, path, query;
  int versionMinor = 1;  // HTTP/1.<minor>
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased, values trimmed
  std::string Header(std::string_view lowerName) const;     // "" when absent (first one wins)
  bool HeaderHasToken(std::string_view lowerName, std::string_view lowerToken) const;
};

// Parses a request head (everything before the blank line). Fills `out`
// as far as it gets, so a bad request can still be logged. False for anything malformed.
bool ParseRequestHead(std::string_view head, RequestHead& out);

// A single byte range of a Range header: "bytes=a-b", "bytes=a-" (end -1) or "bytes=-n" (start -1,
// end n). Anything else (other units, several ranges, garbage, a > b) is not a range: the header is
// then ignored, as HTTP allows.
struct RangeRequest {
  bool valid = false;
  int64_t start = -1, end = -1;
};
RangeRequest ParseRangeHeader(std::string_view value);

// The bytes a valid range selects from a body of `size` bytes.
struct ResolvedRange {
  bool satisfiable = false;
  uint64_t first = 0, last = 0;  // inclusive
};
ResolvedRange ResolveRange(const RangeRequest& range, uint64_t size);

std::string PercentDecode(std::string_view text);

// True when a request path holds a "." or ".." segment, which a client resolves before it asks.
bool HasDotSegment(std::string_view path);

struct QueryParam {
  std::string raw;               // "key=value" as sent
  std::string rawKey, rawValue;  // as sent
  std::string key, value;        // percent-decoded ('+' is a space in values)
};
std::vector<QueryParam> ParseQuery(std::string_view query);

// The behaviour a request asks for through its query parameters (see the program's --help).
struct ServerModes {
  enum class Ranges { Honour, Ignore, None };
  enum class Headers { Normal, Endless, Huge, Drip };
  enum class ETag { Strong, Weak, None };
  enum class RedirectKind { Relative, Absolute, Scheme, Port };

  uint64_t size = 1048576;
  uint64_t seed = 1;
  Ranges ranges = Ranges::Honour;
  bool noLength = false;
  bool lengthTwice = false;     // the Content-Length line twice
  bool lengthConflict = false;  // a second Content-Length line with another value
  bool chunked = false;
  bool hasCloseAfter = false;
  uint64_t closeAfter = 0;
  uint64_t closeTimes = 0;  // 0: every response
  uint64_t rate = 0;        // body bytes per second, 0: unlimited
  int status = 0;           // 0: serve the body
  uint64_t delayMs = 0;
  uint64_t redirect = 0;
  RedirectKind redirectKind = RedirectKind::Relative;
  int redirectCode = 302;
  uint16_t redirectPort = 0;
  std::string toScheme, toHost;  // override the scheme and host of absolute and port Locations
  std::string toPath;            // the path of every Location (default: the request's own)
  Headers headers = Headers::Normal;
  std::string location;  // a fixed Location, answered with redirectCode
  uint64_t interim = 0;  // interim answers (100 Continue, 103 Early Hints) before the real one
  ETag etag = ETag::Strong;
  bool lastModified = true;
  bool ifRangeIgnored = false;  // a Range is honoured whatever If-Range says
  uint64_t changeAfter = 0;     // after this many requests for the path, the file is another one
  uint64_t changeSeed = 0;      // its seed (0: seed + 1)
  bool hasChangeSize = false;
  uint64_t changeSize = 0;      // its size (default: the same)
  std::string setCookie, disposition;
  std::string type = "application/octet-stream";
};

// Reads the modes from a raw query. Unknown parameters are ignored; a known one with a bad value
// gives false and names it in `error`.
bool ParseModes(std::string_view query, ServerModes& out, std::string& error);

// The Location of one redirect hop: the same path (or toPath) with redirect=N-1 and every other
// parameter kept as sent. `tls` and `ownPort` describe the server that answers.
std::string RedirectLocation(const std::string& path, const std::string& query, const ServerModes& modes,
                             bool tls, uint16_t ownPort);

std::string StatusReason(int status);

// The validators of the body of `size` bytes and `seed`: an entity tag ("\"size-seed\"" in hex, with
// W/ in front when weak) and a Last-Modified date that both change with either value.
std::string BodyETag(uint64_t size, uint64_t seed, bool weak);
std::string BodyLastModified(uint64_t size, uint64_t seed);

// Whether an If-Range value names the body as it is now (a strong entity tag, or the exact
// Last-Modified date); a range is served only then.
bool IfRangeMatches(std::string_view ifRange, const ServerModes& modes, uint64_t size, uint64_t seed);

// Whether a response with this status carries a body at all.
bool StatusHasBody(int status);

}  // namespace testsupport
