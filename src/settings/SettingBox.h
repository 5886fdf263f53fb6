#pragma once

namespace orvake {

// A setting the user can change while the program runs: one of the window's
// spin boxes, or a plain cell where there is no window. Every reader and
// writer goes through Value / SetValue.
class SettingBox {
 public:
  virtual ~SettingBox() = default;
  // The box's text converted by ConvertNumber: the typed number unclamped, or
  // the box's minimum when the text is empty or the conversion stops early.
  virtual int Value() const = 0;
  // Stores min(max(v, minimum), maximum) and shows it as plain decimal text.
  virtual void SetValue(int v) = 0;
};

}  // namespace orvake
