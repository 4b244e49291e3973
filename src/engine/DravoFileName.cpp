#include "engine/DravoFileName.h"

#include <openssl/sha.h>

#include <cstdint>

namespace dravo {
namespace {

constexpr size_t kMaxNameBytes = 255;
constexpr size_t kMaxExtensionBytes = 32;
constexpr const char* kFallbackName = "download";

bool IsContinuationByte(unsigned char c) { return (c & 0xC0) == 0x80; }

// Bytes of a direction control at `i` (0 when there is none): U+200E, U+200F, U+202A..U+202E,
// U+2066..U+2069 (E2 80 8E/8F, E2 80 AA..AE, E2 81 A6..A9) and U+061C (D8 9C). They make a name
// read differently from what it is ("invoice" U+202E "gpj.exe" shows as "invoiceexe.jpg").
size_t DirectionControlBytes(std::string_view in, size_t i) {
  auto at = [&](size_t k) { return static_cast<unsigned char>(in[k]); };
  if (at(i) == 0xD8 && i + 1 < in.size() && at(i + 1) == 0x9C) return 2;
  if (at(i) != 0xE2 || i + 2 >= in.size()) return 0;
  unsigned char b = at(i + 1), c = at(i + 2);
  if (b == 0x80 && (c == 0x8E || c == 0x8F || (c >= 0xAA && c <= 0xAE))) return 3;
  if (b == 0x81 && c >= 0xA6 && c <= 0xA9) return 3;
  return 0;
}

// Removes ASCII controls, DEL, the C1 controls (U+0080..U+009F, encoded C2 80..C2 9F) and the
// direction controls.
std::string DropControls(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    if (c < 0x20 || c == 0x7F) continue;
    if (c == 0xC2 && i + 1 < in.size()) {
      unsigned char n = static_cast<unsigned char>(in[i + 1]);
      if (n >= 0x80 && n <= 0x9F) {
        ++i;
        continue;
      }
    }
    if (size_t skip = DirectionControlBytes(in, i)) {
      i += skip - 1;
      continue;
    }
    out.push_back(static_cast<char>(c));
  }
  return out;
}

// Cuts to at most `limit` bytes without splitting a UTF-8 sequence.
std::string_view CutUtf8(std::string_view s, size_t limit) {
  if (s.size() <= limit) return s;
  size_t end = limit;
  while (end > 0 && IsContinuationByte(static_cast<unsigned char>(s[end]))) --end;
  return s.substr(0, end);
}

// Spaces at both ends go, and dots at the front: a name never makes a hidden file.
std::string_view TrimName(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '.')) s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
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

  std::string cleaned = DropControls(s);
  std::string_view trimmed = TrimName(cleaned);
  if (trimmed.empty()) return kFallbackName;

  std::string result(trimmed);
  if (result.size() > kMaxNameBytes) {
    size_t dot = result.rfind('.');
    std::string ext;
    if (dot != std::string::npos && dot > 0 && result.size() - dot <= kMaxExtensionBytes) {
      ext = result.substr(dot);
    }
    std::string_view base = CutUtf8(std::string_view(result).substr(0, result.size() - ext.size()),
                                    kMaxNameBytes - ext.size());
    result = std::string(base) + ext;
  }
  return result;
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
