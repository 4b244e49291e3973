/*
 * Parses and builds the HTTP/1.x pieces of a test server that need no socket: the request head,
 * the Range header, percent-encoded query strings, the query parameters that choose the server's
 * behaviour, the Location of a redirect hop and the body validators. A request head goes through
 * ParseRequestHead into a RequestHead, whose lower-cased header list Header and HeaderHasToken
 * search. Its query goes through ParseQuery and ParseModes into a ServerModes. ParseRangeHeader
 * only checks syntax and ResolveRange later clamps the numbers to a body size, so they are called
 * in that order. No function keeps state between calls.
 */
#include "TestServerProtocol.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <limits>

namespace testsupport {
namespace {

// ASCII-only lower-casing: bytes outside A–Z, including any byte of 0x80 or above, are copied
// unchanged.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Strips spaces and tabs only, the optional whitespace HTTP allows around values; CR and LF are
// left for the callers' control-byte checks.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The token characters of HTTP methods and field names; a space, colon, parenthesis or any byte of
// 0x80 or above makes a name invalid.
bool IsTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// True for any byte below 0x20 other than tab, and for DEL; a CR or LF in a decoded value is
// caught here, while bytes of 0x80 and above pass.
bool HasControl(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && c != '\t') || u == 0x7f;
  });
}

// Succeeds only when the whole text is decimal digits that fit T: from_chars rejects a sign or
// leading space, overflow gives result_out_of_range, and trailing text leaves end short. For
// example "12x" fails, and "99999999999999999999" fails for uint64_t.
template <typename T>
bool ParseUnsigned(std::string_view text, T& out) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// Value of one hex digit in either case, or -1 so callers can reject a malformed escape.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Linear search that returns the first header with that name; names are stored lower-cased, so a
// mixed-case argument never matches.
std::string RequestHead::Header(std::string_view lowerName) const {
  for (const auto& [name, value] : headers) {
    if (name == lowerName) return value;
  }
  return "";
}

