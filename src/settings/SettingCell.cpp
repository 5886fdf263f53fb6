/*
 * Holds a box's number only as text, converted anew on each read, so typed text can read out of
 * range until a step or Commit clamps it.
 */
#include "settings/SettingCell.h"

#include <cstdint>

#include "settings/NumberConversion.h"

namespace orvake {

namespace {

// A stepped value that still lies outside the int range (only possible on an
// unclamped box) wraps like 32-bit arithmetic.
int Wrap(std::int64_t v) {
  const auto u = static_cast<std::uint32_t>(static_cast<std::uint64_t>(v));
  return u <= 0x7FFFFFFFu ? static_cast<int>(u)
                          : static_cast<int>(u - 0x80000000u) - 0x7FFFFFFF - 1;
}

}  // namespace

int ReadBoxText(std::string_view text, int minValue) {
  const ConvertedNumber n = ConvertNumber(text);
  // Empty text converts to 0 without a stop, so it needs its own test; "12a" gives the minimum,
  // not 12.
  if (text.empty() || n.stopped) {
    return minValue;
  }
  return n.value;
}

std::int64_t ClampToBox(std::int64_t v, int minValue, int maxValue) {
  if (minValue == maxValue) {
    return v;
  }
  if (v < minValue) {
    v = minValue;
  }
  if (v > maxValue) {
    v = maxValue;
  }
  return v;
}

SettingCell::SettingCell(int minValue, int maxValue, int value) : min_(minValue), max_(maxValue) {
  SetValue(value);
}

int SettingCell::Value() const {
  return ReadBoxText(text_, min_);
}

void SettingCell::SetValue(int v) {
  text_ = std::to_string(ClampToBox(v, min_, max_));
}

void SettingCell::StepUp() {
  // The sum is 64-bit, so stepping from 2147483647 cannot overflow before the clamp.
  SetValue(Wrap(ClampToBox(static_cast<std::int64_t>(Value()) + 1, min_, max_)));
}

void SettingCell::StepDown() {
  SetValue(Wrap(ClampToBox(static_cast<std::int64_t>(Value()) - 1, min_, max_)));
}

void SettingCell::Commit() {
  const int v = Value();
  // Text that reads in range stays as typed: "+50" is not rewritten as "50".
  if (ClampToBox(v, min_, max_) != v) {
    SetValue(v);
  }
}

}  // namespace orvake
