#include "app/CommandLine.h"

#include "web/HttpAddress.h"


namespace orvake {

namespace {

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
  bool seenFormat = false, seenList = false;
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
    if (arg == "--list-inputs") {
      if (seenList) {
        return Error("--list-inputs given twice");
      }
      seenList = options.listInputs = true;
      continue;
    }
    std::string_view name = arg;
    std::optional<std::string_view> value;
    if (const std::size_t eq = arg.find('=');
        arg.starts_with("--") && eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    bool* seen = name == "--dir"            ? &seenDir
                 : name == "--input"        ? &seenInput
                 : name == "--http"         ? &seenHttp
                 : name == "--input-format" ? &seenFormat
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
                     "\" is not pulse, pulse:SOURCE, alsa, alsa:DEVICE, pipe:COMMAND or stdin");
      }
      const RawFormat raw = options.input.raw;
      options.input = *spec;
      options.input.raw = raw;
    } else if (name == "--input-format") {
      const RawFormatResult format = ParseRawFormat(*value);
      if (!format.format) {
        return Error(Printable(format.error));
      }
      options.input.raw = *format.format;
    } else {
      try {
        options.http = web::ParseHttpAddress(*value);
      } catch (const web::EHttpAddress& e) {
        return Error(Printable(e.what()));
      }
    }
  }
  if (seenFormat && options.input.backend != InputSpec::Backend::kPipe &&
      options.input.backend != InputSpec::Backend::kStdin) {
    return Error("--input-format is for --input pipe:COMMAND or stdin");
  }
  return CommandLineResult{options, {}};
}

}  // namespace orvake