// Unlike Header, looks at every header line with the name, splits each value at commas and
// lower-cases each trimmed item; "Keep-Alive, Upgrade" matches both "keep-alive" and "upgrade".
// The token argument must already be lower case.
bool RequestHead::HeaderHasToken(std::string_view lowerName, std::string_view lowerToken) const {
  for (const auto& [name, value] : headers) {
    if (name != lowerName) continue;
    std::string_view rest = value;
    while (!rest.empty()) {
      size_t comma = rest.find(',');
      std::string_view item = Trim(rest.substr(0, comma));
      if (Lower(item) == lowerToken) return true;
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return false;
}

// Works line by line: the request line must be three parts split by single spaces, then header
// lines run until the first empty line or the end of input, so anything after the blank line is
// ignored. method, target, path and query are stored before they are validated, which is what lets
// a refused request still be logged.
bool ParseRequestHead(std::string_view head, RequestHead& out) {
  out = RequestHead{};
  // The limit covers the whole text passed in, request line and headers together.
  if (head.size() > kMaxRequestHead) return false;
  // Returns the next line and advances head past its LF; a CR before the LF is dropped, and the
  // last line needs no LF at all.
  auto nextLine = [&head]() {
    size_t lf = head.find('\n');
    std::string_view line = head.substr(0, lf);
    head.remove_prefix(lf == std::string_view::npos ? head.size() : lf + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  };

  std::string_view line = nextLine();
  size_t sp1 = line.find(' ');
  size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  // Exactly two spaces: a missing second space or a third one anywhere refuses the line, and only
  // its first 2048 bytes are kept in target for the log.
  if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos) {
    out.target = std::string(line.substr(0, 2048));
    return false;
  }
  std::string_view method = line.substr(0, sp1);
  // For "GET /a?b=1 HTTP/1.1": sp1 is 3, sp2 is 10, target is "/a?b=1" (length 10 - 3 - 1 = 6) and
  // version is "HTTP/1.1".
  std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string_view version = line.substr(sp2 + 1);
  out.method = std::string(method);
  out.target = std::string(target);
  // path ends at the first '?'; with no '?' substr takes the whole target and query stays empty.
  size_t question = target.find('?');
  out.path = std::string(target.substr(0, question));
  if (question != std::string_view::npos) out.query = std::string(target.substr(question + 1));
  if (method.empty() || !std::all_of(method.begin(), method.end(), IsTokenChar)) return false;
  if (target.empty() || target.front() != '/' || HasControl(target)) return false;
  // Only "HTTP/1." plus a single digit is accepted; "HTTP/2.0" or "HTTP/1.10" is refused.
  if (version.size() != 8 || version.substr(0, 7) != "HTTP/1." || version[7] < '0' || version[7] > '9') {
    return false;
  }
  out.versionMinor = version[7] - '0';

  while (!head.empty()) {
    line = nextLine();
    if (line.empty()) break;
    if (line.front() == ' ' || line.front() == '\t') return false;  // obsolete line folding
    size_t colon = line.find(':');
    // A line without a colon, or with an empty name, refuses the whole head rather than being
    // skipped.
    if (colon == std::string_view::npos || colon == 0) return false;
    std::string_view name = line.substr(0, colon);
    if (!std::all_of(name.begin(), name.end(), IsTokenChar)) return false;
    std::string_view value = Trim(line.substr(colon + 1));
    if (HasControl(value)) return false;
    // Checked before adding, so kMaxRequestHeaders lines are accepted and one more is refused.
    if (out.headers.size() >= kMaxRequestHeaders) return false;
    // Duplicate names are all kept, in order of arrival.
    out.headers.emplace_back(Lower(name), std::string(value));
  }
  return true;
}

// Only syntax is checked here; whether the range fits a body is left to ResolveRange. Every
// failure returns the default RangeRequest with valid false.
RangeRequest ParseRangeHeader(std::string_view value) {
  RangeRequest range;
  value = Trim(value);
  // The unit is matched case-insensitively but with nothing between it and '=', so "BYTES = 5-6"
  // is not a range.
  if (value.size() < 6 || Lower(value.substr(0, 6)) != "bytes=") return range;
  std::string_view byteRange = Trim(value.substr(6));
  size_t dash = byteRange.find('-');
  // Any comma means several ranges, which is treated as no range at all.
  if (dash == std::string_view::npos || byteRange.find(',') != std::string_view::npos) return range;
  std::string_view first = Trim(byteRange.substr(0, dash));
  std::string_view last = Trim(byteRange.substr(dash + 1));
  uint64_t a = 0, b = 0;
  // Bounding both numbers to the int64 maximum keeps the casts below exact.
  constexpr uint64_t kMax = std::numeric_limits<int64_t>::max();
  if (first.empty()) {
    // Suffix form: start -1 marks it and end holds n, e.g. "bytes=-10" gives start -1, end 10.
    if (!ParseUnsigned(last, b) || b > kMax || b == 0) return range;  // "bytes=-0" selects nothing
    range.start = -1;
    range.end = static_cast<int64_t>(b);
  } else {
    if (!ParseUnsigned(first, a) || a > kMax) return range;
    // An open end ("bytes=100-") leaves end -1; a closed end below the start, as in "bytes=5-4",
    // is refused.
    if (!last.empty() && (!ParseUnsigned(last, b) || b > kMax || b < a)) return range;
    range.start = static_cast<int64_t>(a);
    range.end = last.empty() ? -1 : static_cast<int64_t>(b);
  }
  range.valid = true;
  return range;
}

// Turns a valid range into inclusive offsets within size, clamping ends past the body; an empty
// body satisfies no range.
ResolvedRange ResolveRange(const RangeRequest& range, uint64_t size) {
  ResolvedRange resolved;
  if (!range.valid || size == 0) return resolved;
  if (range.start < 0) {  // suffix: the last n bytes
    // The suffix length is clamped to the body: for 1000 bytes, "-10" gives 990..999 and "-5000"
    // gives 0..999.
    uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(range.end), size);
    resolved = {true, size - n, size - 1};
    return resolved;
  }
  auto first = static_cast<uint64_t>(range.start);
  // A start at or past the end cannot be served, e.g. "bytes=1000-" on a 1000-byte body.
  if (first >= size) return resolved;
  // For 1000 bytes, "900-5000" gives 900..999; an open end runs to size - 1.
  uint64_t last = range.end < 0 ? size - 1 : std::min<uint64_t>(static_cast<uint64_t>(range.end), size - 1);
  resolved = {true, first, last};
  return resolved;
}

// Decodes %XX escapes and turns '+' into a space in one pass; a '%' without two hex digits after
// it is copied as is. Decoding once means "%2520" becomes "%20", not a space.
std::string PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // The bounds test makes sure both hex digits exist, so a trailing "%4" stays literal.
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
      i += 2;
    } else if (text[i] == '+') {
      out.push_back(' ');
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Compares each '/'-separated segment exactly, so "/a/../b" and "/a/./b" match while "/a/..b" does
// not. The path is checked as given, without percent-decoding.
bool HasDotSegment(std::string_view path) {
  while (!path.empty()) {
    size_t slash = path.find('/');
    std::string_view segment = path.substr(0, slash);
    if (segment == "." || segment == "..") return true;
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return false;
}

// Splits on '&' and skips empty items, such as those from "a&&b" or a trailing '&'. Only the first
// '=' separates key from value, and an item without '=' has an empty value. Key and value both go
// through PercentDecode, so '+' becomes a space in keys too.
std::vector<QueryParam> ParseQuery(std::string_view query) {
  std::vector<QueryParam> params;
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view item = query.substr(0, amp);
    query.remove_prefix(amp == std::string_view::npos ? query.size() : amp + 1);
    if (item.empty()) continue;
    size_t eq = item.find('=');
    QueryParam param;
    param.raw = std::string(item);
    param.rawKey = std::string(item.substr(0, eq));
    if (eq != std::string_view::npos) param.rawValue = std::string(item.substr(eq + 1));
    param.key = PercentDecode(param.rawKey);
    param.value = PercentDecode(param.rawValue);
    params.push_back(std::move(param));
  }
  return params;
}

// Starts from default ServerModes and applies parameters in order, so a repeated key's last value
// wins. Keys compare after decoding, and unknown keys pass every branch with ok still true. A bad
// value stops parsing at once with a message built from the decoded key and value, e.g. "bad value
// for size: lots", leaving out partly filled.
bool ParseModes(std::string_view query, ServerModes& out, std::string& error) {
  out = ServerModes{};
  for (const QueryParam& p : ParseQuery(query)) {
    const std::string& k = p.key;
    const std::string& v = p.value;
    bool ok = true;
    uint64_t number = 0;
    if (k == "size") {
      // Sizes above the int64 maximum are refused, like the range bounds, so signed offsets
      // derived from them fit.
      ok = ParseUnsigned(v, out.size) && out.size <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    } else if (k == "seed") {
      ok = ParseUnsigned(v, out.seed);
    } else if (k == "ranges") {
      if (v == "honour" || v == "honor" || v == "yes") {
        out.ranges = ServerModes::Ranges::Honour;
      } else if (v == "ignore") {
        out.ranges = ServerModes::Ranges::Ignore;
      } else if (v == "none") {
        out.ranges = ServerModes::Ranges::None;
      } else {
        ok = false;
      }
    } else if (k == "length") {
      // The flags follow v even before ok is known, and each accepted value clears the other two.
      ok = v == "none" || v == "yes" || v == "twice" || v == "conflict";
      out.noLength = v == "none";
      out.lengthTwice = v == "twice";
      out.lengthConflict = v == "conflict";
    } else if (k == "chunked") {
      ok = v == "0" || v == "1";
      out.chunked = v == "1";
    } else if (k == "closeAfter") {
      ok = ParseUnsigned(v, out.closeAfter);
      // hasCloseAfter tells closeAfter=0 apart from no closeAfter at all.
      out.hasCloseAfter = ok;
    } else if (k == "closeTimes") {
      ok = ParseUnsigned(v, out.closeTimes);
    } else if (k == "rate") {
      ok = ParseUnsigned(v, out.rate);
    } else if (k == "status") {
      // Parsed into a wide scratch number so an out-of-range value is refused before it is
      // narrowed to int.
      ok = ParseUnsigned(v, number) && number >= 100 && number <= 999;
      out.status = static_cast<int>(number);
    } else if (k == "delay") {
      // At most one hour: 3600 * 1000 milliseconds.
      ok = ParseUnsigned(v, out.delayMs) && out.delayMs <= 3600 * 1000;
    } else if (k == "redirect") {
      ok = ParseUnsigned(v, out.redirect) && out.redirect <= 1000;
    } else if (k == "kind") {
      if (v == "relative") {
        out.redirectKind = ServerModes::RedirectKind::Relative;
      } else if (v == "absolute") {
        out.redirectKind = ServerModes::RedirectKind::Absolute;
      } else if (v == "scheme") {
        out.redirectKind = ServerModes::RedirectKind::Scheme;
      } else if (v == "port") {
        out.redirectKind = ServerModes::RedirectKind::Port;
      } else {
        ok = false;
      }
    } else if (k == "port") {
      // The range check comes before the cast, so a value such as 70000 is refused instead of
      // wrapping to another port.
      ok = ParseUnsigned(v, number) && number >= 1 && number <= 65535;
      out.redirectPort = static_cast<uint16_t>(number);
    } else if (k == "redirectCode") {
      ok = ParseUnsigned(v, number) && number >= 300 && number <= 399;
      out.redirectCode = static_cast<int>(number);
    } else if (k == "toScheme") {
      ok = v == "http" || v == "https";
      out.toScheme = v;
    } else if (k == "toHost") {
      // Letters, digits, dots and hyphens only, so the host cannot carry a path, port or user part
      // into a Location.
      ok = !v.empty() && std::all_of(v.begin(), v.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
      });
      out.toHost = v;
    } else if (k == "toPath") {
      // Goes into the Location header as it stands: an absolute path of visible characters.
      ok = !v.empty() && v.front() == '/' && std::all_of(v.begin(), v.end(), [](char c) {
        return c > ' ' && c < 0x7f && c != '?' && c != '#';
      });
      out.toPath = v;
    } else if (k == "headers") {
      if (v == "endless") {
        out.headers = ServerModes::Headers::Endless;
      } else if (v == "huge") {
        out.headers = ServerModes::Headers::Huge;
      } else if (v == "drip") {
        out.headers = ServerModes::Headers::Drip;
      } else {
        ok = v == "normal";
      }
    } else if (k == "etag") {
      ok = v == "strong" || v == "weak" || v == "none";
      out.etag = v == "weak"   ? ServerModes::ETag::Weak
                 : v == "none" ? ServerModes::ETag::None
                               : ServerModes::ETag::Strong;
    } else if (k == "lastModified") {
      ok = v == "yes" || v == "none";
      out.lastModified = v == "yes";
    } else if (k == "ifRange") {
      ok = v == "honour" || v == "ignore";
      out.ifRangeIgnored = v == "ignore";
    } else if (k == "changeAfter") {
      ok = ParseUnsigned(v, out.changeAfter);
    } else if (k == "changeSeed") {
      ok = ParseUnsigned(v, out.changeSeed);
    } else if (k == "changeSize") {
      ok = ParseUnsigned(v, out.changeSize) &&
           out.changeSize <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
      // hasChangeSize tells changeSize=0 apart from not given, which keeps the original size.
      out.hasChangeSize = ok;
    } else if (k == "interim") {
      ok = ParseUnsigned(v, out.interim) && out.interim <= 100;
    } else if (k == "location") {
      // The value goes into a response header as given, so control bytes such as a decoded CR or
      // LF are refused.
      ok = !v.empty() && !HasControl(v);
      out.location = v;
    } else if (k == "setCookie" || k == "disposition" || k == "type") {
      // Values go into response headers: no line breaks or other control bytes.
      ok = !HasControl(v) && (k != "type" || !v.empty());
      // Assigns to whichever of the three fields k names; type must not be empty, while setCookie
      // and disposition may be.
      if (ok) (k == "setCookie" ? out.setCookie : k == "disposition" ? out.disposition : out.type) = v;
    }
    if (!ok) {
      error = "bad value for " + k + ": " + v;
      return false;
    }
  }
  // A rule across parameters, checked after the loop since kind and port may come in either order.
  if (out.redirect > 0 && out.redirectKind == ServerModes::RedirectKind::Port && out.redirectPort == 0) {
    error = "kind=port needs port=P";
    return false;
  }
  return true;
}

