// Any text through the number conversion of the settings files and boxes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "settings/NumberConversion.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  (void)orvake::ConvertNumber(text);
  return 0;
}
