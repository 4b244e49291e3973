/*
 * Decodes one code point by the class of its lead byte, folding in 6 bits per continuation byte
 * and then rejecting overlong forms, surrogates and values past U+10FFFF. For example, E2 82 AC
 * gives 0x2, then 0x82, then 0x20AC. `i` must be inside `in`.
 */
#include "engine/DravoUtf8.h"

namespace dravo {

bool DecodeUtf8(std::string_view in, size_t i, char32_t& cp, size_t& length) {
  const auto at = [&](size_t k) { return static_cast<unsigned char>(in[k]); };
  const unsigned char lead = at(i);
  char32_t min = 0;
  if (lead < 0x80) {
    cp = lead;
    length = 1;
    return true;
  }
  // C0 and C1 are left out because they can only start overlong two-byte forms.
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
  // Lead F4 passes the range test, but F4 90 80 80 gives 0x110000 and is rejected here.
  return cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
}

}  // namespace dravo