// Rebuilds the query from each item's raw text so escapes pass through unchanged, replacing only
// the value of redirect items with modes.redirect - 1 (0 when it is already 0); empty items are
// dropped. For "size=5&redirect=3" the next query is "size=5&redirect=2".
std::string RedirectLocation(const std::string& path, const std::string& query, const ServerModes& modes,
                             bool tls, uint16_t ownPort) {
  std::string next;
  for (const QueryParam& p : ParseQuery(query)) {
    if (!next.empty()) next += '&';
    if (p.key == "redirect") {
      next += p.rawKey + "=" + std::to_string(modes.redirect > 0 ? modes.redirect - 1 : 0);
    } else {
      next += p.raw;
    }
  }
  // toPath, already percent-decoded, replaces the request path for every kind.
  const std::string& target = modes.toPath.empty() ? path : modes.toPath;
  std::string pathAndQuery = target + (next.empty() ? "" : "?" + next);

  using Kind = ServerModes::RedirectKind;
  // Relative with toPath: the absolute path and query, with no scheme or host.
  if (modes.redirectKind == Kind::Relative && !modes.toPath.empty()) return pathAndQuery;
  if (modes.redirectKind == Kind::Relative) {
    // Without toPath a relative Location is only the last segment, which the client resolves
    // against the same directory: "/d/f.bin" gives "f.bin".
    std::string name = path.substr(path.rfind('/') + 1);
    std::string rest = name + (next.empty() ? "" : "?" + next);
    // A bare name with a colon would read as a scheme, and an empty one as "this document".
    return (name.empty() || name.find(':') != std::string::npos) ? "./" + rest : rest;
  }
  std::string scheme = !modes.toScheme.empty() ? modes.toScheme : tls ? "https" : "http";
  // kind=scheme always keeps the server's own scheme and leaves it out, giving a scheme-relative
  // "//host:port/path".
  if (modes.redirectKind == Kind::Scheme) scheme = tls ? "https" : "http";
  std::string host = !modes.toHost.empty() ? modes.toHost : scheme == "https" ? "localhost" : "127.0.0.1";
  // Only kind=port uses redirectPort; ParseModes refuses that kind without a port when redirect is
  // above zero.
  uint16_t port = modes.redirectKind == Kind::Port ? modes.redirectPort : ownPort;
  std::string authority = host + ":" + std::to_string(port);
  if (modes.redirectKind == Kind::Scheme) return "//" + authority + pathAndQuery;
  return scheme + "://" + authority + pathAndQuery;
}

