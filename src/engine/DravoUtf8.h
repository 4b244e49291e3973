#pragma once

#include <cstddef>
#include <string_view>

namespace dravo {

// The code point of the UTF-8 sequence at `i` and its length; false when the bytes there are not
// a well-formed sequence (a stray or missing continuation byte, an overlong form, a surrogate, a
// code point past U+10FFFF, a sequence cut by the end).
bool DecodeUtf8(std::string_view in, size_t i, char32_t& cp, size_t& length);

}  // namespace dravo
