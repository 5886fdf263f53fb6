#include "audio/InputSpec.h"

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
    if (name.empty()) {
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
