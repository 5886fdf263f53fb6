#pragma once

#include <string>

#include "app/SettingBox.h"

namespace orvake {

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
