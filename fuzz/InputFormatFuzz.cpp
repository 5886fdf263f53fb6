// Any text as the value of --input-format: an audio format within the
// converter's limits or an I/Q format within the receiver's, or one line
// saying why not.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.h"
#include "audio/InputSpec.h"
#include "audio/WaveConverter.h"
#include "receiver/IqReceiver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto result = orvake::ParseRawFormat(orvake::fuzz::Text(data, size));
  if (result.format) {
    const auto& f = *result.format;
    const bool withinLimits =
        f.iq ? f.rateHz >= orvake::IqReceiver::kMinRateHz &&
                   f.rateHz <= orvake::IqReceiver::kMaxRateHz
             : f.rateHz >= orvake::WaveConverter::kMinInputRateHz &&
                   f.rateHz <= orvake::WaveConverter::kMaxInputRateHz && f.channels >= 1 &&
                   f.channels <= orvake::WaveConverter::kMaxChannels;
    if (!result.error.empty() || !withinLimits) {
      std::abort();
    }
  } else if (result.error.empty() || result.error.find_first_of("\r\n") != std::string::npos) {
    std::abort();  // a refusal is one line that says why
  }
  return 0;
}
