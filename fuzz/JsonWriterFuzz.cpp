// Any bytes as a string the station writes into JSON: the strict reader
// takes what the writer makes of them, and writing what it reads gives the
// same text again (valid UTF-8 passes through unchanged).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "formats/Json.h"
#include "formats/JsonWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = orvake::fuzz::Text(data, size);
  const std::string written = orvake::JsonString(text);
  try {
    const orvake::JsonValue back = orvake::ParseJson(written);
    if (back.kind != orvake::JsonValue::Kind::kString || orvake::JsonString(back.text) != written) {
      std::abort();
    }
  } catch (const orvake::JsonError&) {
    std::abort();
  }
  return 0;
}
