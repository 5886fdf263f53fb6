#include "web/StatusBoard.h"

#include <utility>

namespace orvake::web {

void StatusBoard::Publish(StationStatus status) {
  std::lock_guard lock(mutex_);
  status_ = std::move(status);
}

StationStatus StatusBoard::Status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

void StatusBoard::SetChartPrefix(std::string prefix) {
  std::lock_guard lock(mutex_);
  prefix_ = std::move(prefix);
}

std::string StatusBoard::ChartPrefix() const {
  std::lock_guard lock(mutex_);
  return prefix_;
}

bool StatusBoard::ChartDue() const {
  std::lock_guard lock(mutex_);
  return chartSerial_ == 0 || std::chrono::steady_clock::now() - chartTaken_ >= kChartInterval;
}

void StatusBoard::PublishChart(const QImage& chart, bool force) {
  if (!force && !ChartDue()) {
    return;
  }
  // The deep copy is made outside the lock: the server never waits for it.
  QImage copy = chart.convertToFormat(QImage::Format_RGB32).copy();
  std::lock_guard lock(mutex_);
  chart_ = std::move(copy);
  ++chartSerial_;
  chartTaken_ = std::chrono::steady_clock::now();
}

std::pair<QImage, std::uint64_t> StatusBoard::Chart() const {
  std::lock_guard lock(mutex_);
  return {chart_, chartSerial_};
}

}  // namespace orvake::web
