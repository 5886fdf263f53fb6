#include "audio/InputSpec.h"

#include <algorithm>

namespace orvake {

std::optional<InputSpec> ParseInputSpec(std::string_view text) {
  const std::size_t colon = text.find(':');
  const std::string_view backend = text.substr(0, colon);
  InputSpec spec;
  if (backend == "pulse") {
    spec.backend = InputSpec::Backend::kPulse;
  } else if (backend == "alsa") {
    spec.backend = InputSpec::Backend::kAlsa;
  } else {
    return std::nullopt;
  }
  if (colon != std::string_view::npos) {
    const std::string_view name = text.substr(colon + 1);
    // A device or source name is one printable line: a control character
    // would only garble every message that names the input.
    if (name.empty() || std::any_of(name.begin(), name.end(), [](char c) {
          return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
        })) {
      return std::nullopt;
    }
    spec.name = std::string(name);
  }
  return spec;
}

std::string Describe(const InputSpec& input) {
  switch (input.backend) {
    case InputSpec::Backend::kAuto:
      return "auto";
    case InputSpec::Backend::kPulse:
      return input.name.empty() ? "pulse" : "pulse:" + input.name;
    case InputSpec::Backend::kAlsa:
      return "alsa:" + (input.name.empty() ? std::string("default") : input.name);
  }
  return "auto";
}

}  // namespace orvake
