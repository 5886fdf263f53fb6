#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "clock/Clock.h"
#include "files/StationFolder.h"
#include "png/PngWriter.h"

namespace orvake {

// What became of a chart handed to the ChartSaver.
struct SaveNotice {
  enum class Kind {
    kSaved,      // the file is written (also after an earlier failure)
    kFailed,     // its first write failed; it is kept and tried again
    kRecovered,  // written after it had failed (follows its kSaved)
    kLost,       // given up: more charts waiting than are kept, or the end came
    kRenamed,    // a file of its name was on disk already: it is written under
                 // a free "-N" name instead (follows its kSaved)
  };
  Kind kind = Kind::kSaved;
  // The file as written (kSaved, kRecovered, kRenamed), else as handed over.
  std::string name;
  std::int32_t meteorCount = 0;
  // The next chart has the same name, so this file is replaced ten minutes
  // later by the same chart's longer version.
  bool rewrittenLater = false;
  std::string message;  // kFailed, kLost: the reason; kRecovered, kRenamed: the line to tell
  friend bool operator==(const SaveNotice&, const SaveNotice&) = default;
};

// How a ChartSaver keeps up with its caller.
struct SaverPace {
  // Threads encoding charts, each chart on one of them; at least 1. The
  // bytes of a chart do not depend on it.
  int encoders = 1;
  // 0: the caller never waits for the disk (the live station, whose charts
  // wait in memory through a full disk). Above 0: Save() waits while this
  // many charts wait to be written and the oldest of them is not failing,
  // so a caller faster than the compressors (a replay) goes at their pace
  // and memory stays bounded whatever the number of charts.
  std::size_t maxWaiting = 0;
};

// Saves finished charts as PNG files on threads of its own, so the block road
// never waits for the disk.
//
// Save() copies the pixels at once; encoder threads encode the copies, the
// oldest first, and one writer writes the files strictly in the order handed
// over, each as soon as it is encoded and all before it are written. A file
// that cannot be written (a full disk, a missing folder) stays in memory as
// its encoded bytes and, with everything queued behind it, is tried again on
// each Retry() until it is written. At most `keep` charts wait; beyond that
// the oldest is given up. A file already on disk is never replaced, except
// the file of a chart handed over as `rewrittenLater` by the next chart of
// the same name: the chart is written under the first free name with "-2" ..
// "-99" before ".png" (past a "-N" it has, the next numbers) and told as
// kRenamed. Notices go back in order through TakeNotices(), on the caller's
// thread.
class ChartSaver {
 public:
  // A day of ten-minute charts.
  static constexpr std::size_t kKeptCharts = 144;
  // Pixel copies not yet encoded, at least; Save() waits for the encoders
  // beyond this or the number of encoders, whichever is more.
  static constexpr std::size_t kMaxUnencoded = 4;
  // How long the destructor waits for charts still pending.
  static constexpr std::chrono::seconds kExitWait{10};

  // Hears of charts given up in the destructor, when no caller is left to
  // take notices: the reason of each, in order.
  using LastWords = std::function<void(const std::string& message)>;

  explicit ChartSaver(std::size_t keep = kKeptCharts, SaverPace pace = {});
  // Waits up to kExitWait for pending charts; what cannot be written then is
  // told to the LastWords set (nobody hears of it when none is set).
  ~ChartSaver();
  ChartSaver(const ChartSaver&) = delete;
  ChartSaver& operator=(const ChartSaver&) = delete;

  // The folder that charts handed over from now on are written into; the
  // current folder to begin with. Notices name the file as handed over, with
  // the "-N" it may have been given.
  void SetFolder(StationFolder folder);
  void SetLastWords(LastWords lastWords);
  // Hands over the chart `image` for the file `name`; `utc` goes into its
  // tIME chunk. `rewrittenLater`: the next chart handed over has the same
  // name and replaces this one's file. Waits for the encoders beyond
  // kMaxUnencoded copies, and with a SaverPace::maxWaiting for the writer.
  void Save(std::string name, const PixelView& image, const ClockFields& utc,
            std::int32_t meteorCount, bool rewrittenLater);
  // Lets the writer try a failed file again (once per call).
  void Retry();
  // The notices since the last call, in order.
  std::vector<SaveNotice> TakeNotices();
  // Waits until every chart handed over has been tried at least once (written,
  // or failed and waiting for a retry), or `limit` has passed. Gives up
  // nothing. Returns true when every chart was written.
  bool Settle(std::chrono::milliseconds limit);
  // Waits until every chart is written, or each one left has failed once more
  // since this call, or `limit` has passed. Charts still pending are then
  // given up (kLost). Returns true when every chart was written.
  bool Flush(std::chrono::milliseconds limit);

 private:
  struct Job {
    std::uint64_t id = 0;
    std::string name;
    StationFolder folder;
    std::vector<std::uint32_t> pixels;  // emptied once encoded
    int width = 0;
    int height = 0;
    ClockFields utc;
    std::vector<std::uint8_t> png;
    bool encoded = false;
    bool failed = false;
    bool busy = false;  // a thread works on it without the lock
    std::int32_t meteorCount = 0;
    bool rewrittenLater = false;
  };
  // The file of the last chart written, when the next chart of its name is
  // to replace it.
  struct Replaceable {
    std::string name;  // as handed over
    std::filesystem::path dir;
    std::string written;  // as written
  };

  void Encode();
  void Write();
  bool HeadWritable() const;
  std::size_t Unencoded() const;
  void Lose(std::list<Job>::iterator job, const std::string& message);

  const std::size_t keep_;
  const SaverPace pace_;
  const std::size_t maxUnencoded_;
  mutable std::mutex mutex_;
  std::condition_variable encodeWake_;  // encoders: a new copy, the end
  std::condition_variable writeWake_;   // the writer: a job encoded, a retry, the end
  std::condition_variable done_;        // callers: a job encoded, written or failed
  std::list<Job> queue_;
  StationFolder folder_;
  LastWords lastWords_;
  std::vector<SaveNotice> notices_;
  std::optional<Replaceable> replaceable_;  // only the writer uses it
  std::uint64_t nextId_ = 1;
  std::uint64_t attempts_ = 0;  // write attempts of a failed head
  bool retry_ = false;
  bool stop_ = false;
  std::vector<std::thread> encoders_;
  std::thread writer_;
};

}  // namespace orvake
