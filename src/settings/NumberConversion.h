#pragma once

#include <cstdint>
#include <string_view>

namespace orvake {

struct ConvertedNumber {
  std::int32_t value = 0;
  // True when reading stopped before the end of the text.
  bool stopped = false;
};

// Text to a 32-bit signed integer: leading spaces skipped, one optional sign,
// "$" for hexadecimal, 32-bit wrap-around, reading stops before a digit that
// would push the value past 214748364 (hex: 268435455); on a stop the digits
// read so far are returned without the sign. An empty text gives 0, not a stop.
ConvertedNumber ConvertNumber(std::string_view text);

}  // namespace orvake
