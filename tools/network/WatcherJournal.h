#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "files/AppendFile.h"
#include "network/CoincidenceFinder.h"
#include "network/StationRegistry.h"

namespace orvake::network {

// The watcher's memory on disk, so that a crash (kill -9, a power cut after
// the last sync) loses neither the echoes it holds nor a coincidence it has
// not written yet, and writes none twice.
//
// The file (kJournalName in the watcher's output folder) grows by one line
// per event, each with one write (files/AppendFile):
//   E <station> <start, s since 1970> <peak dB, one decimal> <peak Hz>
//     an echo the finder took;
//   W <ids of the members, separated by spaces>
//     the coincidence of those echoes is in the CSV;
//   P <station> <latitude> <longitude>
//     where the station is (its status), so the replay groups as before.
// A coincidence's row goes to the CSV first and its W line after, so only the
// CSV's last row can lack its W line: ReadLastRow tells it. Lines that do not
// read (a torn last line) are skipped.
//
// Replayed at start, the echoes give the finder back its groups; Rewrite then
// puts the file in the place of the old one in one step (files/SafeFile), with
// only what is still held, so it stays as small as what the finder holds.
inline constexpr const char* kJournalName = "watcher-journal.txt";
inline constexpr const char* kJournalHeader = "orvake watcher journal 1\n";
// Largest journal read back: far above what kMostHeldEchoes lines take.
inline constexpr std::size_t kMostJournalBytes = 512u * 1024 * 1024;

// A coincidence's members' ids, as its W line and the CSV's ids field hold them.
std::string CoincidenceIds(const Coincidence& c);

class WatcherJournal {
 public:
  struct Contents {
    std::vector<CoincidenceMember> echoes;  // in the order they were taken
    std::set<std::string> written;          // CoincidenceIds of those in the CSV
    std::map<std::string, StationPosition> positions;
    std::size_t skipped = 0;                // lines that did not read
  };

  // Opens nothing yet; `folder` is the watcher's output folder.
  explicit WatcherJournal(const std::string& folder);

  // What the file holds (nothing when there is none). Throws Error when it
  // cannot be read.
  Contents Read() const;
  // Each throws FileError (files/SafeFile.h) when the line cannot be written.
  void Took(const CoincidenceMember& echo);
  void Wrote(const Coincidence& c);
  void Placed(const std::string& station, const StationPosition& p);
  // The file holds exactly these echoes, written coincidences and positions.
  void Rewrite(const std::vector<CoincidenceMember>& echoes, const std::set<std::string>& written,
               const StationRegistry& registry);
  // What was added reaches the disk.
  void Sync();

  const std::string& Name() const { return name_; }
  // Lines added since the file was last rewritten.
  std::size_t Added() const { return added_; }

 private:
  std::string name_;
  AppendFile file_;
  std::size_t added_ = 0;
  bool unsynced_ = false;
};

// The last whole row of the CSV file `name`, without its newline; empty when
// the file is missing or has none.
std::string ReadLastRow(const std::string& name);

}  // namespace orvake::network
