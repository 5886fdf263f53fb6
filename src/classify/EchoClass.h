#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvake {

// What made an echo. The meteors are the first two.
enum class EchoClass { kUnderdense, kOverdense, kAircraft, kImpulse, kCarrier, kNoise };

inline constexpr int kEchoClassCount = 6;

// "underdense", "overdense", "aircraft", "impulse", "carrier", "noise".
std::string_view EchoClassName(EchoClass c);
// The class of a name above; nothing for any other text.
std::optional<EchoClass> EchoClassFromName(std::string_view name);

constexpr bool IsMeteor(EchoClass c) {
  return c == EchoClass::kUnderdense || c == EchoClass::kOverdense;
}

// The class of one echo and how sure the classifier is of it, 0 to 1.
struct EchoVerdict {
  EchoClass kind = EchoClass::kNoise;
  double confidence = 0.0;
};

// The confidence as the logs write it: two decimals, "0.00" to "1.00".
std::string ConfidenceText(double confidence);

}  // namespace orvake
