#include "network/CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include "network/CoincidenceFinder.h"

namespace orvake::network {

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

// The longest window and horizon that make sense: an echo lasts at most an
// hour, and a station's backlog older than a day is not live any more.
constexpr double kMostWindowS = 600.0;
constexpr int kMostHorizonMin = 24 * 60;

}  // namespace

std::string UsageText() {
  return "usage: orvake-network watch --broker URL --user U --password-file F [--ca-file F] "
         "[--window SECONDS] [--horizon MINUTES] [--out DIR]\n"
         "       orvake-network match [--window SECONDS] ID=ECHOLOG...\n"
         "       orvake-network --help | --version";
}

CommandLine ParseCommandLine(std::span<const std::string> args) {
  const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
  const QCommandLineOption version(QStringLiteral("version"));
  const QCommandLineOption broker(QStringLiteral("broker"), QString(), QStringLiteral("URL"));
  const QCommandLineOption user(QStringLiteral("user"), QString(), QStringLiteral("U"));
  const QCommandLineOption passwordFile(QStringLiteral("password-file"), QString(),
                                        QStringLiteral("F"));
  const QCommandLineOption caFile(QStringLiteral("ca-file"), QString(), QStringLiteral("F"));
  const QCommandLineOption window(QStringLiteral("window"), QString(), QStringLiteral("S"));
  const QCommandLineOption horizon(QStringLiteral("horizon"), QString(), QStringLiteral("M"));
  const QCommandLineOption out(QStringLiteral("out"), QString(), QStringLiteral("DIR"));

  QCommandLineParser parser;
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  parser.addOptions({help, version, broker, user, passwordFile, caFile, window, horizon, out});
  QStringList line{QStringLiteral("orvake-network")};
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
  QStringList rest = parser.positionalArguments();
  if (rest.isEmpty()) {
    throw UsageError("no command: watch or match");
  }
  const std::string command = Bytes(rest.takeFirst());
  auto value = [&](const QCommandLineOption& option) { return Bytes(parser.value(option)); };
  auto name = [](const QCommandLineOption& option) {
    return "--" + Bytes(option.names().constFirst());
  };
  auto only = [&](std::initializer_list<const QCommandLineOption*> allowed) {
    for (const QCommandLineOption* o :
         {&broker, &user, &passwordFile, &caFile, &window, &horizon, &out}) {
      if (parser.isSet(*o) && std::find(allowed.begin(), allowed.end(), o) == allowed.end()) {
        throw UsageError(name(*o) + " does not belong to " + command);
      }
    }
  };
  double windowS = kDefaultWindowS;
  if (parser.isSet(window)) {
    const auto v = Number(value(window));
    if (!v || *v < 0.0 || *v > kMostWindowS) {
      throw UsageError("--window '" + value(window) + "': seconds from 0 to 600");
    }
    windowS = *v;
  }

  if (command == "match") {
    only({&window});
    cl.command = CommandLine::Command::kMatch;
    cl.match.windowS = windowS;
    if (rest.isEmpty()) {
      throw UsageError("match needs at least one ID=ECHOLOG");
    }
    for (const QString& arg : rest) {
      const std::string text = Bytes(arg);
      const auto eq = text.find('=');
      if (eq == std::string::npos || eq + 1 == text.size() || !ValidStationId(text.substr(0, eq))) {
        throw UsageError("'" + text +
                         "' is not ID=ECHOLOG (an id of letters, digits, _ and -, then a file)");
      }
      cl.match.logs.emplace_back(text.substr(0, eq), text.substr(eq + 1));
    }
    return cl;
  }
  if (command == "watch") {
    cl.command = CommandLine::Command::kWatch;
    if (!rest.isEmpty()) {
      throw UsageError("watch takes no argument '" + Bytes(rest.constFirst()) + "'");
    }
    for (const QCommandLineOption* o : {&broker, &user, &passwordFile}) {
      if (!parser.isSet(*o) || value(*o).empty()) {
        throw UsageError("watch needs " + name(*o));
      }
    }
    WatchOptions& w = cl.watch;
    w.broker = value(broker);
    w.user = value(user);
    w.passwordFile = value(passwordFile);
    w.caFile = value(caFile);
    w.windowS = windowS;
    if (parser.isSet(horizon)) {
      const auto v = Number(value(horizon));
      if (!v || *v < 1 || *v > kMostHorizonMin || *v != std::floor(*v)) {
        throw UsageError("--horizon '" + value(horizon) + "': whole minutes from 1 to 1440");
      }
      w.horizonMin = static_cast<int>(*v);
    }
    if (parser.isSet(out)) {
      w.outDir = value(out);
      if (w.outDir.empty()) {
        throw UsageError("--out needs a folder");
      }
    }
    return cl;
  }
  throw UsageError("unknown command '" + command + "': watch or match");
}

}  // namespace orvake::network
