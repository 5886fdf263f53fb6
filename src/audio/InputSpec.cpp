/*
 * Turns the text forms of an input and of a raw sample format into checked values, and an input
 * back into text. Both parsers accept the whole text or nothing: trailing characters, empty parts
 * and numbers out of range are refused. ParseInputSpec refuses with an empty optional, while
 * ParseRawFormat also returns a message that tells the user why.
 */
#include "audio/InputSpec.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace orvake {

std::optional<InputSpec> ParseInputSpec(std::string_view text) {
  // Only the first colon separates, so "alsa:hw:1,0" gives the back-end "alsa" and the name
  // "hw:1,0". Without a colon, find returns npos and the back-end is the whole text.
  const std::size_t colon = text.find(':');
  const std::string_view backend = text.substr(0, colon);
  InputSpec spec;
  // Compared with the whole text, so "stdin:x" doesn't match here and is refused further down.
  if (text == "stdin") {
    spec.backend = InputSpec::Backend::kStdin;
    return spec;
  }
  if (backend == "demo") {
    spec.backend = InputSpec::Backend::kDemo;
    if (colon != std::string_view::npos) {
      const std::string_view digits = text.substr(colon + 1);
      // from_chars stops at the first character that isn't a digit, so the end must be checked
      // too: "demo:12x" would otherwise pass as 12. Plain "demo" keeps the default seed, but
      // "demo:" is refused.
      const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), spec.seed);
      if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
      }
    }
    return spec;
  }
  if (backend == "pipe" && colon != std::string_view::npos) {
    // The command goes to the shell as it stands; it only must not be blank.
    const std::string_view command = text.substr(colon + 1);
    // A NUL is refused because a command handed on as a C string would end there.
    if (command.find_first_not_of(" \t") == std::string_view::npos ||
        command.find('\0') != std::string_view::npos) {
      return std::nullopt;
    }
    spec.backend = InputSpec::Backend::kPipe;
    spec.name = std::string(command);
    return spec;
  }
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

RawFormatResult ParseRawFormat(std::string_view text) {
  const auto fail = [&](const std::string& why) {
    // The value as given, control characters as '?', so the error stays one line.
    std::string shown(text);
    for (char& c : shown) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
        c = '?';
      }
    }
    return RawFormatResult{std::nullopt, "--input-format \"" + shown + "\": " + why};
  };
  std::vector<std::string_view> parts;
  // Empty parts are kept, so "s16le:" gives two parts and fails later at the rate. For the last
  // part colon is npos, and substr cuts the oversized count at the end of the text.
  for (std::size_t start = 0;;) {
    const std::size_t colon = text.find(':', start);
    parts.push_back(text.substr(start, colon - start));
    if (colon == std::string_view::npos) {
      break;
    }
    start = colon + 1;
  }
  // This check must come before parts[1] is read.
  if (parts.size() < 2 || parts.size() > 3) {
    return fail("not ENC:RATE[:CHANNELS]");
  }
  RawFormat format;
  using F = WaveConverter::SampleFormat;
  if (parts[0] == "u8") {
    format.encoding = F::UInt8;
  } else if (parts[0] == "s16le") {
    format.encoding = F::Int16;
  } else if (parts[0] == "s32le") {
    format.encoding = F::Int32;
  } else if (parts[0] == "f32le") {
    format.encoding = F::Float32;
  } else {
    return fail("the encoding is not u8, s16le, s32le or f32le");
  }
  // The whole text must be a number that fits an int. A minus sign does parse, so the callers'
  // range checks are what refuse "-1".
  const auto number = [](std::string_view digits) -> std::optional<int> {
    int value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
      return std::nullopt;
    }
    return value;
  };
  const auto rate = number(parts[1]);
  if (!rate || *rate < WaveConverter::kMinInputRateHz || *rate > WaveConverter::kMaxInputRateHz) {
    return fail("the rate must be " + std::to_string(WaveConverter::kMinInputRateHz) + " to " +
                std::to_string(WaveConverter::kMaxInputRateHz) + " samples/s");
  }
  format.rateHz = *rate;
  // With the channels left out, as in "s16le:48000", RawFormat's own default stays.
  if (parts.size() == 3) {
    const auto channels = number(parts[2]);
    if (!channels || *channels < 1 || *channels > WaveConverter::kMaxChannels) {
      return fail("the channels must be 1 to " + std::to_string(WaveConverter::kMaxChannels));
    }
    format.channels = *channels;
  }
  return RawFormatResult{format, {}};
}

bool IsRawInput(const InputSpec& input) {
  return input.backend == InputSpec::Backend::kPipe || input.backend == InputSpec::Backend::kStdin;
}

// An ALSA input without a name is shown as "alsa:default", which parses back to the name
// "default", not to an empty one.
std::string Describe(const InputSpec& input) {
  switch (input.backend) {
    case InputSpec::Backend::kAuto:
      return "auto";
    case InputSpec::Backend::kPulse:
      return input.name.empty() ? "pulse" : "pulse:" + input.name;
    case InputSpec::Backend::kAlsa:
      return "alsa:" + (input.name.empty() ? std::string("default") : input.name);
    case InputSpec::Backend::kPipe:
      return "pipe:" + input.name;
    case InputSpec::Backend::kStdin:
      return "stdin";
    case InputSpec::Backend::kDemo:
      return "demo:" + std::to_string(input.seed);
  }
  // Reached only by a value that matches none of the cases.
  return "auto";
}

}  // namespace orvake
