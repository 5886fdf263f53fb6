#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "network/EchoEvent.h"

namespace orvake {

// A place in the station's echo logs (echoes-YYYY-MM.csv, one per UTC month,
// in the station folder): the file and the byte just after the last row
// taken. An empty file name is the place before the first log.
struct LogPosition {
  std::string file;
  std::uint64_t offset = 0;
  bool operator==(const LogPosition&) const = default;
};

// The position file's text, "echoes-2026-12.csv 4567\n", and back: nothing
// when the text is not of that form.
std::string LogPositionText(const LogPosition& p);
std::optional<LogPosition> ParseLogPosition(std::string_view text);

// A piece of a log, read without waiting: the file is opened with O_NONBLOCK
// (a FIFO under a log's name never holds the reader, and never its stop),
// and read only when fstat shows a regular file.
struct LogPiece {
  std::string bytes;       // from the offset asked for, at most the bytes asked for
  std::uint64_t size = 0;  // the file's size when it was read
  // Empty when read; otherwise what is wrong, to follow the file's name:
  // "is not a regular file", "cannot be read: <reason>".
  std::string problem;
  int error = 0;  // the errno of a failed open or read
};
LogPiece ReadLogPiece(const std::filesystem::path& file, std::uint64_t offset,
                      std::size_t mostBytes);

// Reads the echo logs forward from a position, row by row, the way the
// station writes them: a row counts once it ends with its newline (a row
// being written is left for the next look), and a later month's file is
// read once the earlier one is done. A file that has become shorter than the
// position (replaced by hand) is read again from its start; one that is not
// a regular file (a FIFO under a log's name) is refused without waiting, and
// a later month's log goes on. The folder is listed at most every
// kListingInterval (it also holds years of charts): a new month's log is
// found that much later.
class EchoLogFollower {
 public:
  static constexpr std::chrono::seconds kListingInterval{5};

  EchoLogFollower(std::filesystem::path folder, std::string station);

  struct Entry {
    LogPosition after;              // the position just after this line
    std::optional<EchoEvent> echo;  // nothing for the header or a refused row
    std::string problem;            // why a row was refused
  };
  // The lines after `from`, at most `most` of them. Throws nothing: a log
  // that cannot be read gives no lines (and is tried again next time), and
  // Problem() says why.
  std::vector<Entry> Next(const LogPosition& from, std::size_t most) const;
  // Why the last Next stopped at a log it could not read ("<file> is not a
  // regular file"); empty when it read what there was.
  const std::string& Problem() const { return problem_; }
  // The next look lists the folder again (the station has just written its
  // last rows, perhaps in a new month's log).
  void Relist() const { logs_.clear(); }
  // The end of the newest log now: where a station that joins the network
  // starts publishing.
  LogPosition End() const;

 private:
  // The echo logs' names, oldest first. Not thread-safe: one follower per thread.
  const std::vector<std::string>& Logs() const;
  // One whole line of `pos.file` starting `begin` bytes after `pos`.
  Entry Read(const LogPosition& pos, std::size_t begin, std::string_view line) const;

  std::filesystem::path folder_;
  std::string station_;
  mutable std::vector<std::string> logs_;
  mutable std::chrono::steady_clock::time_point listedAt_{};
  mutable std::string problem_;
};

}  // namespace orvake
