#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/DravoDownloadConfig.h"

namespace dravo {

// The pure parts of the engine's HTTP/1.1 client: URL splitting, redirect resolution, header and
// status parsing, request building. No I/O, so tables of cases test them directly.

inline constexpr const char* kDefaultUserAgent = "Dravolin/1.0";
inline constexpr size_t kMaxHeaderBlockBytes = 16384;

// One URL split for a connection.
struct DravoURL {
  bool valid = false;
  bool userInfo = false;    // refused because the authority carries a user name (and password)
  bool secure = false;      // https
  std::string host;         // host name or address, without port or brackets
  int32_t port = 80;        // the explicit port, else the scheme's default
  std::string path = "/";   // request target as sent: fragment dropped, unsafe bytes percent-encoded
  std::string hostHeader;   // host, followed by ":port" when the port is not the scheme's default
};

// Splits an http:// or https:// URL (scheme case-insensitive; a URL without a scheme is plain
// http). Invalid: another scheme, an empty host, user information, a host with characters a host
// name cannot hold, a port that is not a number from 1 to 65535.
DravoURL ParseURL(const std::string& url);

// Turns a redirect's Location into an absolute URL, relative to the URL that answered; dot segments
// of the path ("." and "..") are resolved away.
std::string ResolveRedirectURL(const std::string& base, const std::string& location);

// The scheme of a Location that names one other than http and https ("ftp", "file", "data",
// "javascript", ...), lower-cased; nothing for http(s) and for relative references.
std::optional<std::string> UnsupportedScheme(const std::string& location);

// A path with its "." and ".." segments removed, as when a reference is resolved.
std::string RemoveDotSegments(const std::string& path);

// The URL as it may be shown or logged: its whole user information (user name and password,
// everything from after "//", or from the start of a URL without a scheme, to the last "@" of the
// authority) written as "<redacted>".
// RedactURLUserInfo does the same for every URL inside a longer text whose authority follows
// "scheme://" or a "//" that starts a reference; the authority ends at the first "/", "?" or "#"
// (or where the URL ends: white space, '"', '<' or '>').
std::string RedactURL(const std::string& url);
std::string RedactURLUserInfo(const std::string& text);
// A request target or path as it may be logged: its query (which may carry a token) written as
// "?<redacted>". RedactURLQueries does the same for every URL inside a longer text ("scheme:" and
// the rest, with or without "//"; white space, '"', '<' and '>' end a URL, an apostrophe does not),
// up to the URL's fragment or its end; an empty query stays as it is. RedactReferenceQueries does
// it for a text that holds references only (a Location's or a Link header's value), relative ones
// too: each run of characters that do not end a URL is one reference.
std::string RedactQuery(const std::string& target);
std::string RedactURLQueries(const std::string& text);
std::string RedactReferenceQueries(const std::string& text);

// The value of an ETag header when it is a strong entity tag (the only kind If-Range may carry);
// empty for a weak one (W/"...") or none.
std::string StrongETag(const std::string& value);

// True when the headers given for `fromUrl` (Cookie, Referer, User-Agent) may still be sent to
// `toUrl`: same host, and no step down from https to http.
bool HeadersMayFollow(const std::string& fromUrl, const std::string& toUrl);

// One header line: the name lower-cased (not trimmed), the value without trailing CR and spaces and
// without leading spaces. False for a line without ":".
bool ParseHeaderLine(const std::string& line, std::string& name, std::string& value);

// The status code of a status line ("HTTP/1.1 206 Partial Content"), 0 when none can be read.
int32_t ParseStatusLine(const std::string& line);

// A Content-Length value: its leading decimal digits; nothing for a value without digits, a
// negative one or one out of range.
std::optional<int64_t> ParseContentLength(const std::string& value);

// Every Content-Length of one answer (each line, and each member of a comma-separated line) taken
// together: false when they disagree, which leaves the body's end unknown. Equal repeats give
// that one value; a single value that is not a number gives none (the length counts as missing).
bool CombineContentLengths(const std::vector<std::string>& values, std::optional<int64_t>& length);

// A Content-Range value "bytes a-b/total" (total -1 for "*"); nothing when it is not of that form.
struct DravoContentRange {
  int64_t start = 0;
  int64_t end = 0;
  int64_t total = -1;
};
std::optional<DravoContentRange> ParseContentRange(const std::string& value);

// The size of a chunk from its size line ("1a3f", "1a3f;name=value", with or without CR).
std::optional<uint64_t> ParseChunkSizeLine(const std::string& line);

// A header value with CR, LF and NUL removed, so it can never end its line early.
std::string CleanHeaderValue(const std::string& value);

// The whole GET request. rangeStart < 0: no Range line; rangeEnd <= 0: an open-ended range. A
// ranged request carries `ifRange` (a strong ETag or a Last-Modified date) when it is not empty,
// so that a file that changed is answered whole instead of in a part that does not fit.
std::string BuildRequest(const DravoURL& url, const DravoDownloadConfig& config, int64_t rangeStart,
                         int64_t rangeEnd, const std::string& ifRange = "");

// The first `limit` characters of a request for the diagnostic line: cookie values and the query
// masked, line breaks written as "\r\n".
std::string RequestPreviewForLog(const std::string& request, size_t limit);

// `text` on one line for a diagnostic line: CR and LF written as "\r" and "\n".
std::string EscapeLineBreaks(const std::string& text);

}  // namespace dravo
