/*
 * Free functions for an HTTP/1.1 GET client. ParseURL splits a URL into host, port, Host header
 * and an encoded request target, and ResolveRedirectURL and UnsupportedScheme handle a Location
 * answer. BuildRequest writes the request, and the Parse* helpers read a status line, header
 * lines, Content-Length, Content-Range and chunk-size lines. The Redact* functions and
 * RequestPreviewForLog mask user information, queries and cookies in text meant for logs. No
 * function keeps state between calls: each reads strings and returns new ones or fills
 * out-parameters.
 */
#include "engine/DravoHttp.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <limits>
#include <utility>

namespace dravo {
namespace {

// Only the side of `s` is lowered, so `prefix` must be written in lower case, as every caller here
// does.
bool StartsWithNoCase(const std::string& s, const char* prefix) {
  size_t n = std::char_traits<char>::length(prefix);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  }
  return true;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Letters, digits, '.', '-' and '_'; any other byte makes a host without brackets invalid.
bool IsHostChar(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '.' || c == '-' || c == '_';
}

// Percent-encodes what may not stand in a request target: spaces, controls, DEL and non-ASCII.
std::string EncodeTarget(const std::string& raw) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  out.reserve(raw.size());
  for (char c : raw) {
    unsigned char u = static_cast<unsigned char>(c);
    // Each byte at or below 0x20 or from 0x7F up becomes %XX in upper-case hex; '%' itself is
    // kept, so escapes already in the URL pass through as they are. Example: "a b" gives "a%20b",
    // and the UTF-8 bytes C3 A9 give "%C3%A9".
    if (u <= 0x20 || u >= 0x7F) {
      out.push_back('%');
      out.push_back(kHex[u >> 4]);
      out.push_back(kHex[u & 0x0F]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Position just after "scheme://" of an absolute URL, or npos.
size_t AfterScheme(const std::string& url) {
  size_t p = url.find("://");
  return p == std::string::npos ? std::string::npos : p + 3;
}

// Scheme and host of a URL for the rule of the given headers; empty host when it cannot be read.
struct SchemeHost {
  bool secure = false;
  std::string host;
};

// A URL that cannot be read gives an empty host, which HeadersMayFollow takes as a refusal; the
// host is lowered so that "Example.COM" and "example.com" compare equal.
SchemeHost SchemeAndHost(const std::string& url) {
  DravoURL parsed = ParseURL(url);
  SchemeHost sh;
  if (!parsed.valid) return sh;
  sh.secure = parsed.secure;
  sh.host = Lower(parsed.host);
  return sh;
}

}  // namespace

// The scheme is matched in any case; a text with no "://" at all is read as an http URL's
// authority and path, while any other scheme returns at once with valid false.
DravoURL ParseURL(const std::string& url) {
  DravoURL out;
  std::string rest;
  if (StartsWithNoCase(url, "https://")) {
    out.secure = true;
    out.port = 443;
    rest = url.substr(8);
  } else if (StartsWithNoCase(url, "http://")) {
    rest = url.substr(7);
  } else if (url.find("://") != std::string::npos) {
    return out;  // another scheme
  } else {
    rest = url;
  }

  // The authority ends at the first '/', '?' or '#'. The target keeps its query, loses its
  // fragment and always starts with '/': "example.com?x=1" gives "/?x=1". The path is set before
  // the authority is checked, so it is filled even when valid stays false.
  size_t authorityEnd = rest.find_first_of("/?#");
  std::string authority = rest.substr(0, authorityEnd);
  std::string target = authorityEnd == std::string::npos ? std::string() : rest.substr(authorityEnd);
  size_t fragment = target.find('#');
  if (fragment != std::string::npos) target.erase(fragment);
  if (target.empty() || target[0] != '/') target.insert(0, "/");
  out.path = EncodeTarget(target);

  // An authority holding '@' is refused: userInfo is set and valid stays false.
  if (authority.find('@') != std::string::npos) {
    out.userInfo = true;
    return out;
  }
  std::string host;
  std::string portText;
  bool hasPort = false;
  // A bracketed literal: the host is the text between the brackets and may hold only hex digits,
  // ':' and '.'; anything after ']' must be ":port".
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    if (close == std::string::npos) return out;
    host = authority.substr(1, close - 1);
    std::string after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return out;
      hasPort = true;
      portText = after.substr(1);
    }
    if (host.empty() || host.find_first_not_of("0123456789abcdefABCDEF:.") != std::string::npos) return out;
  } else {
    // The last colon separates the port; without one, substr(0, npos) keeps the whole authority as
    // the host.
    size_t colon = authority.rfind(':');
    host = authority.substr(0, colon);
    if (colon != std::string::npos) {
      hasPort = true;
      portText = authority.substr(colon + 1);
    }
    if (host.empty() || !std::all_of(host.begin(), host.end(), IsHostChar)) return out;
  }
  if (hasPort) {
    int port = 0;
    // The port must be the whole text, all digits, in 1..65535: "h:", "h:80x" and "h:0" all leave
    // valid false.
    auto [ptr, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    if (portText.empty() || ec != std::errc() || ptr != portText.data() + portText.size() || port < 1 ||
        port > 65535) {
      return out;
    }
    out.port = port;
  }
  out.host = host;
  bool bracketed = host.find(':') != std::string::npos;
  out.hostHeader = bracketed ? "[" + host + "]" : host;
  if (out.port != (out.secure ? 443 : 80)) out.hostHeader += ":" + std::to_string(out.port);
  out.valid = true;
  return out;
}

namespace {

// The URL with the dot segments of its path resolved; the query and fragment stay as they are.
std::string NormalizeURLPath(const std::string& url) {
  size_t schemeEnd = AfterScheme(url);
  if (schemeEnd == std::string::npos) return url;
  size_t pathStart = url.find_first_of("/?#", schemeEnd);
  if (pathStart == std::string::npos || url[pathStart] != '/') return url;
  size_t pathEnd = url.find_first_of("?#", pathStart);
  if (pathEnd == std::string::npos) pathEnd = url.size();
  return url.substr(0, pathStart) + RemoveDotSegments(url.substr(pathStart, pathEnd - pathStart)) +
         url.substr(pathEnd);
}

std::string ResolveReference(const std::string& base, const std::string& location) {
  if (StartsWithNoCase(location, "http://") || StartsWithNoCase(location, "https://")) return location;
  size_t schemeEnd = AfterScheme(base);
  if (location.rfind("//", 0) == 0) {
    if (schemeEnd == std::string::npos) return "https:" + location;
    return base.substr(0, schemeEnd - 2) + location;
  }
  // A base without a scheme gives nothing to resolve against, so the location is returned as it
  // is.
  if (schemeEnd == std::string::npos) return location;

  // The base without its fragment and query: neither takes part in resolving a relative path.
  std::string cleanBase = base.substr(0, base.find('#'));
  size_t query = cleanBase.find('?', schemeEnd);
  std::string basePath = query == std::string::npos ? cleanBase : cleanBase.substr(0, query);
  // A fragment-only location yields the base with its query but without any fragment; a query-only
  // location replaces the base's query.
  if (location[0] == '#') return cleanBase;
  if (location[0] == '?') return basePath + location;

  size_t pathStart = basePath.find('/', schemeEnd);
  std::string origin = pathStart == std::string::npos ? basePath : basePath.substr(0, pathStart);
  if (location[0] == '/') return origin + location;
  size_t lastSlash = basePath.rfind('/');
  if (lastSlash != std::string::npos && lastSlash >= schemeEnd) {
    return basePath.substr(0, lastSlash + 1) + location;
  }
  return origin + "/" + location;
}

// [begin, end) of the user information of the URL starting at `from` (after its "scheme://", or the
// whole text for a URL without a scheme), or begin == end when there is none.
std::pair<size_t, size_t> UserInfoSpan(const std::string& text, size_t from, const char* authorityEnds) {
  size_t end = text.find_first_of(authorityEnds, from);
  if (end == std::string::npos) end = text.size();
  size_t at = text.rfind('@', end == 0 ? 0 : end - 1);
  if (at == std::string::npos || at < from || at >= end) return {from, from};
  return {from, at};
}

}  // namespace

// An empty Location leaves the base as it is; any other is resolved and then has its dot segments
// removed.
std::string ResolveRedirectURL(const std::string& base, const std::string& location) {
  if (location.empty()) return base;
  return NormalizeURLPath(ResolveReference(base, location));
}

std::optional<std::string> UnsupportedScheme(const std::string& location) {
  // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ), ended by ":" before any "/", "?" or "#".
  if (location.empty() || !std::isalpha(static_cast<unsigned char>(location[0]))) return std::nullopt;
  size_t i = 1;
  while (i < location.size()) {
    unsigned char c = static_cast<unsigned char>(location[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') break;
    ++i;
  }
  if (i >= location.size() || location[i] != ':') return std::nullopt;
  std::string scheme = Lower(location.substr(0, i));
  if (scheme == "http" || scheme == "https") return std::nullopt;
  return scheme;
}

// Segments move from `in` to `out`, and a ".." removes the last segment already in `out`. For
// "/a/b/../c/./d": "/a" and "/b" are copied; "/../c/./d" becomes "/c/./d" and removes "/b"; "/c"
// is copied; "/./d" becomes "/d". The result is "/a/c/d". A leading "../" or "./" of a relative
// path is simply dropped.
std::string RemoveDotSegments(const std::string& path) {
  std::string in = path;
  std::string out;
  auto dropLastSegment = [&out] {
    size_t slash = out.rfind('/');
    out.erase(slash == std::string::npos ? 0 : slash);
  };
  while (!in.empty()) {
    if (in.rfind("../", 0) == 0) {
      in.erase(0, 3);
    } else if (in.rfind("./", 0) == 0) {
      in.erase(0, 2);
    } else if (in.rfind("/./", 0) == 0) {
      in.erase(0, 2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.rfind("/../", 0) == 0) {
      in.erase(0, 3);
      dropLastSegment();
    } else if (in == "/..") {
      in = "/";
      dropLastSegment();
    } else if (in == "." || in == "..") {
      in.clear();
    } else {
      // Copies one segment, from its leading '/' (when it has one) up to the next '/'.
      size_t next = in.find('/', in[0] == '/' ? 1 : 0);
      if (next == std::string::npos) next = in.size();
      out += in.substr(0, next);
      in.erase(0, next);
    }
  }
  return out;
}

// What ends a URL inside a longer text: white space, a double quote, '<' or '>'. An apostrophe is
// a character a URL may hold (encodeURIComponent leaves it as it is), so it ends nothing.
constexpr const char* kURLEndsInText = " \t\r\n\f\v\"<>";
// Inside a text, an authority also ends where its path, query or fragment starts.
constexpr const char* kAuthorityEndsInText = "/?# \t\r\n\f\v\"<>";

// The user information of the URL whose authority starts at `from` (everything up to the last "@"
// before the authority's end, the first of `authorityEnds`) written as "<redacted>": a user name
// can be a token as well as a password can.
void MaskUserInfo(std::string& text, size_t from, const char* authorityEnds) {
  auto [begin, at] = UserInfoSpan(text, from, authorityEnds);
  if (begin != at) text.replace(begin, at - begin, "<redacted>");
}

// Appends text[copied, end) to `out` with the query of the URL or reference that ends at `end` and
// whose '?' is at `q` masked, up to its fragment; an empty query hides nothing and stays. Returns
// where the copying goes on.
size_t AppendMaskedQuery(const std::string& text, size_t q, size_t end, std::string& out, size_t copied) {
  size_t fragment = text.find('#', q);
  size_t queryEnd = fragment == std::string::npos || fragment > end ? end : fragment;
  if (queryEnd == q + 1) return copied;
  out.append(text, copied, q - copied);
  out += "?<redacted>";
  return queryEnd;
}

std::string RedactURL(const std::string& url) {
  size_t scheme = url.find("://");
  std::string out = url;
  // Only the user information is masked and the query stays; a text without "://" is scanned from
  // its start.
  MaskUserInfo(out, scheme == std::string::npos ? 0 : scheme + 3, "/?#");
  return out;
}

std::string RedactURLUserInfo(const std::string& text) {
  // Without an '@' there is no user information to mask.
  if (text.find('@') == std::string::npos) return text;
  std::string out = text;
  // An authority follows "scheme://", or "//" that starts a reference of its own ("//host/f").
  for (size_t p = out.find("//"); p != std::string::npos; p = out.find("//", p + 2)) {
    // A "//" counts only at the text's start, after ':' or after a character that ends a URL in
    // text, so a "//" inside a path is left alone.
    if (p == 0 || out[p - 1] == ':' || std::strchr(kURLEndsInText, out[p - 1])) {
      MaskUserInfo(out, p + 2, kAuthorityEndsInText);
    }
  }
  return out;
}

// Unlike AppendMaskedQuery, an empty query is masked too: "/f?a=1#s" and "/f?#s" both give
// "/f?<redacted>#s".
std::string RedactQuery(const std::string& target) {
  size_t q = target.find('?');
  if (q == std::string::npos) return target;
  size_t fragment = target.find('#', q);
  return target.substr(0, q) + "?<redacted>" + (fragment == std::string::npos ? "" : target.substr(fragment));
}

std::string RedactURLQueries(const std::string& text) {
  if (text.find('?') == std::string::npos) return text;
  const auto isSchemeChar = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.';
  };
  const auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  std::string out;
  size_t copied = 0;
  // Every "scheme:" followed by the rest of a URL, with or without an authority ("https://h/f?q",
  // "dravolin:?url=..."): the scheme is a letter and then letters, digits, '+', '-' or '.', at the
  // start of a word.
  for (size_t colon = text.find(':'); colon != std::string::npos; colon = text.find(':', colon + 1)) {
    // The scan goes back over scheme characters, then forward to the first letter, so in "1a+b:"
    // the scheme starts at 'a'. When start reaches the colon there was no letter, as in "12:30"; a
    // start below `copied` means the colon lies in a URL already masked.
    size_t start = colon;
    while (start > 0 && isSchemeChar(text[start - 1])) --start;
    while (start < colon && !isLetter(text[start])) ++start;
    if (start == colon || start < copied) continue;
    size_t end = text.find_first_of(kURLEndsInText, colon + 1);
    if (end == std::string::npos) end = text.size();
    size_t q = text.find('?', colon + 1);
    // The '?' must lie before this URL's end: in "a:b c?d" it belongs to another word.
    if (q == std::string::npos || q >= end) continue;
    const size_t next = AppendMaskedQuery(text, q, end, out, copied);
    // An empty query masks nothing, so the search goes on from the next colon.
    if (next == copied) continue;
    copied = next;
    // The next search starts where copying stopped, so the colons of a masked query are passed
    // over.
    colon = copied - 1;
  }
  out.append(text, copied, std::string::npos);
  return out;
}

std::string RedactReferenceQueries(const std::string& text) {
  if (text.find('?') == std::string::npos) return text;
  std::string out;
  size_t copied = 0;
  for (size_t begin = text.find_first_not_of(kURLEndsInText); begin != std::string::npos;
       begin = text.find_first_not_of(kURLEndsInText, begin)) {
    size_t end = text.find_first_of(kURLEndsInText, begin);
    if (end == std::string::npos) end = text.size();
    size_t q = text.find('?', begin);
    if (q < end) copied = AppendMaskedQuery(text, q, end, out, copied);
    begin = end;
  }
  out.append(text, copied, std::string::npos);
  return out;
}

// Blanks around the value are trimmed and the quotes kept: ' "abc" ' gives "\"abc\"". Anything not
// strong gives "".
std::string StrongETag(const std::string& value) {
  size_t b = value.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  size_t e = value.find_last_not_of(" \t");
  std::string tag = value.substr(b, e - b + 1);
  // Only a quoted opaque tag; W/"..." is weak, and an unquoted value is no entity tag at all.
  if (tag.size() < 2 || tag.front() != '"' || tag.back() != '"') return "";
  return tag;
}

// True only for the same host, in any case, and no step from https down to http; the port plays no
// part, and a step from http up to https is allowed.
bool HeadersMayFollow(const std::string& fromUrl, const std::string& toUrl) {
  SchemeHost from = SchemeAndHost(fromUrl);
  SchemeHost to = SchemeAndHost(toUrl);
  if (from.host.empty() || to.host != from.host) return false;
  return !(from.secure && !to.secure);
}

// The name is lowered but not trimmed; the value loses the spaces after the colon and its trailing
// spaces and CR. "Content-Length:  42\r" gives "content-length" and "42". A line without a colon
// gives false and leaves both outputs untouched.
bool ParseHeaderLine(const std::string& line, std::string& name, std::string& value) {
  size_t colon = line.find(':');
  if (colon == std::string::npos) return false;
  name = Lower(line.substr(0, colon));
  size_t end = line.size();
  while (end > colon + 1 && (line[end - 1] == '\r' || line[end - 1] == ' ')) --end;
  size_t begin = colon + 1;
  while (begin < end && line[begin] == ' ') ++begin;
  value = line.substr(begin, end - begin);
  return true;
}

// Returns 0 for anything it cannot read, codes below 100 included: "HTTP/1.1 206 Partial Content"
// gives 206, "HTTP/1.1 200" gives 200, and "HTTP/1.1 2000" gives 0.
int32_t ParseStatusLine(const std::string& line) {
  // "HTTP/x.y" SP 3DIGIT [SP reason]; a missing reason phrase is tolerated.
  if (line.rfind("HTTP/", 0) != 0) return 0;
  size_t space = line.find(' ');
  if (space == std::string::npos || line.size() < space + 4) return 0;
  int32_t code = 0;
  for (size_t i = space + 1; i < space + 4; ++i) {
    char c = line[i];
    if (c < '0' || c > '9') return 0;
    code = code * 10 + (c - '0');
  }
  if (line.size() > space + 4) {
    char after = line[space + 4];
    if (after != ' ' && after != '\r' && after != '\n') return 0;
  }
  return code >= 100 ? code : 0;
}

// Blanks and one '+' may come before the digits. A value with no digits, or too big for int64_t
// (from_chars fails), gives nullopt.
std::optional<int64_t> ParseContentLength(const std::string& value) {
  size_t i = 0;
  while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
  if (i < value.size() && value[i] == '+') ++i;
  size_t digits = i;
  while (digits < value.size() && value[digits] >= '0' && value[digits] <= '9') ++digits;
  if (digits == i) return std::nullopt;
  int64_t n = 0;
  auto [ptr, ec] = std::from_chars(value.data() + i, value.data() + digits, n);
  if (ec != std::errc()) return std::nullopt;
  return n;
}

// Each value may list members separated by commas, and blank members are skipped. The first member
// sets `length` and every later one must equal it: {"42, 42", "42"} gives 42 and true, {"42",
// "43"} gives nullopt and false. An unreadable first member followed by a readable one also gives
// false, and an empty list gives true with nullopt.
bool CombineContentLengths(const std::vector<std::string>& values, std::optional<int64_t>& length) {
  length = std::nullopt;
  bool first = true;
  for (const std::string& value : values) {
    size_t from = 0;
    for (;;) {
      size_t comma = value.find(',', from);
      std::string member = value.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
      size_t b = member.find_first_not_of(" \t");
      if (b != std::string::npos) {
        std::optional<int64_t> n = ParseContentLength(member.substr(b));
        if (first) {
          length = n;
          first = false;
        } else if (n != length) {
          length = std::nullopt;
          return false;
        }
      }
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
  }
  return true;
}

std::optional<DravoContentRange> ParseContentRange(const std::string& value) {
  std::string v = value;
  size_t i = 0;
  while (i < v.size() && v[i] == ' ') ++i;
  // Only the "bytes" unit is read; spaces may stand before and after it.
  if (v.compare(i, 6, "bytes ") != 0) return std::nullopt;
  i += 6;
  while (i < v.size() && v[i] == ' ') ++i;
  auto readNumber = [&](int64_t& out) {
    size_t from = i;
    while (i < v.size() && v[i] >= '0' && v[i] <= '9') ++i;
    if (i == from) return false;
    auto [ptr, ec] = std::from_chars(v.data() + from, v.data() + i, out);
    return ec == std::errc();
  };
  DravoContentRange r;
  if (!readNumber(r.start)) return std::nullopt;
  if (i >= v.size() || v[i] != '-') return std::nullopt;
  ++i;
  if (!readNumber(r.end)) return std::nullopt;
  if (i >= v.size() || v[i] != '/') return std::nullopt;
  ++i;
  if (i < v.size() && v[i] == '*') {
    r.total = -1;
    ++i;
  } else if (!readNumber(r.total)) {
    return std::nullopt;
  }
  if (v.find_first_not_of(" \r", i) != std::string::npos) return std::nullopt;
  if (r.end < r.start || (r.total >= 0 && r.end >= r.total)) return std::nullopt;
  return r;
}

std::optional<uint64_t> ParseChunkSizeLine(const std::string& line) {
  // The size ends at ';' (a chunk extension) or at the line end, with trailing blanks trimmed. At
  // most 15 hex digits keep it below 2^60, so it always fits: "1a;name=v" gives 26, while "" and
  // "1g" give nullopt.
  size_t end = line.find_first_of(";\r\n");
  std::string hex = line.substr(0, end);
  while (!hex.empty() && (hex.back() == ' ' || hex.back() == '\t')) hex.pop_back();
  if (hex.empty() || hex.size() > 15) return std::nullopt;
  uint64_t n = 0;
  auto [ptr, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), n, 16);
  if (ec != std::errc() || ptr != hex.data() + hex.size()) return std::nullopt;
  return n;
}

// With CR, LF and NUL removed, a configured value cannot end its header line and start another.
std::string CleanHeaderValue(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    if (c != '\r' && c != '\n' && c != '\0') out.push_back(c);
  }
  return out;
}

std::string BuildRequest(const DravoURL& url, const DravoDownloadConfig& config, int64_t rangeStart,
                         int64_t rangeEnd, const std::string& ifRange) {
  std::string r;
  r.reserve(256 + config.userAgent.size() + config.cookie.size() + config.referer.size());
  r += "GET " + url.path + " HTTP/1.1\r\n";
  r += "Host: " + url.hostHeader + "\r\n";
  std::string agent = CleanHeaderValue(config.userAgent);
  // An agent that is empty after cleaning is replaced by kDefaultUserAgent.
  r += "User-Agent: " + (agent.empty() ? std::string(kDefaultUserAgent) : agent) + "\r\n";
  r += "Accept: */*\r\n";
  // A negative rangeStart asks for the whole file, with neither Range nor If-Range. A rangeEnd
  // above 0 closes the range (both ends included), and otherwise it stays open: (500, 0) gives
  // "bytes=500-" and (0, 99) gives "bytes=0-99".
  if (rangeStart >= 0) {
    r += "Range: bytes=" + std::to_string(rangeStart) + "-";
    if (rangeEnd > 0) r += std::to_string(rangeEnd);
    r += "\r\n";
    std::string validator = CleanHeaderValue(ifRange);
    if (!validator.empty()) r += "If-Range: " + validator + "\r\n";
  }
  std::string cookie = CleanHeaderValue(config.cookie);
  if (!cookie.empty()) r += "Cookie: " + cookie + "\r\n";
  std::string referer = CleanHeaderValue(config.referer);
  if (!referer.empty()) r += "Referer: " + referer + "\r\n";
  r += "Connection: keep-alive\r\n";
  r += "\r\n";
  return r;
}

// Each CRLF line is copied. A Cookie line in any case is replaced, and a request line's query is
// masked up to its last space: "GET /f?t=1 HTTP/1.1" gives "GET /f?<redacted> HTTP/1.1". The cut
// to `limit` comes after masking; escaping CR and LF then keeps the preview on one log line, so
// the result can grow past `limit`.
std::string RequestPreviewForLog(const std::string& request, size_t limit) {
  std::string masked;
  size_t pos = 0;
  while (pos < request.size()) {
    size_t eol = request.find("\r\n", pos);
    std::string line = request.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
    if (StartsWithNoCase(line, "cookie:")) {
      line = "Cookie: <redacted>";
    } else if (line.rfind("GET ", 0) == 0) {
      size_t q = line.find('?');
      size_t sp = line.rfind(' ');
      if (q != std::string::npos && sp != std::string::npos && q < sp) {
        line = line.substr(0, q) + "?<redacted>" + line.substr(sp);
      }
    }
    masked += line;
    if (eol == std::string::npos) break;
    masked += "\r\n";
    pos = eol + 2;
  }
  return EscapeLineBreaks(masked.substr(0, limit));
}

// CR becomes the two characters "\r" and LF becomes "\n"; every other byte is unchanged.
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

}  // namespace dravo
