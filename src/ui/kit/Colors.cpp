#include "ui/kit/Colors.h"

#include <cstdint>

namespace ui::kit {
namespace {

int hexDigit(QChar c) {
  const char16_t u = c.unicode();
  if (u >= u'0' && u <= u'9') return u - u'0';
  if (u >= u'a' && u <= u'f') return u - u'a' + 10;
  if (u >= u'A' && u <= u'F') return u - u'A' + 10;
  return -1;
}

// The hexadecimal number at the start of `text` (after an optional "0x" or "0X"), up to the first
// character that is not a hexadecimal digit; 0 when there is none.
uint64_t leadingHexNumber(QStringView text) {
  if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X') && hexDigit(text[2]) >= 0) {
    text = text.mid(2);
  }
  uint64_t value = 0;
  for (const QChar c : text) {
    const int digit = hexDigit(c);
    if (digit < 0) break;
    value = (value << 4) | static_cast<uint64_t>(digit);
  }
  return value;
}

}  // namespace

QColor colorFromHex(QStringView hex) {
  qsizetype begin = 0;
  qsizetype end = hex.size();
  while (begin < end && !hex[begin].isLetterOrNumber()) ++begin;
  while (end > begin && !hex[end - 1].isLetterOrNumber()) --end;
  const QStringView trimmed = hex.mid(begin, end - begin);
  const uint64_t v = leadingHexNumber(trimmed);
  const auto byte = [](uint64_t x) { return static_cast<int>(x & 0xFF); };
  switch (trimmed.size()) {
    case 3:
      return QColor(byte((v >> 8) * 17), byte(((v >> 4) & 0xF) * 17), byte((v & 0xF) * 17), 255);
    case 6:
      return QColor(byte(v >> 16), byte(v >> 8), byte(v), 255);
    case 8:
      return QColor(byte(v >> 16), byte(v >> 8), byte(v), byte(v >> 24));
    default:
      return QColor(1, 1, 0, 1);
  }
}

}  // namespace ui::kit
