// Any text as the value of --input; what it reads must describe itself back
// as the same input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.h"
#include "audio/InputSpec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto spec = orvake::ParseInputSpec(orvake::fuzz::Text(data, size));
  if (spec && !spec->kind.empty()) {
    const auto again = orvake::ParseInputSpec(orvake::Describe(*spec));
    if (!again || !(*again == *spec || (spec->name.empty() && again->name == "default"))) {
      std::abort();
    }
  }
  return 0;
}
