#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <span>
#include <string_view>
#include <utility>

#include "settings/SettingBox.h"
#include "settings/SettingCell.h"

namespace orvake {

// The station's settings, one row each, in the order of Create.txt's lines:
// the name used in messages and on the web page, the unit, the box's range
// and the value it holds before Create.txt is read. Adding a setting means a
// row here and its box in the window: the settings' value takes one box per
// row (a missing box does not compile), the plain cells and Create.txt's
// line follow from the row.
struct SettingSpec {
  std::string_view name;
  std::string_view unit;  // empty: a plain number
  int min;
  int max;
  int stored;
  // A Create.txt that ends before this setting's line gives it `stored`.
  // The first three settings read such a line as empty text, as Create.txt
  // has always been read: the value rule's minimum.
  bool storedWhenMissing = true;
};

// A second whose band level, truncated, reaches this many decibels is an
// echo. Not a line of Create.txt: the station's settings hand it out
// (EchoThresholdDb), and the detector, the certified analysis and the noise
// floor take it from there.
inline constexpr int kEchoThresholdDb = 10;

enum class Setting { kGain = 0, kUpperEdge = 1, kLowerEdge = 2 };

inline constexpr std::array kSettingSpecs = {
    SettingSpec{"gain", "", kGainMin, kGainMax, kGainStored, false},
    SettingSpec{"f1", "Hz", kEdgeMin, kEdgeMax, kF1Stored, false},  // the band's upper edge
    SettingSpec{"f2", "Hz", kEdgeMin, kEdgeMax, kF2Stored, false},  // the band's lower edge
};

constexpr const SettingSpec& Spec(Setting s) {
  return kSettingSpecs[static_cast<std::size_t>(s)];
}

// The boxes that hold the settings of the table `Specs` while the station
// runs (the window's spin boxes, or plain cells): one value that goes
// wherever the settings go, one box per row in the table's order. Every read
// and write still goes through the boxes, so their value rule applies.
template <const auto& Specs>
class BasicStationSettings {
 public:
  static constexpr std::size_t kCount = Specs.size();

  template <std::derived_from<SettingBox>... Boxes>
  requires(sizeof...(Boxes) == kCount) explicit BasicStationSettings(Boxes&... boxes)
      : boxes_{&boxes...} {}

  static constexpr std::span<const SettingSpec, kCount> Table() { return Specs; }
  std::span<SettingBox* const, kCount> Boxes() const { return boxes_; }

  SettingBox& Box(std::size_t row) const { return *boxes_.at(row); }
  SettingBox& Box(Setting s) const { return Box(static_cast<std::size_t>(s)); }
  SettingBox& Gain() const { return Box(Setting::kGain); }
  SettingBox& UpperEdge() const { return Box(Setting::kUpperEdge); }
  SettingBox& LowerEdge() const { return Box(Setting::kLowerEdge); }
  // The whole band level from which a second is an echo.
  int EchoThresholdDb() const { return kEchoThresholdDb; }

 private:
  std::array<SettingBox*, kCount> boxes_;
};

using StationSettings = BasicStationSettings<kSettingSpecs>;

// Plain cells for the settings of `Specs` where there is no window (headless
// mode, the replay tool, tests), each made from its row of the table.
template <const auto& Specs>
class BasicSettingCells {
 public:
  static constexpr std::size_t kCount = Specs.size();

  BasicSettingCells()
      : cells_(MakeCells(std::make_index_sequence<kCount>())),
        settings_(Wire(cells_, std::make_index_sequence<kCount>())) {}
  BasicSettingCells(const BasicSettingCells&) = delete;
  BasicSettingCells& operator=(const BasicSettingCells&) = delete;

  const BasicStationSettings<Specs>& Settings() const { return settings_; }
  SettingCell& Cell(std::size_t row) { return cells_.at(row); }
  SettingCell& Gain() { return Cell(static_cast<std::size_t>(Setting::kGain)); }
  SettingCell& UpperEdge() { return Cell(static_cast<std::size_t>(Setting::kUpperEdge)); }
  SettingCell& LowerEdge() { return Cell(static_cast<std::size_t>(Setting::kLowerEdge)); }

 private:
  template <std::size_t... I>
  static std::array<SettingCell, kCount> MakeCells(std::index_sequence<I...>) {
    return {SettingCell(Specs[I].min, Specs[I].max, Specs[I].stored)...};
  }
  template <std::size_t... I>
  static BasicStationSettings<Specs> Wire(std::array<SettingCell, kCount>& cells,
                                          std::index_sequence<I...>) {
    return BasicStationSettings<Specs>(cells[I]...);
  }

  std::array<SettingCell, kCount> cells_;
  BasicStationSettings<Specs> settings_;
};

using SettingCells = BasicSettingCells<kSettingSpecs>;

}  // namespace orvake
