// Any bytes as Observer.ini, read by the report tool.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "rmob/Observer.h"
#include "rmob/RmobError.h"

// Each input overwrites the same file and is parsed from disk; an RmobError is a normal refusal,
// while any other exception escapes and ends the run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto file = orvake::fuzz::Folder() / orvake::rmob::kObserverFile;
  orvake::fuzz::WriteFile(file, orvake::fuzz::Text(data, size));
  try {
    (void)orvake::rmob::ReadObserver(file);
  } catch (const orvake::rmob::RmobError&) {
  }
  return 0;
}
