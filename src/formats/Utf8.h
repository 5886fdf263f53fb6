#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orvake {

// The length of the valid UTF-8 sequence starting at text[at] (at least one
// byte past ASCII), or 0 when none starts there: an overlong form, a
// surrogate or a code point past U+10FFFF. The JSON reader refuses what
// this refuses, and the writer replaces it, so the two agree.
inline std::size_t Utf8SequenceLength(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t more = 0;
  std::uint32_t code = 0;
  std::uint32_t least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    more = 1;
    code = lead & 0x1F;
    least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    more = 2;
    code = lead & 0x0F;
    least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    more = 3;
    code = lead & 0x07;
    least = 0x10000;
  } else {
    return 0;
  }
  if (text.size() - at <= more) {
    return 0;
  }
  for (std::size_t i = 1; i <= more; ++i) {
    const auto c = static_cast<unsigned char>(text[at + i]);
    if ((c & 0xC0) != 0x80) {
      return 0;
    }
    code = (code << 6) | (c & 0x3F);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    return 0;
  }
  return more + 1;
}

}  // namespace orvake
