/*
 * Turns echo classes into words and back through one table, so both directions agree, and writes a
 * confidence as fixed two-decimal text.
 */
#include "classify/EchoClass.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace orvake {

namespace {

// Indexed by the enumerator's value, so the order must match EchoClass.
constexpr std::array<std::string_view, kEchoClassCount> kNames = {
    "underdense", "overdense", "aircraft", "impulse", "carrier", "noise"};

}  // namespace

std::string_view EchoClassName(EchoClass c) {
  return kNames[static_cast<std::size_t>(c)];
}

std::optional<EchoClass> EchoClassFromName(std::string_view name) {
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == name) {
      return static_cast<EchoClass>(i);
    }
  }
  return std::nullopt;
}

std::string ConfidenceText(double confidence) {
  // Hundredths as an integer, so no locale or printf rounding is involved.
  const double clamped = std::isnan(confidence) ? 0.0 : std::clamp(confidence, 0.0, 1.0);
  const long hundredths = std::lround(clamped * 100.0);
  // 0.876 gives 88 hundredths and the text "0.88"; the clamp keeps the first digit at 0 or 1.
  const char text[] = {static_cast<char>('0' + hundredths / 100), '.',
                       static_cast<char>('0' + hundredths / 10 % 10),
                       static_cast<char>('0' + hundredths % 10), '\0'};
  return text;
}

}  // namespace orvake
