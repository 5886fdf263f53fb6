// Any bytes as Observer.ini, read by the report tool.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "report/Observer.h"
#include "report/ReportError.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto file = orvake::fuzz::Folder() / orvake::report::kObserverFile;
  orvake::fuzz::WriteFile(file, orvake::fuzz::Text(data, size));
  try {
    (void)orvake::report::ReadObserver(file);
  } catch (const orvake::report::ReportError&) {
  }
  return 0;
}
