#include "engine/DravoLog.h"

#include "engine/DravoHttp.h"
#include "engine/DravoUtf8.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <span>

namespace dravo {
namespace {

std::atomic<bool> g_enabled{true};
std::mutex g_mutex;
LogSink g_sink;

// Characters past ASCII that end a line or reorder it where it is shown.
bool IsLineBreakingOrDirectional(char32_t cp) {
  return (cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 || cp == 0x061C || cp == 0x200E ||
         cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

void AppendHexByte(std::string& out, unsigned char byte) {
  static const char* kHex = "0123456789abcdef";
  out += "\\x";
  out.push_back(kHex[byte >> 4]);
  out.push_back(kHex[byte & 0x0F]);
}

constexpr std::string_view kRedacted = "<redacted>";

// ASCII classes, whatever the locale.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAlnum(char c) { return IsAlpha(c) || (c >= '0' && c <= '9'); }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `word` (lower case) is at `i`, in any case.
bool NameAt(std::string_view s, size_t i, std::string_view word) {
  if (i > s.size() || s.size() - i < word.size()) return false;
  for (size_t k = 0; k < word.size(); ++k) {
    if (Lower(s[i + k]) != word[k]) return false;
  }
  return true;
}

// `word` (lower case) ends right before `i`, in any case.
bool NameBefore(std::string_view s, size_t i, std::string_view word) {
  return i >= word.size() && NameAt(s, i - word.size(), word);
}

size_t SkipSpaces(std::string_view s, size_t i) {
  while (i < s.size() && IsSpace(s[i])) ++i;
  return i;
}

// A line break or tab written out by an earlier escaping step ("\n", "\r", "\t") ends right before `i`.
bool AfterEscapedBreak(std::string_view s, size_t i) {
  return i >= 2 && s[i - 2] == '\\' && (s[i - 1] == 'n' || s[i - 1] == 'r' || s[i - 1] == 't');
}

// A word may start at `i`: the text's start, after a character that is no part of a word, or after
// an escaped line break (a header block written on one line).
bool WordStartsAt(std::string_view s, size_t i, bool underscoreJoins = true) {
  if (i == 0 || AfterEscapedBreak(s, i)) return true;
  const char before = s[i - 1];
  return !(IsAlnum(before) || (underscoreJoins && before == '_'));
}

// Where the value of a header starts (right after its name and ':') when one of `names` (lower
// case; any case in the text) starts a word at `i`; npos when none does.
size_t HeaderValueAt(std::string_view s, size_t i, std::span<const std::string_view> names) {
  if (!WordStartsAt(s, i)) return std::string_view::npos;
  for (std::string_view name : names) {
    if (!NameAt(s, i, name)) continue;
    const size_t colon = SkipSpaces(s, i + name.size());
    if (colon < s.size() && s[colon] == ':') return colon + 1;
  }
  return std::string_view::npos;
}

// The first header-like secret: everything after its name and colon, to the end of the text.
// Nothing later in the text can be told apart from more of the value (a line break in it may
// start what looks like a header of its own), so nothing later is kept.
std::string MaskHeaderValues(std::string s) {
  static constexpr std::string_view kNames[] = {"set-cookie",    "cookie",           "proxy-authorization",
                                                "authorization", "www-authenticate", "proxy-authenticate"};
  for (size_t i = 0; i < s.size(); ++i) {
    const size_t header = HeaderValueAt(s, i, kNames);
    if (header == std::string::npos) continue;
    const size_t value = SkipSpaces(s, header);
    if (value >= s.size()) continue;  // a name without a value
    s.replace(value, std::string::npos, kRedacted);
    return s;
  }
  return s;
}

// The value of a Location, Content-Location or Link header, to the end of its line, with the query
// of each reference in it masked: relative ones too ("/f?sig=...", "</next?sig=...>; rel=next"),
// which name no scheme for a URL's query to be found after.
std::string MaskReferenceQueries(std::string_view s) {
  static constexpr std::string_view kNames[] = {"content-location", "location", "link"};
  std::string out;
  size_t copied = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const size_t value = HeaderValueAt(s, i, kNames);
    if (value == std::string_view::npos) continue;
    size_t lineEnd = s.find_first_of("\r\n", value);
    if (lineEnd == std::string_view::npos) lineEnd = s.size();
    out.append(s, copied, value - copied);
    out += RedactReferenceQueries(std::string(s.substr(value, lineEnd - value)));
    copied = lineEnd;
    i = lineEnd;
  }
  out.append(s, copied);
  return out;
}

bool IsBearerTokenChar(char c) {
  return IsAlnum(c) || c == '.' || c == '_' || c == '~' || c == '+' || c == '/' || c == '=' || c == '-';
}

std::string MaskBearerTokens(std::string_view s) {
  std::string out;
  size_t copied = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (!WordStartsAt(s, i) || !NameAt(s, i, "bearer")) continue;
    const size_t token = SkipSpaces(s, i + 6);
    if (token == i + 6) continue;
    size_t end = token;
    while (end < s.size() && IsBearerTokenChar(s[end])) ++end;
    if (end == token) continue;
    out.append(s, copied, token - copied);
    out += kRedacted;
    copied = end;
    i = end - 1;
  }
  out.append(s, copied);
  return out;
}

// Where the name of a secret key that starts at `i` ends (its suffix included); npos when none
// starts there. "code" and "code_verifier" (`isCode`) count only as a word of their own.
size_t SecretKeyEnd(std::string_view s, size_t i, bool& isCode) {
  static constexpr std::string_view kKeys[] = {"password", "passwd",  "token",   "id_token", "secret",  "client_secret",
                                               "cookie",   "authorization", "api_key", "api-key", "apikey", "session"};
  isCode = false;
  for (std::string_view key : kKeys) {
    if (!NameAt(s, i, key)) continue;
    size_t end = i + key.size();
    while (end < s.size() && (IsAlpha(s[end]) || s[end] == '_')) ++end;
    return end;
  }
  if (NameAt(s, i, "code") && WordStartsAt(s, i, false)) {
    isCode = true;
    return NameAt(s, i + 4, "_verifier") ? i + 13 : i + 4;
  }
  return std::string_view::npos;
}

// The text as written so far (`out`, then `pending`) ends with "status " or "exit ": what follows
// is a status or exit code. Read on the written text, so that a value masked right before it reads
// the same on a second pass.
bool AfterStatusOrExit(std::string_view out, std::string_view pending) {
  std::string tail(out.substr(out.size() - std::min<size_t>(out.size(), 7)));
  tail.append(pending.substr(pending.size() - std::min<size_t>(pending.size(), 7)));
  return NameBefore(tail, tail.size(), "status ") || NameBefore(tail, tail.size(), "exit ");
}

bool EndsBareValue(char c) { return IsSpace(c) || c == '"' || c == ',' || c == ';' || c == '&' || c == '}'; }

// key=value, key: value and "key": "value". A quoted value is masked up to its closing quote
// (escaped characters, line breaks included) or the end of the text, and keeps its quotes; a bare
// one up to white space or one of " , ; & }.
std::string MaskKeyValues(std::string_view s) {
  std::string out;
  size_t copied = 0;
  for (size_t i = 0; i < s.size();) {
    bool isCode = false;
    const size_t keyEnd = SecretKeyEnd(s, i, isCode);
    if (keyEnd == std::string_view::npos || (isCode && AfterStatusOrExit(out, s.substr(copied, i - copied)))) {
      ++i;
      continue;
    }
    size_t separator = keyEnd < s.size() && s[keyEnd] == '"' ? keyEnd + 1 : keyEnd;
    separator = SkipSpaces(s, separator);
    if (separator >= s.size() || (s[separator] != ':' && s[separator] != '=')) {
      ++i;
      continue;
    }
    const size_t value = SkipSpaces(s, separator + 1);
    size_t end = value;
    std::string mask;
    if (value < s.size() && s[value] == '"') {
      bool closed = false;
      for (end = value + 1; end < s.size();) {
        if (s[end] == '\\') {
          end += 2;
        } else if (s[end++] == '"') {
          closed = true;
          break;
        }
      }
      end = std::min(end, s.size());
      mask = "\"" + std::string(kRedacted) + (closed ? "\"" : "");
    } else {
      while (end < s.size() && !EndsBareValue(s[end])) ++end;
      if (end == value) {
        ++i;
        continue;
      }
      mask = kRedacted;
    }
    out.append(s, copied, value - copied);
    out += mask;
    copied = end;
    i = end;
  }
  out.append(s, copied);
  return out;
}

}  // namespace

std::string RedactLogLine(std::string_view line) {
  // Queries first: a user information masked as "<redacted>" ends a URL where a query is looked for.
  const std::string urls = RedactURLUserInfo(RedactURLQueries(MaskReferenceQueries(line)));
  return MaskKeyValues(MaskBearerTokens(MaskHeaderValues(urls)));
}

std::string CleanLogLine(std::string_view line) { return EscapeLogLine(RedactLogLine(line)); }

std::string EscapeLogLine(std::string_view line) {
  // A text that ends its own line ends where the writer ends it.
  if (line.ends_with('\n')) line.remove_suffix(line.ends_with("\r\n") ? 2 : 1);
  std::string out;
  out.reserve(line.size());
  for (size_t i = 0; i < line.size();) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    char32_t cp = 0;
    size_t length = 1;
    if (!DecodeUtf8(line, i, cp, length)) {
      AppendHexByte(out, c);
      ++i;
      continue;
    }
    if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp == '\t') {
      out += "\\t";
    } else if (cp < 0x20 || cp == 0x7F) {
      AppendHexByte(out, c);
    } else if (IsLineBreakingOrDirectional(cp)) {
      char code[16];
      std::snprintf(code, sizeof code, "\\u{%04X}", static_cast<unsigned>(cp));
      out += code;
    } else {
      out.append(line.substr(i, length));
    }
    i += length;
  }
  return out;
}

void SetLogSink(LogSink sink) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_sink = std::move(sink);
}

void SetLogEnabled(bool enabled) { g_enabled.store(enabled, std::memory_order_relaxed); }

bool LogEnabled() { return g_enabled.load(std::memory_order_relaxed); }

void LogLine(const std::string& text) {
  if (!LogEnabled()) return;
  // Masked here, once, before the line goes anywhere: a sink receives it masked (and escapes it).
  const std::string line = RedactLogLine(text);
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_sink) {
    g_sink(line);
    return;
  }
  const std::string escaped = EscapeLogLine(line);
  std::fwrite(escaped.data(), 1, escaped.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace dravo
