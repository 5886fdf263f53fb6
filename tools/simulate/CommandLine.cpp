#include "simulate/CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>
#include <charconv>
#include <cmath>
#include <optional>

namespace orvake::simulate {

namespace {

// Arguments travel through Qt as Latin-1, so any file name comes back byte
// for byte.
QString Bytes(const std::string& s) {
  return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

std::string Bytes(const QString& s) {
  return s.toLatin1().toStdString();
}

std::optional<double> Number(const std::string& text) {
  double value = 0.0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
      !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::string UsageLine() {
  return "usage: orvake-simulate [--hours H] [--start \"YYYY-MM-DD HH:MM:SS\"] [--seed N] "
         "[--noise DB|off] [--shower RATE] OUT.wav TRUTH.csv";
}

CommandLine ParseCommandLine(std::span<const std::string> args) {
  const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
  const QCommandLineOption version(QStringLiteral("version"));
  const QCommandLineOption hours(QStringLiteral("hours"), QString(), QStringLiteral("H"));
  const QCommandLineOption start(QStringLiteral("start"), QString(), QStringLiteral("TIME"));
  const QCommandLineOption seed(QStringLiteral("seed"), QString(), QStringLiteral("N"));
  const QCommandLineOption noise(QStringLiteral("noise"), QString(), QStringLiteral("DB"));
  const QCommandLineOption shower(QStringLiteral("shower"), QString(), QStringLiteral("RATE"));

  QCommandLineParser parser;
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  parser.addOptions({help, version, hours, start, seed, noise, shower});
  QStringList line{QStringLiteral("orvake-simulate")};
  for (const std::string& arg : args) {
    line << Bytes(arg);
  }
  if (!parser.parse(line)) {
    throw UsageError(Bytes(parser.errorText()));
  }

  CommandLine cl;
  cl.help = parser.isSet(help);
  cl.version = parser.isSet(version);
  if (cl.help || cl.version) {
    return cl;
  }
  auto value = [&](const QCommandLineOption& option) { return Bytes(parser.value(option)); };
  auto number = [&](const QCommandLineOption& option, double low, double high,
                    const std::string& range) {
    const std::string text = value(option);
    const auto v = Number(text);
    if (!v || *v < low || *v > high) {
      throw UsageError("--" + Bytes(option.names().constFirst()) + " '" + text + "': " + range);
    }
    return *v;
  };
  SimulationOptions& o = cl.options;
  if (parser.isSet(hours)) {
    o.hours = number(hours, 0.0, kMaxHours, "hours from more than 0 to 144");
    if (o.hours <= 0.0) {
      throw UsageError("--hours '" + value(hours) + "': hours from more than 0 to 144");
    }
  }
  if (parser.isSet(start)) {
    o.start = value(start);
  }
  if (parser.isSet(seed)) {
    const std::string text = value(seed);
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
      throw UsageError("--seed '" + text + "': a whole number from 0 to 18446744073709551615");
    }
    o.seed = n;
  }
  if (parser.isSet(noise)) {
    if (value(noise) == "off") {
      o.noiseDb.reset();
    } else {
      o.noiseDb = number(noise, -40.0, 10.0, "a level in dB from -40 to 10, or off");
    }
  }
  if (parser.isSet(shower)) {
    o.showerPerHour = number(shower, 0.0, 10000.0, "meteors per hour from 0 to 10000");
  }
  const QStringList positional = parser.positionalArguments();
  if (positional.size() != 2) {
    throw UsageError(positional.size() < 2 ? "give the recording and the truth table's names"
                                           : "more than two files given");
  }
  o.wavPath = Bytes(positional.at(0));
  o.truthPath = Bytes(positional.at(1));
  if (o.wavPath.empty() || o.truthPath.empty()) {
    throw UsageError("a file name is empty");
  }
  return cl;
}

}  // namespace orvake::simulate
