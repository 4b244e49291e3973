#include "engine/DravoFileName.h"

#include "engine/DravoUtf8.h"

#include <openssl/sha.h>

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace dravo {
namespace {

constexpr size_t kMaxNameBytes = 255;
constexpr size_t kMaxExtensionBytes = 32;
constexpr const char* kFallbackName = "download";

bool IsContinuationByte(unsigned char c) { return (c & 0xC0) == 0x80; }

// Characters that never belong in a name, first and last of each run: the controls (Cc: C0, DEL,
// C1), the format characters (Cf: the soft hyphen, zero-width characters and joiners, direction
// marks, embeddings, overrides and isolates, the word joiner and invisible operators, the
// byte-order mark, tags and the like) and the line and paragraph separators (Zl, Zp). Invisible or
// line-breaking, they make a name read as something it is not ("invoice" U+202E "gpj.exe" shows
// as "invoiceexe.jpg", U+200B ".bashrc" as a hidden file's). Categories of Unicode 14.0.0, the
// version of Python 3.11's unicodedata they were taken from.
struct CodePointRun {
  char32_t first, last;
};
constexpr CodePointRun kDroppedRuns[] = {
    {0x0000, 0x001F}, {0x007F, 0x009F}, {0x00AD, 0x00AD}, {0x0600, 0x0605}, {0x061C, 0x061C},
    {0x06DD, 0x06DD}, {0x070F, 0x070F}, {0x0890, 0x0891}, {0x08E2, 0x08E2}, {0x180E, 0x180E},
    {0x200B, 0x200F}, {0x2028, 0x202E}, {0x2060, 0x2064}, {0x2066, 0x206F}, {0xFEFF, 0xFEFF},
    {0xFFF9, 0xFFFB}, {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x13438}, {0x1BCA0, 0x1BCA3},
    {0x1D173, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
};

bool IsDropped(char32_t cp) {
  const auto run = std::lower_bound(std::begin(kDroppedRuns), std::end(kDroppedRuns), cp,
                                    [](const CodePointRun& r, char32_t c) { return r.last < c; });
  return run != std::end(kDroppedRuns) && run->first <= cp;
}

// Unicode's White_Space characters.
bool IsWhiteSpace(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

// Drops the White_Space characters at the end of well-formed UTF-8.
void TrimTrailingWhiteSpace(std::string& s) {
  while (!s.empty()) {
    size_t last = s.size() - 1;
    while (last > 0 && IsContinuationByte(static_cast<unsigned char>(s[last]))) --last;
    char32_t cp = 0;
    size_t length = 0;
    if (!DecodeUtf8(s, last, cp, length) || !IsWhiteSpace(cp)) return;
    s.resize(last);
  }
}

// The name as well-formed UTF-8 without the dropped characters and without the white space and
// dots in front (a name never makes a hidden file); the white space at its end goes too. Each byte
// that is not part of a well-formed sequence becomes one U+FFFD, as Qt's UTF-8 decoder counts
// them: the program shows the engine's names as they are on disk.
std::string CleanName(std::string_view in) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size();) {
    char32_t cp = 0;
    size_t length = 0;
    const bool wellFormed = DecodeUtf8(in, i, cp, length);
    if (!wellFormed) cp = 0xFFFD, length = 1;
    const std::string_view bytes = wellFormed ? in.substr(i, length) : kReplacement;
    i += length;
    if (IsDropped(cp) || (out.empty() && (cp == '.' || IsWhiteSpace(cp)))) continue;
    out += bytes;
  }
  TrimTrailingWhiteSpace(out);
  return out;
}

// Cuts to at most `limit` bytes without splitting a UTF-8 sequence.
std::string_view CutUtf8(std::string_view s, size_t limit) {
  if (s.size() <= limit) return s;
  size_t end = limit;
  while (end > 0 && IsContinuationByte(static_cast<unsigned char>(s[end]))) --end;
  return s.substr(0, end);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string SanitizeFileName(std::string_view name) {
  // Last non-empty component; both separators count.
  std::string_view s = name;
  while (!s.empty() && (s.back() == '/' || s.back() == '\\')) s.remove_suffix(1);
  size_t cut = s.find_last_of("/\\");
  if (cut != std::string_view::npos) s.remove_prefix(cut + 1);

  std::string result = CleanName(s);
  if (result.empty()) return kFallbackName;

  if (result.size() > kMaxNameBytes) {
    size_t dot = result.rfind('.');
    std::string ext;
    if (dot != std::string::npos && dot > 0 && result.size() - dot <= kMaxExtensionBytes) {
      ext = result.substr(dot);
    }
    std::string_view base = CutUtf8(std::string_view(result).substr(0, result.size() - ext.size()),
                                    kMaxNameBytes - ext.size());
    result = std::string(base) + ext;
    // A name cut without an extension may now end in white space, which a name never does.
    TrimTrailingWhiteSpace(result);
  }
  return result;
}

std::string FitFileName(std::string_view base, std::string_view ending) {
  if (ending.size() >= kMaxNameBytes) return SanitizeFileName(CutUtf8(ending, kMaxNameBytes));
  return SanitizeFileName(std::string(CutUtf8(base, kMaxNameBytes - ending.size())) + std::string(ending));
}

std::string WorkingFileStem(std::string_view name) {
  if (name.size() <= kMaxWorkingStemBytes) return std::string(name);
  // A readable beginning of the name and a digest of all of it: the same name always gives the
  // same stem, and two long names that share their beginning still get their own.
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(name.data()), name.size(), digest);
  static const char* kHex = "0123456789abcdef";
  std::string tag = "~";
  for (int i = 0; i < 8; ++i) {
    tag.push_back(kHex[digest[i] >> 4]);
    tag.push_back(kHex[digest[i] & 0x0F]);
  }
  return std::string(CutUtf8(name, kMaxWorkingStemBytes - tag.size())) + tag;
}

std::string FileNameFromURL(std::string_view url) {
  size_t scheme = url.find("://");
  std::string_view rest = scheme == std::string_view::npos ? url : url.substr(scheme + 3);
  size_t end = rest.find_first_of("?#");
  if (end != std::string_view::npos) rest = rest.substr(0, end);
  size_t slash = rest.find('/');
  std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  size_t last = path.rfind('/');
  std::string_view component = last == std::string_view::npos ? path : path.substr(last + 1);

  std::string decoded;
  decoded.reserve(component.size());
  for (size_t i = 0; i < component.size(); ++i) {
    if (component[i] == '%' && i + 2 < component.size()) {
      int hi = HexValue(component[i + 1]);
      int lo = HexValue(component[i + 2]);
      if (hi >= 0 && lo >= 0) {
        decoded.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    decoded.push_back(component[i]);
  }
  return SanitizeFileName(decoded);
}

}  // namespace dravo
