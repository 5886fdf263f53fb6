// Any text as the value of --http.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "web/HttpAddress.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const auto address = orvake::web::ParseHttpAddress(orvake::fuzz::Text(data, size));
    if (address.port == 0) {
      std::abort();  // port 0 is refused
    }
    (void)address.HostPort();
  } catch (const orvake::web::HttpAddressError&) {
  }
  return 0;
}
