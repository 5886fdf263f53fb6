#pragma once

#include <array>
#include <string_view>

#include "settings/SettingBox.h"
#include "settings/SettingCell.h"

namespace orvake {

// The station's settings, one row each, in the order of Create.txt's lines:
// the name used in messages and on the web page, the unit, the box's range
// and the value it holds before Create.txt is read. Adding a setting means a
// row here, its box in the window and its reader.
struct SettingSpec {
  std::string_view name;
  std::string_view unit;  // empty: a plain number
  int min;
  int max;
  int stored;
};

enum class Setting { kGain = 0, kUpperEdge = 1, kLowerEdge = 2 };

inline constexpr std::array<SettingSpec, 3> kSettingSpecs = {{
    {"gain", "", kGainMin, kGainMax, kGainStored},
    {"f1", "Hz", kEdgeMin, kEdgeMax, kF1Stored},  // the band's upper edge
    {"f2", "Hz", kEdgeMin, kEdgeMax, kF2Stored},  // the band's lower edge
}};

constexpr const SettingSpec& Spec(Setting s) {
  return kSettingSpecs[static_cast<std::size_t>(s)];
}

// The boxes that hold the station's settings while it runs (the window's spin
// boxes, or plain cells): one value that goes wherever the settings go. Every
// read and write still goes through the boxes, so their value rule applies.
class StationSettings {
 public:
  StationSettings(SettingBox& gain, SettingBox& upperEdge, SettingBox& lowerEdge)
      : boxes_{&gain, &upperEdge, &lowerEdge} {}

  SettingBox& Box(Setting s) const { return *boxes_[static_cast<std::size_t>(s)]; }
  SettingBox& Gain() const { return Box(Setting::kGain); }
  SettingBox& UpperEdge() const { return Box(Setting::kUpperEdge); }
  SettingBox& LowerEdge() const { return Box(Setting::kLowerEdge); }

 private:
  std::array<SettingBox*, kSettingSpecs.size()> boxes_;
};

// Plain cells for the settings where there is no window (headless mode, the
// replay tool, tests), each made from its row of the table.
class SettingCells {
 public:
  SettingCells()
      : gain_(Cell(Setting::kGain)),
        upper_(Cell(Setting::kUpperEdge)),
        lower_(Cell(Setting::kLowerEdge)),
        settings_(gain_, upper_, lower_) {}
  SettingCells(const SettingCells&) = delete;
  SettingCells& operator=(const SettingCells&) = delete;

  const StationSettings& Settings() const { return settings_; }
  SettingCell& Gain() { return gain_; }
  SettingCell& UpperEdge() { return upper_; }
  SettingCell& LowerEdge() { return lower_; }

 private:
  static SettingCell Cell(Setting s) {
    const SettingSpec& spec = Spec(s);
    return SettingCell(spec.min, spec.max, spec.stored);
  }

  SettingCell gain_;
  SettingCell upper_;
  SettingCell lower_;
  StationSettings settings_;
};

}  // namespace orvake
