// Any bytes as a message from the network: an echo and a coincidence. What
// the readers take must write back to a message they take again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "network/CoincidenceFinder.h"
#include "network/EchoEvent.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = orvake::fuzz::Text(data, size);
  try {
    const orvake::EchoEvent e = orvake::ParseEchoEvent(text);
    const std::string again = orvake::EchoEventJson(e);
    if (orvake::EchoEventJson(orvake::ParseEchoEvent(again)) != again ||
        !orvake::ValidStationId(e.station)) {
      std::abort();
    }
  } catch (const orvake::NetworkMessageError&) {
  }
  try {
    const orvake::Coincidence c = orvake::ParseCoincidence(text);
    const std::string again = orvake::CoincidenceJson(c);
    if (orvake::CoincidenceJson(orvake::ParseCoincidence(again)) != again || c.members.size() < 2) {
      std::abort();
    }
  } catch (const orvake::NetworkMessageError&) {
  }
  return 0;
}
