#pragma once

#include <QImage>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "chart/BlockRoad.h"
#include "chart/ChartSaver.h"
#include "classify/EchoClass.h"
#include "echo/EchoSink.h"
#include "files/StationFolder.h"
#include "logs/LogTime.h"
#include "web/StatusBoard.h"

namespace orvake {

// Fills the web page's status board from the program's thread: the blocks,
// echoes and saved charts as they come (a sink of the station's events, the
// same events the live logs hear), and the whole state after every handler
// (Publish). Each call is a few copies under a lock; the chart itself is
// copied at most once a second, and at once when a new chart begins.
class WebStatusFeed final : public EchoSink {
 public:
  // `stationDir` holds the logs and charts that seed the tallies and the
  // chart list once, when the station's prefix becomes known.
  WebStatusFeed(web::StatusBoard& board, std::string version, std::string input,
                const StationFolder& stationDir = {});

  // The hourly counts begin (the first Start), as the live logs' do.
  void Begin(TimePoint now);
  // A block of half a second goes down the road at `now`.
  void OnBlock(TimePoint now, bool counted = true);
  void OnBlock(const BlockEvent& block) override { OnBlock(block.End(), block.counted); }
  void OnSecond(const SecondEvent& second) override;
  void OnEchoEnded(const EchoEndedEvent& echo) override;
  // Whether the input delivers sound faster than real time, or one value only.
  void SetInputPace(bool fast, bool flat) {
    inputFast_ = fast;
    inputFlat_ = flat;
  }
  // The classifier decided `echo` (one told ended before): its row on the
  // page and the last echo show the class, a meteor counts.
  void OnClassified(const Echo& echo, const EchoVerdict& verdict);
  // Other stations of the network heard the echo that started at `start`.
  void OnConfirmed(TimePoint start, const std::vector<std::string>& others);
  // A chart written, failed, recovered or lost.
  void OnSaveNotice(const SaveNotice& notice);

  // `level` is the signal level last shown, `recording` whether the device
  // records, `chart` the chart surface.
  // `inputLostSince` when the sound input is lost.
  // The echo the page shows as the last: the one running, else the last
  // that ended.
  const std::optional<web::LastEcho>& LastEcho() const { return lastEcho_; }
  // The echoes classed as meteors so far, as /metrics gives them.
  std::int64_t MeteorsTotal() const { return meteorsTotal_; }

  // The disk, chart, clock and noise figures carried by the next Publish
  // (StationStatus's fields of that name; the rest of `care` is ignored).
  void SetCare(const web::StationStatus& care) { care_ = care; }
  // The log rows waiting for the folder, carried by the next Publish.
  void SetLogRowsPending(std::int64_t rows) { logRowsPending_ = rows; }

  void Publish(const BlockRoad& road, int level, bool recording, const QImage& chart,
               const std::optional<std::chrono::system_clock::time_point>& inputLostSince);

 private:
  web::StatusBoard& board_;
  bool inputFast_ = false;
  bool inputFlat_ = false;
  web::StationStatus care_;
  std::string version_;
  std::string input_;
  std::filesystem::path dir_;
  std::optional<web::LastEcho> lastEcho_;
  bool begun_ = false;
  std::int64_t echoesTotal_ = 0;
  std::int64_t meteorsTotal_ = 0;
  std::int64_t halfSeconds_ = 0;
  std::int64_t inputLosses_ = 0;
  std::int64_t savesFailed_ = 0;
  std::int64_t pending_ = 0;
  std::int64_t logRowsPending_ = 0;
  bool inputLost_ = false;
  std::string lastChart_;
  std::string lastPrefix_;
  bool prefixSet_ = false;
};

}  // namespace orvake
