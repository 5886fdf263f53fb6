/*
 * Looks up an input's kind in the table and leaves parsing, raw flag and wording to that row.
 */
#include "audio/InputSpec.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "audio/InputKind.h"

namespace orvake {

std::optional<InputSpec> ParseInputSpec(std::string_view text) {
  const std::size_t colon = text.find(':');
  const InputKind* kind = FindInputKind(text.substr(0, colon));
  if (kind == nullptr) {
    return std::nullopt;
  }
  InputSpec spec;
  spec.kind = std::string(kind->name);
  // Unset without a colon, so stdin's parser accepts "stdin" but rejects "stdin:"; only the first
  // colon splits, so "alsa:hw:1,0" leaves "hw:1,0".
  std::optional<std::string_view> rest;
  if (colon != std::string_view::npos) {
    rest = text.substr(colon + 1);
  }
  if (!kind->parse(rest, spec)) {
    return std::nullopt;
  }
  return spec;
}

bool IsRawInput(const InputSpec& input) {
  const InputKind* kind = FindInputKind(input.kind);
  return kind != nullptr && kind->raw;
}

std::string Describe(const InputSpec& input) {
  const InputKind* kind = FindInputKind(input.kind);
  // A kind with no row reads as "auto", not as an error.
  return kind != nullptr ? kind->describe(input) : std::string("auto");
}

}  // namespace orvake
