#include "replay/CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "replay/ReplayError.h"
#include "replay/ReplayTime.h"

namespace orvake::replay {

namespace {

// Arguments travel through Qt as Latin-1, one character per byte, so a file
// name that is no valid text in any encoding comes back byte for byte.
QString Bytes(const std::string& s) {
  return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

std::string Bytes(const QString& s) {
  return s.toLatin1().toStdString();
}

// The first argument before "--" that is a single-dash word other than -h:
// the parser would read "-dir" as -d -i -r, the old loop read it as one
// unknown option, and so does this one.
std::optional<std::string> UnknownSingleDash(std::span<const std::string> args,
                                             const std::vector<std::string>& valued) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--")
      return std::nullopt;
    // The value of a valued option may look like anything.
    if (std::find(valued.begin(), valued.end(), arg) != valued.end()) {
      ++i;
      continue;
    }
    if (arg.size() >= 2 && arg[0] == '-' && arg[1] != '-' && arg != "-h")
      return arg;
  }
  return std::nullopt;
}

}  // namespace

std::string UsageLine() {
  return "usage: orvake-replay [--dir DIR] [--start \"YYYY-MM-DD HH:MM:SS\"] [--echo-log FILE] "
         "[--hourly FILE] [--no-partial] [--exact] RECORDING (- for standard input)";
}

CommandLine ParseCommandLine(std::span<const std::string> args) {
  const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
  const QCommandLineOption version(QStringLiteral("version"));
  const QCommandLineOption noPartial(QStringLiteral("no-partial"));
  const QCommandLineOption exact(QStringLiteral("exact"));
  const QCommandLineOption dir(QStringLiteral("dir"), QString(), QStringLiteral("DIR"));
  const QCommandLineOption start(QStringLiteral("start"), QString(), QStringLiteral("TIME"));
  const QCommandLineOption echoLog(QStringLiteral("echo-log"), QString(), QStringLiteral("FILE"));
  const QCommandLineOption hourly(QStringLiteral("hourly"), QString(), QStringLiteral("FILE"));
  const std::vector<const QCommandLineOption*> valued = {&dir, &start, &echoLog, &hourly};
  std::vector<std::string> valuedNames;
  for (const auto* option : valued)
    valuedNames.push_back("--" + option->names().constFirst().toStdString());

  if (const auto arg = UnknownSingleDash(args, valuedNames))
    throw UsageError("unknown option '" + *arg + "'");

  QCommandLineParser parser;
  parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
  parser.addOptions({help, version, noPartial, exact, dir, start, echoLog, hourly});
  QStringList line{QStringLiteral("orvake-replay")};
  for (const std::string& arg : args)
    line << Bytes(arg);
  if (!parser.parse(line)) {
    if (!parser.unknownOptionNames().isEmpty()) {
      // The argument as given, with any "=value".
      const std::string name = "--" + Bytes(parser.unknownOptionNames().constFirst());
      for (const std::string& arg : args) {
        if (arg == name || arg.starts_with(name + "="))
          throw UsageError("unknown option '" + arg + "'");
      }
      throw UsageError("unknown option '" + name + "'");
    }
    // A valued option at the very end.
    if (!args.empty()) {
      for (const std::string& name : valuedNames) {
        if (args.back() == name)
          throw UsageError("option " + name + " needs a value");
      }
    }
    // A switch given a value, such as --exact=1.
    for (const std::string& arg : args) {
      if (arg == "--")
        break;
      if (arg.starts_with("--") && arg.find('=') != std::string::npos)
        throw UsageError("unknown option '" + arg + "'");
    }
    throw UsageError(Bytes(parser.errorText()));
  }

  CommandLine cl;
  cl.help = parser.isSet(help);
  cl.version = parser.isSet(version);
  cl.options.partial = !parser.isSet(noPartial);
  cl.options.exact = parser.isSet(exact);

  const QStringList positional = parser.positionalArguments();
  for (const QString& arg : positional) {
    if (arg.isEmpty())
      throw UsageError("the recording name is empty");
  }
  if (positional.size() > 1)
    throw UsageError("more than one recording given: '" + Bytes(positional.at(1)) + "'");

  // A valued option's value, never empty; the last one when given twice.
  auto value = [&](const QCommandLineOption& option) -> std::optional<std::string> {
    if (!parser.isSet(option))
      return std::nullopt;
    const std::string text = Bytes(parser.value(option));
    if (text.empty())
      throw UsageError("option --" + option.names().constFirst().toStdString() + " needs a value");
    return text;
  };
  if (const auto v = value(dir))
    cl.options.stationDir = *v;
  if (const auto v = value(start)) {
    cl.options.start = ParseDateTime(*v);
    if (!cl.options.start) {
      throw UsageError("--start '" + *v +
                       "' is not a local time of the form \"YYYY-MM-DD HH:MM:SS\"");
    }
  }
  if (const auto v = value(echoLog))
    cl.options.echoLog = *v;
  if (const auto v = value(hourly))
    cl.options.hourly = *v;

  if (positional.isEmpty() && !cl.help && !cl.version)
    throw UsageError("no recording given");
  if (!positional.isEmpty())
    cl.options.recording = Bytes(positional.constFirst());
  return cl;
}

}  // namespace orvake::replay
