#include "app/StandardError.h"

#include <cstdio>

namespace orvake {

void ReportToStandardError(std::string_view message) {
  std::fprintf(stderr, "orvake: %.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
}

}  // namespace orvake
