#pragma once

#include <string_view>

namespace orvake {

// The station's one way to standard error: "orvake: <message>" on a line of
// its own, flushed at once.
void ReportToStandardError(std::string_view message);

}  // namespace orvake
