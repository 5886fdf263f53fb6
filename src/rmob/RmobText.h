#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "rmob/MonthGrid.h"
#include "rmob/Observer.h"

namespace orvake::rmob {

// The largest count a four-character cell holds; more is written as this.
inline constexpr std::int64_t kMaxCellCount = 9999;

// "<observer>_<MM><YYYY>", the start of the month's file names.
std::string RmobBaseName(const std::string& observer, std::chrono::year_month month);
// "<observer>_<MM><YYYY>rmob.TXT"
std::string RmobFileName(const std::string& observer, std::chrono::year_month month);

// The lower-case English three-letter name of the month: "jan" … "dec".
std::string MonthAbbreviation(std::chrono::month month);

// Degrees as "DDD°MMSS H" of the absolute value, rounded to the nearest
// second: three digits of whole degrees, the degree sign as the single byte
// 0xB0, two of minutes, two of seconds, a blank and `positive` (for zero
// too) or `negative`. 51.4772 with 'N','S' gives "051°2838 N".
std::string FormatDms(double degrees, char positive, char negative);

// Signed decimal degrees with up to six decimals and no needless zeros:
// "51.4772", "-0.0015", "5".
std::string FormatDecimalDegrees(double degrees);

// One hour's cell, four characters: no data is "??? "; a count below 100
// gets a leading blank, then the count is left-aligned and padded with
// blanks (" 7  ", " 33 ", "302 ", "2889"); above 9999 it is "9999".
std::string RmobCell(const std::optional<std::int64_t>& count);

// How many hours of `grid` are above kMaxCellCount (written as 9999).
int ClampedCells(const MonthGrid& grid);

// The whole month file: Latin-1 text, every line ended by CR LF. The hour
// table of 31 day rows (the days past the month's end without data), then
// the station block of 17 keys; `version` follows the program's name under
// [Soft FTP]. Throws RmobError naming the Observer.ini key whose text holds
// a character outside Latin-1.
std::string RmobText(const MonthGrid& grid, const Observer& observer, std::string_view version);

}  // namespace orvake::rmob
