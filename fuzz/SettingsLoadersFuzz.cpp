// Any bytes as Create.txt and Header.txt, read from a real folder.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "settings/StationSettings.h"
#include "settings/SettingsFiles.h"

namespace {

// Gives the same bytes to the line reader in memory and, through two files in a folder kept for
// the whole process, to both loaders.
const std::filesystem::path& Folder() {
  static const std::filesystem::path folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvake-fuzz-XXXXXX").string();
    // Replaces the X's in place, so pattern holds the real folder name only after this call.
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::abort();
    }
    return std::filesystem::path(pattern);
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  (void)orvake::ReadLines(bytes, 6);
  // Each stream is a temporary that closes at the end of its statement, so both files are complete
  // before loading.
  for (const char* name : {orvake::kSettingsFileName, orvake::kHeaderFileName}) {
    std::ofstream(Folder() / name, std::ios::binary | std::ios::trunc) << bytes;
  }
  orvake::SettingCells cells;
  // When LoadSettings throws, the header is not read for that input.
  try {
    orvake::LoadSettings(cells.Settings(), Folder());
    (void)orvake::LoadStationHeader(Folder());
  } catch (const orvake::SettingsFileError&) {
  }
  return 0;
}
