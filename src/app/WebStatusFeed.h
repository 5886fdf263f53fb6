#pragma once

#include <QImage>
#include <chrono>
#include <optional>
#include <string>

#include "chart/BlockRoad.h"
#include "web/StatusBoard.h"

namespace orvake {

// Fills the web page's status board from the program's thread: the detector's
// echoes as they come (as the road's observer), and the whole state after
// every handler (Publish). Each Publish is a few copies under a lock; the
// chart itself is copied at most once a second, and at once when a new chart
// begins.
class WebStatusFeed final : public RoadObserver {
 public:
  WebStatusFeed(web::StatusBoard& board, std::string version, std::string input);

  void OnDetector(const DetectorReading& reading) override;

  // `level` is the signal level last shown, `recording` whether the device
  // records, `chart` the chart surface.
  // `inputLostSince` when the sound input is lost.
  void Publish(const BlockRoad& road, int level, bool recording, const QImage& chart,
               const std::optional<std::chrono::system_clock::time_point>& inputLostSince);

 private:
  web::StatusBoard& board_;
  std::string version_;
  std::string input_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  std::optional<web::LastEcho> lastEcho_;
  bool echoRunning_ = false;
  std::string lastChart_;
  std::string lastPrefix_;
  bool prefixSet_ = false;
};

}  // namespace orvake