// Reason phrase for the status line; any code not listed gets the generic "Status".
std::string StatusReason(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    case 416: return "Range Not Satisfiable";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Status";
  }
}

// Hex size and seed joined by '-' in quotes: size 1000 and seed 7 give "3e8-7" in quotes, with W/
// in front when weak. The longest form, W/, two quotes, a dash and two 16-digit numbers, is 37
// characters, well inside the buffer.
std::string BodyETag(uint64_t size, uint64_t seed, bool weak) {
  char tag[64];
  std::snprintf(tag, sizeof tag, "%s\"%llx-%llx\"", weak ? "W/" : "", static_cast<unsigned long long>(size),
                static_cast<unsigned long long>(seed));
  return tag;
}

// A fixed base plus seed % 100000 hours plus size % 3600 seconds, formatted as an HTTP date in
// UTC; for size 1000 and seed 7 that is the base plus 25200 + 1000 seconds.
std::string BodyLastModified(uint64_t size, uint64_t seed) {
  const time_t when = static_cast<time_t>(1600000000 + (seed % 100000) * 3600 + size % 3600);
  tm parts{};
  gmtime_r(&when, &parts);
  char text[64];
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
  return text;
}

// Compares the exact text the server would send; an empty If-Range counts as a match, so the Range
// then applies unconditionally.
bool IfRangeMatches(std::string_view ifRange, const ServerModes& modes, uint64_t size, uint64_t seed) {
  std::string_view value = Trim(ifRange);
  if (value.empty()) return true;  // no condition
  // Values shaped like entity tags never fall back to a date comparison.
  if (value.front() == '"' || value.substr(0, 2) == "W/") {
    // Entity tags compare strongly: a weak one never matches.
    return modes.etag == ServerModes::ETag::Strong && value == BodyETag(size, seed, false);
  }
  // A date matches only when Last-Modified is sent, and only as the exact text BodyLastModified
  // gives.
  return modes.lastModified && value == BodyLastModified(size, seed);
}

// No body for 1xx, 204 and 304; every other code of 200 or more has one.
bool StatusHasBody(int status) { return status >= 200 && status != 204 && status != 304; }

}  // namespace testsupport
