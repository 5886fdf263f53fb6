/*
 * Turns the watcher's events into journal lines and back. Took, Wrote and Placed append a line
 * each and mark the file unsynced; Sync clears that mark. Read parses the lines with the same
 * field order as the writers, so the two sides must change together. Rewrite replaces the whole
 * file and starts the count of added lines again. ReadLastRow stands apart and reads the end of a
 * CSV file.
 */
#include "network/WatcherJournal.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <span>

#include "files/RegularFile.h"
#include "files/SafeFile.h"
#include "network/EchoEvent.h"

namespace orvake::network {

namespace {

// The id is not written, since ReadEchoLine rebuilds it from the station and the start.
std::string EchoLine(const CoincidenceMember& e) {
  return "E " + e.station + " " + std::to_string(e.startUtc) + " " + PeakDbText(e.peakDb) + " " +
         std::to_string(e.peakHz) + "\n";
}

template <typename Number>
bool ReadNumber(std::string_view text, Number& out) {
  // The number must fill the whole word: "12x" and an empty word are refused, though `out` may
  // already hold 12 by then.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// The words of `line`, split at single spaces.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t from = 0;
  // With <= a trailing space still yields an empty last word, and so does a doubled space in the
  // middle. The callers' word counts then refuse such lines instead of reading them loosely.
  while (from <= line.size()) {
    const std::size_t space = std::min(line.find(' ', from), line.size());
    words.push_back(line.substr(from, space - from));
    from = space + 1;
  }
  return words;
}

std::optional<CoincidenceMember> ReadEchoLine(std::string_view rest) {
  const auto w = Words(rest);
  CoincidenceMember m;
  // The count is checked first, as the tests after it index into the words.
  if (w.size() != 4 || !ValidStationId(w[0]) || !ReadNumber(w[1], m.startUtc) ||
      !ReadNumber(w[2], m.peakDb) || !ReadNumber(w[3], m.peakHz)) {
    return std::nullopt;
  }
  m.station = std::string(w[0]);
  m.id = EchoId(m.station, m.startUtc);
  return m;
}

std::string PositionLine(const std::string& station, const StationPosition& p) {
  char text[64];
  std::snprintf(text, sizeof text, " %.6f %.6f\n", p.latitudeDeg, p.longitudeDeg);
  return "P " + station + text;
}

std::optional<std::pair<std::string, StationPosition>> ReadPositionLine(std::string_view rest) {
  const auto w = Words(rest);
  double lat = 0.0;
  double lon = 0.0;
  if (w.size() != 3 || !ValidStationId(w[0]) || !ReadNumber(w[1], lat) || !ReadNumber(w[2], lon)) {
    return std::nullopt;
  }
  // Numbers that parse but are refused as a position make the line unreadable, and Read counts it
  // as skipped.
  const auto p = KnownPosition(lat, lon);
  if (!p) {
    return std::nullopt;
  }
  return std::pair{std::string(w[0]), *p};
}

}  // namespace

// The text follows the order of the members, so the same echoes in another order would not match a
// stored W line.
std::string CoincidenceIds(const Coincidence& c) {
  std::string ids;
  for (const CoincidenceMember& m : c.members) {
    ids += (ids.empty() ? "" : " ") + m.id;
  }
  return ids;
}

// file_ is built from name_, so name_ has to stay declared first in the class.
WatcherJournal::WatcherJournal(const std::string& folder)
    : name_((std::filesystem::path(folder) / kJournalName).string()),
      file_(name_, kJournalHeader) {}

WatcherJournal::Contents WatcherJournal::Read() const {
  Contents contents;
  std::error_code ec;
  // The link itself is looked at, not its target: a dangling link counts as present and goes on to
  // the read that refuses links, rather than passing for a missing journal.
  if (!std::filesystem::exists(std::filesystem::symlink_status(name_, ec))) {
    return contents;
  }
  const RegularFileText text = ReadRegularFile(name_, kMostJournalBytes, Links::kRefuse);
  if (!text.Ok()) {
    throw Error("cannot read the watcher's journal " + name_ + ": it " + text.problem);
  }
  std::string_view rest = text.bytes;
  bool first = true;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    // A line without its newline is never parsed, even if it looks whole, because a number cut
    // short would still read as a number.
    if (end == std::string_view::npos) {
      ++contents.skipped;  // torn by a crash while it was written
      break;
    }
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    // Only the first line may be the header; a first line that differs is tried as a record.
    if (first) {
      first = false;
      if (std::string(line) + "\n" == kJournalHeader) {
        continue;
      }
    }
    if (line.starts_with("E ")) {
      if (auto m = ReadEchoLine(line.substr(2))) {
        contents.echoes.push_back(std::move(*m));
        continue;
      }
    } else if (line.starts_with("P ")) {
      if (auto p = ReadPositionLine(line.substr(2))) {
        // A later line for the same station replaces the earlier one, so the last position stands.
        contents.positions[p->first] = p->second;
        continue;
      }
    } else if (line.starts_with("W ") && line.size() > 2) {
      contents.written.emplace(line.substr(2));
      continue;
    }
    // Reached by each line that no branch accepted; blank ones are not counted.
    if (!line.empty()) {
      ++contents.skipped;
    }
  }
  return contents;
}

