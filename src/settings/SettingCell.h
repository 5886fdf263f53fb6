#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "settings/SettingBox.h"

namespace orvake {

// The three boxes' ranges and the values they hold before Create.txt is
// read: the gain 1..100 (15), the band edges f1 and f2 565..1200 Hz (1000,
// 800).
inline constexpr int kGainMin = 1, kGainMax = 100, kGainStored = 15;
inline constexpr int kEdgeMin = 565, kEdgeMax = 1200, kF1Stored = 1000, kF2Stored = 800;

// The value rule every SettingBox keeps, for the cell below and the window's
// spin boxes alike.
// What a box's text reads as: the number ConvertNumber gives, unclamped, or
// `minValue` when the text is empty or the conversion stops early.
int ReadBoxText(std::string_view text, int minValue);
// `v` clamped to minValue..maxValue; a box whose minimum equals its maximum
// does not clamp at all. Wider than int so that a step past the int range is
// safe.
std::int64_t ClampToBox(std::int64_t v, int minValue, int maxValue);

// A spin-box value held without a window: minimum, maximum and the text the
// box shows, with the value rule of the window's spin boxes.
class SettingCell final : public SettingBox {
 public:
  // Maximum is applied before minimum before value, as the window does.
  SettingCell(int minValue, int maxValue, int value);

  int Value() const override;
  void SetValue(int v) override;

  int MinValue() const { return min_; }
  int MaxValue() const { return max_; }
  const std::string& Text() const { return text_; }
  // What the user typed, not yet committed: read unclamped.
  void SetText(std::string text) { text_ = std::move(text); }
  // Up/down arrow: Value() +/- 1, clamped.
  void StepUp();
  void StepDown();
  // Focus leaves the box: set the value again if clamping would change it.
  void Commit();

 private:
  int min_;
  int max_;
  std::string text_;
};

}  // namespace orvake
