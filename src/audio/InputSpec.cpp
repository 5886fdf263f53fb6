#include "audio/InputSpec.h"

namespace orvake {

std::optional<InputSpec> ParseInputSpec(std::string_view text) {
  const std::size_t colon = text.find(':');
  const std::string_view kind = text.substr(0, colon);
  InputSpec spec;
  if (kind == "pulse") {
    spec.backend = InputSpec::Backend::kPulse;
  } else if (kind == "alsa") {
    spec.backend = InputSpec::Backend::kAlsa;
  } else {
    return std::nullopt;
  }
  if (colon != std::string_view::npos) {
    const std::string_view name = text.substr(colon + 1);
    if (name.empty()) {
      return std::nullopt;
    }
    for (const char c : name) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
        return std::nullopt;
      }
    }
    spec.name = std::string(name);
  }
  return spec;
}

}  // namespace orvake
