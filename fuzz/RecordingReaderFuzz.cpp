// Any bytes as a recording file, read to the end through the replay reader.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "replay/RecordingReader.h"
#include "replay/ReplayError.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string file = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvake-fuzz-XXXXXX").string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
      std::abort();
    }
    ::close(fd);
    return pattern;
  }();
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  try {
    orvake::replay::RecordingReader reader(file, "fuzz");
    std::vector<std::uint8_t> block(4096);
    // Bounded: a header may announce hours of sound.
    for (int i = 0; i < 256 && reader.Read(block) == block.size(); ++i) {
    }
    (void)reader.Shortfall();
  } catch (const orvake::replay::ReplayError&) {
  }
  return 0;
}
