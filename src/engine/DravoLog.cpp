#include "engine/DravoLog.h"

#include "engine/DravoHttp.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace dravo {
namespace {

std::atomic<bool> g_enabled{true};
std::mutex g_mutex;
LogSink g_sink;

// The code point of the UTF-8 sequence at `i` and its length; nothing when the bytes there are
// not a well-formed sequence (overlong forms and surrogates included).
bool DecodeUtf8(std::string_view in, size_t i, char32_t& cp, size_t& length) {
  const auto at = [&](size_t k) { return static_cast<unsigned char>(in[k]); };
  const unsigned char lead = at(i);
  char32_t min = 0;
  if (lead < 0x80) {
    cp = lead;
    length = 1;
    return true;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    cp = lead & 0x1F, length = 2, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    cp = lead & 0x0F, length = 3, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    cp = lead & 0x07, length = 4, min = 0x10000;
  } else {
    return false;
  }
  if (i + length > in.size()) return false;
  for (size_t k = 1; k < length; ++k) {
    if ((at(i + k) & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (at(i + k) & 0x3F);
  }
  return cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
}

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

}  // namespace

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
  // Neither a password given inside a URL nor a URL's query (tokens, signatures) reaches a log line.
  const std::string line = RedactURLQueries(RedactURLPasswords(text));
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
