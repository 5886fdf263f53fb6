/*
 * Builds the monthly text report as one byte string, with plain helper functions and no shared
 * state. RmobText writes the head row of hours, then a row per day from the grid, then the
 * labelled station lines. Station texts pass through Latin1Line before they are appended, and
 * coordinates through the two degree formatters, so the result is single-byte text whose line
 * breaks come from kLineEnd alone. The file-name helpers build on one another and take the
 * observer as given.
 */
#include "report/RmobText.h"

#include <QString>
#include <cmath>
#include <cstdio>

namespace orvake::report {

namespace {

constexpr const char* kLineEnd = "\r\n";
constexpr char kDegreeSign = '\xB0';
constexpr int kCellDigits = 3;

std::string TwoDigits(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02u", value);
  return text;
}

// A station text as one 8-bit line: Latin-1 ('?' for what it cannot hold),
// control characters as blanks so that nothing can break the line.
std::string Latin1Line(const std::string& utf8) {
  std::string out = QString::fromStdString(utf8).toLatin1().toStdString();
  for (char& c : out) {
    // Where char is signed, bytes from 0x80 up are negative; without the cast they would compare
    // below 0x20 and accented letters would turn into blanks.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F)
      c = ' ';
  }
  return out;
}

// An hour without a count shows question marks, so it stays distinct from a counted zero. Counts
// are left-aligned and padded: 7 gives " 7  ", while 1234 gives " 1234" and a wider cell.
std::string Cell(const std::optional<std::int64_t>& count) {
  if (!count)
    return " ???";
  std::string cell(1, ' ');
  cell += std::to_string(*count);
  if (cell.size() < kCellDigits + 1)
    cell.append(kCellDigits + 1 - cell.size(), ' ');
  return cell;
}

}  // namespace

std::string RmobBaseName(const std::string& observer, std::chrono::year_month month) {
  char text[16];
  std::snprintf(text, sizeof text, "_%02u%04d", unsigned(month.month()), int(month.year()));
  return observer + text;
}

std::string RmobFileName(const std::string& observer, std::chrono::year_month month) {
  return RmobBaseName(observer, month) + "rmob.TXT";
}

std::string MonthAbbreviation(std::chrono::month month) {
  static constexpr const char* kNames[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                           "jul", "aug", "sep", "oct", "nov", "dec"};
  return kNames[unsigned(month) - 1];
}

std::string FormatDms(double degrees, char positive, char negative) {
  // Rounding the whole angle to seconds first lets the carry run through: 9.99999 gives 36000
  // seconds and so 10 degrees 00 00, not 60 seconds.
  const auto totalSeconds = static_cast<long long>(std::llround(std::fabs(degrees) * 3600.0));
  const long long whole = totalSeconds / 3600;
  const long long minutes = totalSeconds / 60 % 60;
  const long long seconds = totalSeconds % 60;
  char text[32];
  // An angle that rounds to zero takes the positive letter, as -0.0001 does with its 0.36 seconds.
  std::snprintf(text, sizeof text, "%03lld%c%02lld%02lld %c", whole, kDegreeSign, minutes, seconds,
                degrees < 0 && totalSeconds != 0 ? negative : positive);
  return text;
}

std::string FormatDecimalDegrees(double degrees) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", degrees);
  std::string s = text;
  // The decimal point stops this loop, so 100.000000 keeps the zeros of its whole part.
  while (s.back() == '0')
    s.pop_back();
  if (s.back() == '.')
    s.pop_back();
  // -0.0000001 prints as -0.000000, which the trimming cuts to -0.
  if (s == "-0")
    s = "0";
  return s;
}

std::string RmobText(const MonthGrid& grid, const Observer& o, std::string_view version) {
  std::string out = MonthAbbreviation(grid.month.month()) + "|";
  for (unsigned hour = 0; hour < kHoursPerDay; ++hour) {
    out += ' ';
    out += TwoDigits(hour);
    out += "h|";
  }
  out += kLineEnd;
  for (int day = 1; day <= grid.days; ++day) {
    out += ' ';
    out += TwoDigits(unsigned(day));
    out += '|';
    for (int hour = 0; hour < kHoursPerDay; ++hour) {
      out += Cell(grid.At(day, hour));
      out += '|';
    }
    out += kLineEnd;
  }

  auto line = [&](const char* label, const std::string& value) {
    out += label;
    out += value;
    out += kLineEnd;
  };
  line("[Observer]", Latin1Line(o.observer));
  line("[Country]", Latin1Line(o.country));
  line("[City]", Latin1Line(o.city));
  line("[Longitude]", FormatDms(o.longitude, 'E', 'W'));
  line("[Latitude ]", FormatDms(o.latitude, 'N', 'S'));
  line("[Longitude GMAP]", FormatDecimalDegrees(o.longitude));
  line("[Latitude GMAP]", FormatDecimalDegrees(o.latitude));
  line("[Frequencies]", Latin1Line(o.frequencies));
  line("[Antenna]", Latin1Line(o.antenna));
  line("[Azimut Antenna]", Latin1Line(o.azimuth));
  line("[Elevation Antenna]", Latin1Line(o.elevation));
  line("[Pre-Amplifier]", Latin1Line(o.preamplifier));
  line("[Receiver]", Latin1Line(o.receiver));
  line("[Observing Method]", "ORVAKE " + Latin1Line(std::string(version)));
  line("[Computer Type]", Latin1Line(o.computer));
  line("[Remarks]", Latin1Line(o.remarks));
  return out;
}

}  // namespace orvake::report
