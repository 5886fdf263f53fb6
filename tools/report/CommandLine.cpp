#include "report/CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <charconv>
#include <vector>

#include "report/ReportError.h"

namespace orvake::report {

namespace {

using namespace std::chrono;

bool AllDigits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

int Number(std::string_view s) {
  int value = 0;
  std::from_chars(s.data(), s.data() + s.size(), value);
  return value;
}

std::optional<year_month> ParseMonth(const std::string& s) {
  if (s.size() != 7 || s[4] != '-' || !AllDigits(s.substr(0, 4)) || !AllDigits(s.substr(5, 2)))
    return std::nullopt;
  const year_month ym{year{Number(s.substr(0, 4))}, month{unsigned(Number(s.substr(5, 2)))}};
  if (!ym.ok())
    return std::nullopt;
  return ym;
}

std::optional<sys_days> ParseDay(const std::string& s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-' || !AllDigits(s.substr(0, 4)) ||
      !AllDigits(s.substr(5, 2)) || !AllDigits(s.substr(8, 2)))
    return std::nullopt;
  const year_month_day ymd{year{Number(s.substr(0, 4))}, month{unsigned(Number(s.substr(5, 2)))},
                           day{unsigned(Number(s.substr(8, 2)))}};
  if (!ymd.ok())
    return std::nullopt;
  return sys_days(ymd);
}

std::optional<double> ParseFraction(const std::string& s) {
  double value = 0.0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::fixed);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !(value >= 0.0 && value <= 1.0))
    return std::nullopt;
  return value;
}

}  // namespace

std::string UsageText() {
  return "usage: orvake-report rmob [--dir DIR] [--month YYYY-MM] [--min-coverage F] [--out DIR] "
         "[--png] [--upload [--upload-timeout S]] [HOURLY.csv ...]\n"
         "       orvake-report plot [--dir DIR] [--from YYYY-MM-DD] [--to YYYY-MM-DD] "
         "[--min-coverage F] [--out FILE.png] [HOURLY.csv ...]\n"
         "       orvake-report --help | --version";
}

CommandLine ParseCommandLine(std::span<const std::string> args) {
  CommandLine cl;
  if (args.empty())
    throw UsageError("no command given (rmob or plot)");
  if (args[0] == "--help" || args[0] == "-h") {
    cl.help = true;
    return cl;
  }
  if (args[0] == "--version") {
    cl.version = true;
    return cl;
  }
  if (args[0] == "rmob") {
    cl.command = Command::kRmob;
  } else if (args[0] == "plot") {
    cl.command = Command::kPlot;
  } else {
    throw UsageError("unknown command '" + args[0] + "' (rmob or plot)");
  }
  const bool rmob = cl.command == Command::kRmob;

  auto valued = [](const char* name) {
    return QCommandLineOption(QString::fromLatin1(name), QString(), QStringLiteral("value"));
  };
  const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
  const QCommandLineOption dir = valued("dir");
  const QCommandLineOption out = valued("out");
  const QCommandLineOption coverage = valued("min-coverage");
  const QCommandLineOption month = valued("month");
  const QCommandLineOption png(QStringLiteral("png"));
  const QCommandLineOption upload(QStringLiteral("upload"));
  const QCommandLineOption uploadTimeout = valued("upload-timeout");
  const QCommandLineOption from = valued("from");
  const QCommandLineOption to = valued("to");
  QCommandLineParser parser;
  parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
  parser.addOptions({help, dir, out, coverage, month, png, upload, uploadTimeout, from, to});
  QStringList line{QStringLiteral("orvake-report")};
  for (std::size_t i = 1; i < args.size(); ++i)
    line << QString::fromStdString(args[i]);
  if (!parser.parse(line))
    throw UsageError(parser.errorText().toStdString());

  // Each command takes its own options only.
  const std::vector<const QCommandLineOption*> other =
      rmob ? std::vector<const QCommandLineOption*>{&from, &to}
           : std::vector<const QCommandLineOption*>{&month, &png, &upload, &uploadTimeout};
  for (const auto* option : other) {
    if (parser.isSet(*option))
      throw UsageError("unknown option '--" + option->names().constFirst().toStdString() +
                       "' for " + args[0]);
  }
  cl.help = parser.isSet(help);
  for (const QString& file : parser.positionalArguments()) {
    if (file.isEmpty())
      throw UsageError("an empty file name was given");
    cl.files.push_back(file.toStdString());
  }

  // The value of a valued option that is set, never empty.
  auto value = [&](const QCommandLineOption& option) -> std::optional<std::string> {
    if (!parser.isSet(option))
      return std::nullopt;
    const std::string text = parser.value(option).toStdString();
    if (text.empty())
      throw UsageError("option --" + option.names().constFirst().toStdString() + " needs a value");
    return text;
  };
  if (const auto v = value(dir))
    cl.dir = *v;
  if (const auto v = value(out))
    cl.out = *v;
  if (const auto v = value(coverage)) {
    const auto f = ParseFraction(*v);
    if (!f)
      throw UsageError("--min-coverage '" + *v + "' is not a fraction from 0 to 1");
    cl.minCoverage = *f;
  }
  if (const auto v = value(month)) {
    cl.month = ParseMonth(*v);
    if (!cl.month)
      throw UsageError("--month '" + *v + "' is not a month of the form YYYY-MM");
  }
  cl.png = parser.isSet(png);
  cl.upload = parser.isSet(upload);
  if (const auto v = value(uploadTimeout)) {
    if (!AllDigits(*v) || v->size() > 2 || Number(*v) < 1 || Number(*v) > 60)
      throw UsageError("--upload-timeout '" + *v + "' is not a number of seconds from 1 to 60");
    cl.uploadTimeout = Number(*v);
  }
  for (const auto* option : {&from, &to}) {
    if (const auto v = value(*option)) {
      const auto day = ParseDay(*v);
      if (!day)
        throw UsageError("--" + option->names().constFirst().toStdString() + " '" + *v +
                         "' is not a date of the form YYYY-MM-DD");
      (option == &from ? cl.from : cl.to) = day;
    }
  }
  if (cl.from && cl.to && *cl.from > *cl.to)
    throw UsageError("--from is later than --to");
  if (cl.from && cl.to && (*cl.to - *cl.from).count() >= kMaxPlotDays)
    throw UsageError("--from and --to are more than " + std::to_string(kMaxPlotDays) +
                     " days apart");
  return cl;
}

}  // namespace orvake::report
