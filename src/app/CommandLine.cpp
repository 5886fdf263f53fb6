#include "app/CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include "care/DiskSpace.h"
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

std::string Printable(const QString& value) {
  return Printable(value.toLocal8Bit().toStdString());
}

CommandLineResult Refused(std::string text) {
  return CommandLineResult{std::nullopt, std::move(text)};
}

}  // namespace

const char* StationVersion() {
  return ORVAKE_VERSION;
}

CommandLineResult ParseStationCommandLine(std::span<const std::string_view> args) {
  QCommandLineParser parser;
  // Options only: "-dir" is no bundle of -d, -i and -r.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
  const QCommandLineOption help(QStringList{"h", "help"});
  const QCommandLineOption version("version");
  const QCommandLineOption headless("headless");
  const QCommandLineOption listInputs("list-inputs");
  const QCommandLineOption dir("dir", {}, "DIR");
  const QCommandLineOption input("input", {}, "SPEC");
  const QCommandLineOption inputFormat("input-format", {}, "ENC:RATE[:CHANNELS]");
  const QCommandLineOption http("http", {}, "ADDR:PORT");
  const QCommandLineOption keepCharts("keep-charts", {}, "DAYS");
  const QCommandLineOption minFree("min-free", {}, "SIZE");
  parser.addOptions(
      {help, version, headless, listInputs, dir, input, inputFormat, http, keepCharts, minFree});

  QStringList arguments{"orvake"};
  for (const std::string_view arg : args) {
    arguments << QString::fromLocal8Bit(arg.data(), static_cast<qsizetype>(arg.size()));
  }
  if (!parser.parse(arguments)) {
    if (!parser.unknownOptionNames().isEmpty()) {
      const QString name = parser.unknownOptionNames().front();
      return Refused("unknown option \"" + std::string(name.size() > 1 ? "--" : "-") +
                   Printable(name) + "\"");
    }
    // The only other complaint: an option that takes a value at the end.
    for (const QCommandLineOption* option :
         {&dir, &input, &inputFormat, &http, &keepCharts, &minFree}) {
      const std::string name = "--" + option->names().front().toStdString();
      if (args.back() == name) {
        return Refused(name + " needs a value");
      }
    }
    return Refused(Printable(parser.errorText()));
  }
  if (!parser.positionalArguments().isEmpty()) {
    return Refused("unexpected argument \"" + Printable(parser.positionalArguments().front()) + "\"");
  }
  for (const QCommandLineOption* option :
       {&headless, &listInputs, &dir, &input, &inputFormat, &http, &keepCharts, &minFree}) {
    const QString name = option->names().front();
    if (parser.optionNames().count(name) > 1) {
      return Refused("--" + name.toStdString() + " given twice");
    }
  }

  StationOptions options;
  options.help = parser.isSet(help);
  options.version = parser.isSet(version);
  options.headless = parser.isSet(headless);
  options.listInputs = parser.isSet(listInputs);
  if (parser.isSet(dir)) {
    options.dir = parser.value(dir).toLocal8Bit().toStdString();
    if (options.dir.empty()) {
      return Refused("--dir needs a folder");
    }
  }
  if (parser.isSet(inputFormat)) {
    const RawFormatResult format = ParseRawFormat(parser.value(inputFormat).toStdString());
    if (!format.format) {
      return Refused(Printable(format.error));
    }
    options.input.raw = *format.format;
  }
  if (parser.isSet(input)) {
    const std::string value = parser.value(input).toLocal8Bit().toStdString();
    const auto spec = ParseInputSpec(value);
    if (!spec) {
      return Refused("--input \"" + Printable(value) +
                   "\" is not pulse, pulse:SOURCE, alsa, alsa:DEVICE, pipe:COMMAND, stdin, demo or demo:SEED");
    }
    const RawFormat raw = options.input.raw;
    options.input = *spec;
    options.input.raw = raw;
  }
  if (parser.isSet(inputFormat) && options.input.backend != InputSpec::Backend::kPipe &&
      options.input.backend != InputSpec::Backend::kStdin) {
    return Refused("--input-format is for --input pipe:COMMAND or stdin");
  }
  if (parser.isSet(http)) {
    try {
      options.http = web::ParseHttpAddress(parser.value(http).toStdString());
    } catch (const web::HttpAddressError& e) {
      return Refused(Printable(std::string_view(e.what())));
    }
  }
  if (parser.isSet(keepCharts)) {
    bool ok = false;
    const QString value = parser.value(keepCharts);
    const int days = value.toInt(&ok);
    if (!ok || days < 1 || days > 36500 || value.startsWith('+')) {
      return Refused("--keep-charts \"" + Printable(value) + "\" is not a number of days (1 to 36500)");
    }
    options.keepChartsDays = days;
  }
  if (parser.isSet(minFree)) {
    const std::string value = parser.value(minFree).toStdString();
    options.minFreeBytes = ParseByteSize(value);
    if (!options.minFreeBytes) {
      return Refused("--min-free \"" + Printable(value) + "\" is not a size such as 500M or 2G");
    }
  }
  return CommandLineResult{options, {}};
}

}  // namespace orvake
