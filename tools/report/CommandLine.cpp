#include "report/CommandLine.h"

#include <charconv>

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
         "[--min-coverage F] [--out FILE.png] [HOURLY.csv ...]";
}

CommandLine ParseCommandLine(std::span<const std::string> args) {
  CommandLine cl;
  if (args.empty())
    throw UsageError("no command given (rmob or plot)");
  if (args[0] == "--help" || args[0] == "-h") {
    cl.help = true;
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

  bool optionsEnded = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      if (arg.empty())
        throw UsageError("an empty file name was given");
      cl.files.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      cl.help = true;
      continue;
    }
    if (arg == "--png" && rmob) {
      cl.png = true;
      continue;
    }
    if (arg == "--upload" && rmob) {
      cl.upload = true;
      continue;
    }
    std::string name = arg;
    std::optional<std::string> value;
    if (const auto eq = arg.find('='); eq != std::string::npos && arg.starts_with("--")) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    const bool known = name == "--dir" || name == "--out" || name == "--min-coverage" ||
                       (rmob && (name == "--month" || name == "--upload-timeout")) ||
                       (!rmob && (name == "--from" || name == "--to"));
    if (!known)
      throw UsageError("unknown option '" + arg + "' for " + args[0]);
    if (!value) {
      if (i + 1 >= args.size())
        throw UsageError("option " + name + " needs a value");
      value = args[++i];
    }
    if (value->empty())
      throw UsageError("option " + name + " needs a value");

    if (name == "--dir") {
      cl.dir = *value;
    } else if (name == "--out") {
      cl.out = *value;
    } else if (name == "--min-coverage") {
      const auto f = ParseFraction(*value);
      if (!f)
        throw UsageError("--min-coverage '" + *value + "' is not a fraction from 0 to 1");
      cl.minCoverage = *f;
    } else if (name == "--upload-timeout") {
      if (!AllDigits(*value) || value->size() > 4 || Number(*value) < 1)
        throw UsageError("--upload-timeout '" + *value +
                         "' is not a number of seconds from 1 to 9999");
      cl.uploadTimeout = Number(*value);
    } else if (name == "--month") {
      cl.month = ParseMonth(*value);
      if (!cl.month)
        throw UsageError("--month '" + *value + "' is not a month of the form YYYY-MM");
    } else {
      const auto day = ParseDay(*value);
      if (!day)
        throw UsageError(name + " '" + *value + "' is not a date of the form YYYY-MM-DD");
      (name == "--from" ? cl.from : cl.to) = day;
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
