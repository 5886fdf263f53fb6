/*
 * Turns two command-line values into numbers the audio code can use, accepting a value only when
 * all of it parses. The format text is cut at its colons, and the first part decides the path: an
 * I/Q layout takes just a rate, checked against the receiver's limits, while a plain encoding
 * takes a rate and optional channels, checked against the converter's. Each rejection returns an
 * error and no format.
 */
#include "audio/RawFormat.h"

#include <charconv>
#include <vector>

namespace orvake {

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
  for (std::size_t start = 0;;) {
    const std::size_t colon = text.find(':', start);
    // After the last colon, `colon` is npos and the oversized length is clamped to the end of the
    // text. Empty parts are kept, so "u8:" gives two parts and fails later at the rate.
    parts.push_back(text.substr(start, colon - start));
    if (colon == std::string_view::npos) {
      break;
    }
    start = colon + 1;
  }
  if (parts.size() < 2 || parts.size() > 3) {
    return fail("not ENC:RATE[:CHANNELS]");
  }
  RawFormat format;
  using F = WaveConverter::SampleFormat;
  const auto number = [](std::string_view digits) -> std::optional<int> {
    int value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars stops at the first character it cannot use, so the end check is what refuses
    // "48k"; a number too large for int is refused through `ec`.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
      return std::nullopt;
    }
    return value;
  };
  if (const auto iq = ParseIqLayout(parts[0])) {
    if (parts.size() != 2) {
      return fail("an I/Q layout is IQ:RATE, without CHANNELS");
    }
    const auto rate = number(parts[1]);
    if (!rate || *rate < IqReceiver::kMinRateHz || *rate > IqReceiver::kMaxRateHz) {
      return fail("the I/Q rate must be " + std::to_string(IqReceiver::kMinRateHz) + " to " +
                  std::to_string(IqReceiver::kMaxRateHz) + " samples/s");
    }
    format.iq = *iq;
    format.rateHz = *rate;
    format.channels = 2;
    return RawFormatResult{format, {}};
  }
  if (parts[0] == "u8") {
    format.encoding = F::UInt8;
  } else if (parts[0] == "s16le") {
    format.encoding = F::Int16;
  } else if (parts[0] == "s32le") {
    format.encoding = F::Int32;
  } else if (parts[0] == "f32le") {
    format.encoding = F::Float32;
  } else {
    return fail("the encoding is not u8, s16le, s32le, f32le, cu8, cs8, cs16le or cf32le");
  }
  const auto rate = number(parts[1]);
  if (!rate || *rate < WaveConverter::kMinInputRateHz || *rate > WaveConverter::kMaxInputRateHz) {
    return fail("the rate must be " + std::to_string(WaveConverter::kMinInputRateHz) + " to " +
                std::to_string(WaveConverter::kMaxInputRateHz) + " samples/s");
  }
  format.rateHz = *rate;
  if (parts.size() == 3) {
    const auto channels = number(parts[2]);
    if (!channels || *channels < 1 || *channels > WaveConverter::kMaxChannels) {
      return fail("the channels must be 1 to " + std::to_string(WaveConverter::kMaxChannels));
    }
    format.channels = *channels;
  }
  return RawFormatResult{format, {}};
}

std::optional<double> ParseIqShift(std::string_view text) {
  double value = 0;
  const auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  // Fixed format leaves the "e3" of "1e3" unread, which the end check refuses. from_chars also
  // accepts "nan", for which both comparisons are false, so the negated range test refuses it too.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
      !(value >= -100'000.0 && value <= 100'000.0)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace orvake
