#include "replay/EchoLog.h"

#include <charconv>
#include <string>

namespace orvake::replay {

namespace {

constexpr int kThreshold = 10;  // whole decibels, as the detector counts

std::string OneDecimal(double v) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 1);
  return ec == std::errc() ? std::string(buf, end) : std::string("nan");
}

}  // namespace

EchoLog::EchoLog(StreamingFile& file) : file_(file) {
  file_.Write("start,duration_s,peak_db,peak_hz\n");
}

void EchoLog::OnReading(const DetectorReading& reading, TimePoint instant) {
  if (reading.counted) {
    if (current_)
      WriteRow(*current_);
    current_ = Echo{instant, 1, reading.bandLevel, reading.maxIndex};
    return;
  }
  if (!current_)
    return;
  if (reading.d >= kThreshold) {
    ++current_->seconds;
    if (reading.bandLevel > current_->peakLevel) {
      current_->peakLevel = reading.bandLevel;
      current_->peakIndex = reading.maxIndex;
    }
  } else {
    WriteRow(*current_);
    current_.reset();
  }
}

void EchoLog::Finish() {
  if (current_)
    WriteRow(*current_);
  current_.reset();
}

void EchoLog::WriteRow(const Echo& echo) {
  const int hz = echo.peakIndex >= 0 ? kFirstPeakBin * 2 + 2 * echo.peakIndex : 0;
  file_.Write(FormatDateTime(LocalFields(echo.start)) + "," + std::to_string(echo.seconds) + "," +
              OneDecimal(echo.peakLevel) + "," + std::to_string(hz) + "\n");
}

}  // namespace orvake::replay
