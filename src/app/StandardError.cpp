#include "app/StandardError.h"

#include <string>

#include "cli/Reporter.h"

namespace orvake {

void ReportToStandardError(std::string_view message) {
  if (const cli::Reporter* reporter = cli::Reporter::Current(); reporter != nullptr) {
    reporter->Line(message);
    return;
  }
  // Before main has made its reporter (a test driving the station directly).
  cli::Reporter::Write("orvake", message);
}

}  // namespace orvake
