#include "network/EchoLogFollower.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <system_error>

#include "formats/LogReader.h"

namespace orvake {

namespace {

// The most bytes read from a log in one look.
constexpr std::size_t kReadPieceBytes = 256 * 1024;

// The size test comes first and makes the fixed indexes valid: 7 + 4 + 1 + 2 + 4 = 18. With
// fixed-width digits, sorting the names as text sorts them by year and month, which Logs and Next
// rely on.
bool IsEchoLogName(std::string_view name) {
  // echoes-YYYY-MM.csv
  if (name.size() != 18 || !name.starts_with("echoes-") || !name.ends_with(".csv") ||
      name[11] != '-') {
    return false;
  }
  for (std::size_t i : {7u, 8u, 9u, 10u, 12u, 13u}) {
    if (name[i] < '0' || name[i] > '9') {
      return false;
    }
  }
  return true;
}

}  // namespace

LogPiece ReadLogPiece(const std::filesystem::path& file, std::uint64_t offset,
                      std::size_t mostBytes) {
  LogPiece piece;
  auto failed = [&piece](int error) {
    piece.bytes.clear();
    piece.error = error;
    piece.problem = "cannot be read: " + std::generic_category().message(error);
    return piece;
  };
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    return failed(errno);
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    return failed(errno);
  }
  if (!S_ISREG(st.st_mode)) {
    piece.problem = "is not a regular file";
    return piece;
  }
  piece.size = static_cast<std::uint64_t>(st.st_size);
  if (offset >= piece.size) {
    return piece;
  }
  piece.bytes.assign(
      static_cast<std::size_t>(std::min<std::uint64_t>(piece.size - offset, mostBytes)), '\0');
  std::size_t got = 0;
  while (got < piece.bytes.size()) {
    const ssize_t n = ::pread(fd, piece.bytes.data() + got, piece.bytes.size() - got,
                              static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return failed(errno);
    }
    if (n == 0) {
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  piece.bytes.resize(got);
  return piece;
}

std::string LogPositionText(const LogPosition& p) {
  return p.file + " " + std::to_string(p.offset) + "\n";
}

std::optional<LogPosition> ParseLogPosition(std::string_view text) {
  if (text.ends_with('\n')) {
    text.remove_suffix(1);
  }
  const auto space = text.find(' ');
  if (space == std::string_view::npos) {
    return std::nullopt;
  }
  LogPosition p;
  p.file = std::string(text.substr(0, space));
  const std::string_view number = text.substr(space + 1);
  // from_chars stops at the first character that is no digit, so end is compared with the end of
  // the text: 12x is refused, as is a number too large for the offset.
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), p.offset);
  if (!IsEchoLogName(p.file) || number.empty() || ec != std::errc() ||
      end != number.data() + number.size()) {
    return std::nullopt;
  }
  return p;
}

EchoLogFollower::EchoLogFollower(std::filesystem::path folder, std::string station)
    : folder_(folder.empty() ? std::filesystem::path(".") : std::move(folder)),
      station_(std::move(station)) {}

EchoLogFollower::Entry EchoLogFollower::Read(const LogPosition& pos, std::size_t begin,
                                             std::string_view line) const {
  Entry entry;
  // Set whether or not the line gives an echo, so a bad row is passed and not read again.
  entry.after = {pos.file, pos.offset + begin + line.size()};
  std::vector<std::string> problems;
  LogReadOptions options;
  options.fromFileStart = pos.offset + begin == 0;
  options.readUnendedLine = false;
  const auto rows = ReadEchoLog(line, pos.file, problems, options);
  if (!rows.empty()) {
    EchoEvent e;
    e.station = station_;
    e.startUtc = rows.front().startUtc;
    // Held to the limits ParseEchoEvent checks: a row of 0 seconds goes out as 1 instead of being
    // refused by the receiver.
    e.durationS = std::clamp(rows.front().durationS, 1, kMostEchoSeconds);
    e.peakDb = std::clamp(rows.front().peakDb, kLowestPeakDb, kHighestPeakDb);
    e.peakHz = std::clamp(rows.front().peakHz, 0, kHighestPeakHz);
    entry.echo = std::move(e);
  } else if (!problems.empty()) {
    const std::string& p = problems.front();
    const auto colon = p.find(": ");
    entry.problem = pos.file + " at byte " + std::to_string(pos.offset + begin) + ": " +
                    (colon == std::string::npos ? p : p.substr(colon + 2));
  }
  return entry;
}

const std::vector<std::string>& EchoLogFollower::Logs() const {
  const auto now = std::chrono::steady_clock::now();
  if (!logs_.empty() && now - listedAt_ < kListingInterval) {
    return logs_;
  }
  listedAt_ = now;
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder_, ec)) {
    const std::string name = entry.path().filename().string();
    // Whatever is under a log's name: one that is not a regular file (a
    // FIFO) is refused when it is read, with a line, and never waited on.
    if (IsEchoLogName(name)) {
      names.push_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  logs_ = std::move(names);
  return logs_;
}

LogPosition EchoLogFollower::End() const {
  const auto& logs = Logs();
  if (logs.empty()) {
    return {};
  }
  std::error_code ec;
  const auto size = std::filesystem::file_size(folder_ / logs.back(), ec);
  return {logs.back(), ec ? 0 : size};
}

std::vector<EchoLogFollower::Entry> EchoLogFollower::Next(const LogPosition& from,
                                                          std::size_t most) const {
  std::vector<Entry> entries;
  problem_.clear();
  const auto& logs = Logs();
  // The first log at or after the position's.
  auto at = std::lower_bound(logs.begin(), logs.end(), from.file);
  LogPosition pos = from;
  if (at == logs.end()) {
    return entries;
  }
  if (*at != from.file) {
    pos = {*at, 0};
  }
  while (entries.size() < most) {
    const bool last = std::next(at) == logs.end();
    const LogPiece piece = ReadLogPiece(folder_ / pos.file, pos.offset, kReadPieceBytes);
    if (!piece.problem.empty()) {
      // A log removed since the listing is simply passed by at the next one.
      if (piece.error != ENOENT) {
        problem_ = (folder_ / pos.file).string() + " " + piece.problem;
      }
      // What is not a regular file never holds rows: the next month's log
      // goes on. A log that cannot be read now is tried again.
      if (piece.error != 0 || last) {
        return entries;
      }
      ++at;
      pos = {*at, 0};
      entries.push_back({pos, std::nullopt, {}});
      continue;
    }
    const std::uint64_t size = piece.size;
    if (pos.offset > size) {
      // Replaced by a shorter file: read again from its start.
      pos.offset = 0;
      continue;
    }
    const std::string& text = piece.bytes;
    std::size_t begin = 0;
    while (entries.size() < most) {
      const auto end = text.find('\n', begin);
      if (end == std::string::npos) {
        break;
      }
      entries.push_back(Read(pos, begin, std::string_view(text).substr(begin, end + 1 - begin)));
      begin = end + 1;
    }
    pos.offset += begin;
    if (entries.size() >= most) {
      break;
    }
    if (pos.offset < size) {
      if (begin > 0) {
        continue;  // the next piece of this file
      }
      if (text.size() == kReadPieceBytes) {
        pos.offset += text.size();  // no line is that long: skip it
        continue;
      }
      if (last) {
        break;  // a row being written
      }
      pos.offset = size;  // a torn last line in a month that has ended never gets its end
    }
    if (last) {
      break;
    }
    ++at;
    pos = {*at, 0};
    // Moving on to the next month's log is a step of its own.
    entries.push_back({pos, std::nullopt, {}});
  }
  return entries;
}

}  // namespace orvake