// The append comes first, so when it throws, the count and the unsynced mark stay as they were.
void WatcherJournal::Took(const CoincidenceMember& echo) {
  file_.Append(EchoLine(echo));
  ++added_;
  unsynced_ = true;
}

void WatcherJournal::Wrote(const Coincidence& c) {
  file_.Append("W " + CoincidenceIds(c) + "\n");
  ++added_;
  unsynced_ = true;
}

void WatcherJournal::Placed(const std::string& station, const StationPosition& p) {
  file_.Append(PositionLine(station, p));
  ++added_;
  unsynced_ = true;
}

void WatcherJournal::Rewrite(const std::vector<CoincidenceMember>& echoes,
                             const std::set<std::string>& written,
                             const StationRegistry& registry) {
  std::string bytes = kJournalHeader;
  // Stations without a known position get no line.
  for (const auto& [station, s] : registry.Stations()) {
    if (s.position) {
      bytes += PositionLine(station, *s.position);
    }
  }
  for (const CoincidenceMember& e : echoes) {
    bytes += EchoLine(e);
  }
  for (const std::string& ids : written) {
    bytes += "W " + ids + "\n";
  }
  // The open descriptor would go on writing to the file replaced.
  file_.Close();
  if (const auto failure = ReplaceFile(
          name_, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))) {
    throw FileError(name_ + ": cannot write the file: " + std::strerror(failure->error));
  }
  // Reached only once the replacement succeeded; after a failure the old count and mark remain.
  added_ = 0;
  unsynced_ = false;
}

void WatcherJournal::Sync() {
  // The mark is cleared after the sync, so a sync that throws is tried again at the next call.
  if (unsynced_) {
    file_.Sync();
    unsynced_ = false;
  }
}

std::string ReadLastRow(const std::string& name) {
  constexpr std::uint64_t kTailBytes = 256 * 1024;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(name, ec)) {
    return {};
  }
  const RegularFileText tail = ReadRegularTail(name, kTailBytes);
  // An end without a newline means the last row is not whole, so nothing is returned rather than
  // the row before it.
  if (!tail.Ok() || tail.bytes.empty() || tail.bytes.back() != '\n') {
    return {};
  }
  // The final newline is left off so that rfind finds the one before the last row: "a\nb\n" gives
  // "b". With no other newline, all that was read is the row.
  const std::string_view rows(tail.bytes.data(), tail.bytes.size() - 1);
  const std::size_t start = rows.rfind('\n');
  return std::string(start == std::string_view::npos ? rows : rows.substr(start + 1));
}

}  // namespace orvake::network
