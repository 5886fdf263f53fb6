#include "logs/HourTally.h"

namespace orvake {

namespace {

constexpr auto kLongestGap = std::chrono::hours(48);

}  // namespace

std::string HourRow(const HourCount& hour, const std::optional<HourQualityRow>& quality) {
  return FormatDateTime(LocalFields(hour.start)) + "," + FormatDateTime(UtcFields(hour.start)) +
         "," + std::to_string(hour.echoes) + "," + FormatHalfSeconds(hour.halfSeconds) + "," +
         (quality ? HourQualityColumns(*quality) : std::string(",,,,partial")) + "\n";
}

void HourTally::Begin(TimePoint instant) {
  current_ = HourCount{UtcHourStart(instant), 0, 0};
}

std::vector<HourCount> HourTally::Advance(TimePoint instant) {
  std::vector<HourCount> ended;
  if (!current_) {
    return ended;
  }
  const TimePoint hour = UtcHourStart(instant);
  // A clock set forward by days (a box that booted without a time source)
  // gets no rows for the hours it skipped, only the one it left.
  if (hour - current_->start > kLongestGap) {
    ended.push_back(*current_);
    current_ = HourCount{hour, 0, 0};
    return ended;
  }
  while (current_->start < hour) {
    ended.push_back(*current_);
    current_ = HourCount{current_->start + std::chrono::hours(1), 0, 0};
  }
  return ended;
}

std::optional<HourCount> HourTally::Finish() {
  std::optional<HourCount> last = current_;
  current_.reset();
  return last;
}

}  // namespace orvake
