#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "error/Error.h"
#include "files/StationFolder.h"
#include "settings/StationSettings.h"

namespace orvake {

// A failed operation on Create.txt or Header.txt. The message names the file
// and says what the operating system's code means; code is the errno value.
class SettingsFileError : public Error {
 public:
  SettingsFileError(const std::string& message, int code) : Error(message), code_(code) {}
  int Code() const { return code_; }

 private:
  int code_;
};

inline constexpr const char* kSettingsFileName = "Create.txt";
inline constexpr const char* kHeaderFileName = "Header.txt";

// The longest line the loaders read; a longer one is an error naming the file.
inline constexpr std::size_t kMaxSettingsLineBytes = 64 * 1024;

// Lines of a settings text: a line ends at CR, an LF right after that CR
// belongs to the line end, a lone LF is an ordinary character, byte 26 ends the
// text; lines beyond the end are empty. Returns exactly `count` lines.
std::vector<std::string> ReadLines(std::string_view bytes, int count);

// Reads Create.txt from the station folder `folder` into the boxes, one
// line each in the order of the table `specs` (gain, f1, f2), each clamped
// by its box. A line the file does not reach (it ends before it) gives a
// row's stored value when the row says so (storedWhenMissing), else it is
// read as empty text. Every line is read before any box is set. Only the
// lines used are read. Throws SettingsFileError, also for a file that is not
// a plain file (a FIFO, a device) and for a line longer than
// kMaxSettingsLineBytes. `boxes` holds one box per row of `specs`.
void LoadSettingBoxes(std::span<const SettingSpec> specs, std::span<SettingBox* const> boxes,
                      const StationFolder& folder = {});

// Create.txt into the settings of a table (kSettingSpecs for the station).
template <const auto& Specs>
void LoadSettings(const BasicStationSettings<Specs>& settings, const StationFolder& folder = {}) {
  LoadSettingBoxes(settings.Table(), settings.Boxes(), folder);
}

struct StationHeader {
  std::string FilePrefix;                  // line 1, exactly as read
  std::array<std::string, 5> HeaderLines;  // lines 2 to 6
};

// Reads Header.txt from `folder`, with the rules of LoadSettings. Throws
// SettingsFileError.
StationHeader LoadStationHeader(const StationFolder& folder = {});

// Writes Create.txt into `folder`: the boxes' values as decimal text in
// the order of their table, each followed by CR LF. Written to a temporary
// file and renamed over Create.txt only after every write and the close
// succeeded. Throws SettingsFileError.
void SaveSettingBoxes(std::span<SettingBox* const> boxes, const StationFolder& folder = {});

template <const auto& Specs>
void SaveSettings(const BasicStationSettings<Specs>& settings, const StationFolder& folder = {}) {
  SaveSettingBoxes(settings.Boxes(), folder);
}

}  // namespace orvake
