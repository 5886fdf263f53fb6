/*
 * Builds the text of the month file from an hour grid and a station description. RmobText first
 * turns the station texts into Latin-1 lines, any of which can throw, then appends the hour table
 * cell by cell through RmobCell and last the labelled station lines. The number formatters return
 * plain ASCII except for the degree sign, which is already a Latin-1 byte, so the pieces are
 * joined without a further conversion.
 */
#include "rmob/RmobText.h"

#include <QString>
#include <cmath>
#include <cstdio>

#include "rmob/RmobError.h"

namespace orvake::rmob {

namespace {

constexpr const char* kLineEnd = "\r\n";
constexpr char kDegreeSign = '\xB0';
constexpr std::size_t kCellWidth = 4;
constexpr std::int64_t kPaddedBelow = 100;
constexpr char16_t kLastLatin1 = 0xFF;

std::string TwoDigits(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02u", value);
  return text;
}

// A station text as one Latin-1 line, control characters as blanks so that
// nothing can break the line. The file is Latin-1 and the observer also
// names the files, so a character Latin-1 lacks is refused, not replaced.
std::string Latin1Line(const std::string& utf8, const char* key) {
  const QString text = QString::fromStdString(utf8);
  std::string out;
  out.reserve(static_cast<std::size_t>(text.size()));
  for (const QChar c : text) {
    // The loop sees UTF-16 units, and a character beyond the 16-bit range arrives as two
    // surrogates, both above 0xFF, so it is refused as well.
    if (c.unicode() > kLastLatin1) {
      throw RmobError(std::string("the key '") + key +
                      "' holds characters outside Latin-1, which the RMOB file cannot hold");
    }
    const auto byte = static_cast<unsigned char>(c.unicode());
    out += byte < 0x20 || byte == 0x7F ? ' ' : static_cast<char>(byte);
  }
  return out;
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
  // The month must be 1 to 12, as the index is not checked: 1 reads "jan", 12 reads "dec".
  return kNames[unsigned(month) - 1];
}

std::string FormatDms(double degrees, char positive, char negative) {
  // Rounding happens once, on the total seconds, so a carry reaches minutes and degrees: 9.99999
  // is 35999.964 seconds, rounds to 36000 and gives 010, 00, 00 instead of 60 seconds. 51.4772
  // gives 185318, which splits into 51, 28 and 38.
  const auto totalSeconds = static_cast<long long>(std::llround(std::fabs(degrees) * 3600.0));
  const long long whole = totalSeconds / 3600;
  const long long minutes = totalSeconds / 60 % 60;
  const long long seconds = totalSeconds % 60;
  char text[32];
  // The letter follows the rounded value: -0.0001 is 0.36 seconds, rounds to zero and gets the
  // positive letter.
  std::snprintf(text, sizeof text, "%03lld%c%02lld%02lld %c", whole, kDegreeSign, minutes, seconds,
                degrees < 0 && totalSeconds != 0 ? negative : positive);
  return text;
}

std::string FormatDecimalDegrees(double degrees) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", degrees);
  std::string s = text;
  // The decimal point stops this loop, so zeros of the whole part survive: "50.000000" shrinks to
  // "50." and then to "50".
  while (s.back() == '0')
    s.pop_back();
  if (s.back() == '.')
    s.pop_back();
  // A tiny negative such as -0.0000001 prints as "-0.000000" and is stripped to "-0".
  if (s == "-0")
    s = "0";
  return s;
}

std::string RmobCell(const std::optional<std::int64_t>& count) {
  if (!count)
    return "??? ";
  // Limiting the value to 0 … 9999 keeps the text within four characters, so the resize below only
  // pads and never cuts digits: 12345 becomes "9999", and -3 becomes " 0  ".
  const std::int64_t value = std::min(std::max<std::int64_t>(*count, 0), kMaxCellCount);
  std::string cell = value < kPaddedBelow ? " " : "";
  cell += std::to_string(value);
  cell.resize(kCellWidth, ' ');
  return cell;
}

int ClampedCells(const MonthGrid& grid) {
  int clamped = 0;
  for (const auto& c : grid.cells) {
    // Uses the same limit as RmobCell, so exactly 9999 is not counted.
    if (c && *c > kMaxCellCount)
      ++clamped;
  }
  return clamped;
}

std::string RmobText(const MonthGrid& grid, const Observer& o, std::string_view version) {
  // Every text first, so that a refused one stops the file before any of it.
  auto remarks = o.remarks;
  if (!o.computer.empty())
    remarks += (remarks.empty() ? "" : "; ") + o.computer;
  const std::string observer = Latin1Line(o.observer, "observer");
  const std::string country = Latin1Line(o.country, "country");
  const std::string city = Latin1Line(o.city, "city");
  const std::string frequencies = Latin1Line(o.frequencies, "frequencies");
  const std::string antenna = Latin1Line(o.antenna, "antenna");
  const std::string azimuth = Latin1Line(o.azimuth, "azimuth");
  const std::string elevation = Latin1Line(o.elevation, "elevation");
  const std::string preamplifier = Latin1Line(o.preamplifier, "preamplifier");
  const std::string receiver = Latin1Line(o.receiver, "receiver");
  const std::string method = Latin1Line(o.method, "method");
  // The result is dropped; the call is there for its check. The computer text is already part of
  // the remarks, and testing it alone first makes the error name 'computer' instead of 'remarks'.
  Latin1Line(o.computer, "computer");
  const std::string remarksLine = Latin1Line(remarks, "remarks");
  const std::string email = Latin1Line(o.email, "email");

  std::string out = MonthAbbreviation(grid.month.month()) + "|";
  for (unsigned hour = 0; hour < kHoursPerDay; ++hour) {
    out += ' ';
    out += TwoDigits(hour);
    out += "h|";
  }
  out += kLineEnd;
  for (int day = 1; day <= kMaxDaysPerMonth; ++day) {
    out += ' ';
    out += TwoDigits(unsigned(day));
    out += '|';
    for (int hour = 0; hour < kHoursPerDay; ++hour) {
      out += RmobCell(day <= grid.days ? grid.At(day, hour) : std::nullopt);
      out += '|';
    }
    out += kLineEnd;
  }

  // Appends straight to the output, so the order of the calls below is the order of the lines in
  // the file.
  auto line = [&](const char* label, const std::string& value) {
    out += label;
    out += value;
    out += kLineEnd;
  };
  line("[Observer]", observer);
  line("[Country]", country);
  line("[City]", city);
  line("[Longitude]", FormatDms(o.longitude, 'E', 'W'));
  line("[Latitude ]", FormatDms(o.latitude, 'N', 'S'));
  line("[Longitude GMAP]", FormatDecimalDegrees(o.longitude));
  line("[Latitude GMAP]", FormatDecimalDegrees(o.latitude));
  line("[Frequencies]", frequencies);
  line("[Antenna]", antenna);
  line("[Azimut Antenna]", azimuth);
  line("[Elevation Antenna]", elevation);
  line("[Pre-Amplifier]", preamplifier);
  line("[Receiver]", receiver);
  line("[Observing Method]", method);
  line("[Remarks]", remarksLine);
  line("[Soft FTP]", "ORVAKE " + Latin1Line(std::string(version), "version"));
  line("[E]", email);
  return out;
}

}  // namespace orvake::rmob
