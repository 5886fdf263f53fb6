#include "settings/NumberConversion.h"

#include <cstddef>
#include <cstdint>

namespace orvake {

namespace {

// The largest value before which one more digit may still be taken. The
// comparison is on the unsigned accumulator, so a value that has already
// wrapped past 2^31 also stops the reading.
constexpr std::uint32_t kDecimalDigitLimit = 214748364;
constexpr std::uint32_t kHexDigitLimit = 268435455;

// The digit's value in the given base, or -1 when the byte is no digit there.
int DigitValue(char c, bool hex) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (hex) {
    if (c >= 'A' && c <= 'F') {
      return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
      return c - 'a' + 10;
    }
  }
  return -1;
}

// Two's-complement reinterpretation without implementation-defined narrowing.
std::int32_t ToSigned(std::uint32_t u) {
  return u <= 0x7FFFFFFFu ? static_cast<std::int32_t>(u)
                          : static_cast<std::int32_t>(u - 0x80000000u) - 0x7FFFFFFF - 1;
}

}  // namespace

ConvertedNumber ConvertNumber(std::string_view text) {
  if (text.empty()) {
    return {};
  }
  std::size_t pos = 0;
  while (pos < text.size() && text[pos] == ' ') {
    ++pos;
  }
  bool negative = false;
  if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) {
    negative = text[pos] == '-';
    ++pos;
  }
  bool hex = false;
  if (pos < text.size() && text[pos] == '$') {
    hex = true;
    ++pos;
  }
  const std::uint32_t base = hex ? 16u : 10u;
  const std::uint32_t limit = hex ? kHexDigitLimit : kDecimalDigitLimit;

  std::uint32_t value = 0;
  bool anyDigit = false;
  while (pos < text.size()) {
    const int digit = DigitValue(text[pos], hex);
    if (digit < 0 || value > limit) {
      break;
    }
    value = value * base + static_cast<std::uint32_t>(digit);
    anyDigit = true;
    ++pos;
  }

  // A sign or "$" without any digit, or a character left unread, is a stop;
  // the digits read so far count, the sign does not.
  if (!anyDigit || pos < text.size()) {
    return {ToSigned(value), true};
  }
  if (hex) {
    return {ToSigned(value), false};
  }
  const std::int32_t result = ToSigned(negative ? 0u - value : value);
  // Only a number beyond the 32-bit range can come out with the wrong sign.
  const bool wrongSign = negative ? result > 0 : result < 0;
  return {result, wrongSign};
}

}  // namespace orvake
