#include "app/CommandLine.h"

#include <charconv>

namespace orvake {

namespace {

// "ADDR:PORT" with a non-empty address (an IPv6 address in brackets) and a
// port of 1..65535.
bool IsAddressAndPort(std::string_view text) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) {
    return false;
  }
  const std::string_view address = text.substr(0, colon);
  const std::string_view port = text.substr(colon + 1);
  if (address.find(':') != std::string_view::npos &&
      !(address.front() == '[' && address.back() == ']' && address.size() > 2)) {
    return false;
  }
  int number = 0;
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
  return !port.empty() && ec == std::errc() && end == port.data() + port.size() && number >= 1 &&
         number <= 65535;
}

// The value as it may stand in a one-line message: control characters as '?'.
std::string Printable(std::string_view value) {
  std::string text(value);
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      c = '?';
    }
  }
  return text;
}

CommandLineResult Error(std::string text) {
  return CommandLineResult{std::nullopt, std::move(text)};
}

}  // namespace

CommandLineResult ParseStationCommandLine(std::span<const std::string_view> args) {
  StationOptions options;
  bool seenDir = false, seenInput = false, seenHttp = false, seenHeadless = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      continue;
    }
    if (arg == "--headless") {
      if (seenHeadless) {
        return Error("--headless given twice");
      }
      seenHeadless = options.headless = true;
      continue;
    }
    std::string_view name = arg;
    std::optional<std::string_view> value;
    if (const std::size_t eq = arg.find('=');
        arg.starts_with("--") && eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    bool* seen = name == "--dir"     ? &seenDir
                 : name == "--input" ? &seenInput
                 : name == "--http"  ? &seenHttp
                                     : nullptr;
    if (seen == nullptr) {
      if (arg.starts_with("-")) {
        return Error("unknown option \"" + Printable(name) + "\"");
      }
      return Error("unexpected argument \"" + Printable(arg) + "\"");
    }
    if (*seen) {
      return Error(std::string(name) + " given twice");
    }
    *seen = true;
    if (!value) {
      if (i + 1 >= args.size()) {
        return Error(std::string(name) + " needs a value");
      }
      value = args[++i];
    }
    if (name == "--dir") {
      if (value->empty()) {
        return Error("--dir needs a folder");
      }
      options.dir = std::string(*value);
    } else if (name == "--input") {
      const auto spec = ParseInputSpec(*value);
      if (!spec) {
        return Error("--input \"" + Printable(*value) +
                     "\" is not pulse, pulse:SOURCE, alsa or alsa:DEVICE");
      }
      options.input = *spec;
    } else {
      if (!IsAddressAndPort(*value)) {
        return Error("--http \"" + Printable(*value) + "\" is not ADDR:PORT");
      }
      options.http = std::string(*value);
    }
  }
  return CommandLineResult{options, {}};
}

}  // namespace orvake
