/*
 * Holds the station's latest status, live chart, echo tallies and saved chart names in memory
 * behind one mutex, and hands out copies of them. Writers replace or add to this state; readers
 * take the same lock, so they see whole updates. What depends on the time of asking, such as
 * uptime and staleness, is worked out when the status is read. Changes to hours or echoes raise
 * tallySerial_ and stored charts raise chartSerial_, so a reader can compare numbers to learn
 * whether anything is new. Old hours and echoes are dropped as newer ones arrive, which bounds the
 * memory used.
 */
#include "web/StatusBoard.h"

#include <algorithm>
#include <utility>

namespace orvake::web {

namespace {

// "2026-12-16" from the yymmdd that follows `stem` in a chart name.
std::string DayOfName(const std::string& name, std::size_t stemSize) {
  const std::string d = name.substr(stemSize, 6);
  return "20" + d.substr(0, 2) + "-" + d.substr(2, 2) + "-" + d.substr(4, 2);
}

// The yymmdd of "2026-12-16"; empty when `day` is not of that form.
std::string NameDigitsOfDay(const std::string& day) {
  // Length, dashes and the leading "20" are checked first, so the substr calls below stay in
  // range. "2026-12-16" gives "261216"; "1999-12-31" gives an empty string. Month and day ranges
  // are not checked.
  if (day.size() != 10 || day[4] != '-' || day[7] != '-' || day[0] != '2' || day[1] != '0') {
    return {};
  }
  std::string digits = day.substr(2, 2) + day.substr(5, 2) + day.substr(8, 2);
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })
             ? digits
             : std::string();
}

}  // namespace

// Members are initialised in the order they are declared, so started_ must stay declared before
// published_, which copies it.
StatusBoard::StatusBoard(std::chrono::milliseconds staleAfter)
    : started_(std::chrono::steady_clock::now()), staleAfter_(staleAfter), published_(started_) {}

void StatusBoard::Publish(StationStatus status) {
  std::lock_guard lock(mutex_);
  status_ = std::move(status);
  published_ = std::chrono::steady_clock::now();
}

StationStatus StatusBoard::Status() const {
  std::lock_guard lock(mutex_);
  StationStatus s = status_;
  // The count kept by Confirm replaces whatever the publisher put in this field.
  s.echoesConfirmed = static_cast<std::int64_t>(confirmedCount_);
  const auto now = std::chrono::steady_clock::now();
  s.uptime = std::chrono::duration_cast<std::chrono::seconds>(now - started_);
  s.lastBlockAge = std::chrono::duration_cast<std::chrono::seconds>(now - published_);
  // A lost input is a state of its own and is not reported as stale. With the limit at 10 s, a
  // recording station last heard 10.5 s ago is stale, while lastBlockAge reads 10 because the cast
  // cuts the fraction.
  s.stale = s.recording && !s.inputLostSince && now - published_ > staleAfter_;
  if (s.stale) {
    // Only the copy changes; status_ keeps what was published.
    s.recording = false;
  }
  return s;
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
  // Serial 0 means no chart is stored yet, so the first one is due at once.
  return chartSerial_ == 0 || std::chrono::steady_clock::now() - chartTaken_ >= kChartInterval;
}

void StatusBoard::PublishChart(const QImage& chart, bool force) {
  // ChartDue locks mutex_ itself, so it has to be called before the lock below: a std::mutex
  // cannot be taken twice by one thread.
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

void StatusBoard::AddHours(const std::map<TimePoint, HourTotals>& hours) {
  std::lock_guard lock(mutex_);
  // Totals are added to what is there, not put in its place: passing the same hours twice doubles
  // them.
  for (const auto& [hour, totals] : hours) {
    HourTotals& h = hours_[hour];
    h.echoes += totals.echoes;
    h.halfSeconds += totals.halfSeconds;
  }
  if (!hours_.empty()) {
    Prune(hours_.rbegin()->first);
  }
  ++tallySerial_;
}

void StatusBoard::AddHalfSecond(TimePoint hour) {
  std::lock_guard lock(mutex_);
  ++hours_[hour].halfSeconds;
  Prune(hour);
  ++tallySerial_;
}

void StatusBoard::CountEcho(TimePoint hour) {
  std::lock_guard lock(mutex_);
  ++hours_[hour].echoes;
  Prune(hour);
  ++tallySerial_;
}

void StatusBoard::AddEcho(const EchoEntry& echo) {
  std::lock_guard lock(mutex_);
  echoes_.push_back(echo);
  Prune(echo.startUtc);
  ++tallySerial_;
}

void StatusBoard::Confirm(TimePoint startUtc, const std::vector<std::string>& stations) {
  std::lock_guard lock(mutex_);
  for (EchoEntry& e : echoes_) {
    // The search goes on after a match, so every listed echo with this start is marked. Stations
    // already in heardBy are not added again.
    if (e.startUtc == startUtc) {
      for (const std::string& station : stations) {
        if (std::find(e.heardBy.begin(), e.heardBy.end(), station) == e.heardBy.end()) {
          e.heardBy.push_back(station);
        }
      }
      std::sort(e.heardBy.begin(), e.heardBy.end());
    }
  }
  // insert tells whether this start is new to the set. The count is kept apart from the set's size
  // because the set is trimmed below, earliest starts first.
  if (confirmed_.insert(startUtc).second) {
    ++confirmedCount_;
  }
  // The set only has to know the echoes a repeat could still name.
  while (confirmed_.size() > kMaxEchoesKept) {
    confirmed_.erase(confirmed_.begin());
  }
  ++tallySerial_;
}

void StatusBoard::Classify(TimePoint startUtc, const std::string& kind, double confidence) {
  std::lock_guard lock(mutex_);
  // The echo decided is among the newest: look from the end.
  for (auto it = echoes_.rbegin(); it != echoes_.rend(); ++it) {
    if (it->startUtc == startUtc) {
      it->kind = kind;
      it->confidence = confidence;
      ++tallySerial_;
      return;
    }
  }
}

// The caller must hold mutex_. An hour goes once it is more than 64 days before `newest`; an echo
// goes once it started more than two hours before it, or when over 5000 are held. Just the front
// of echoes_ is tested, so an old echo behind a newer one waits its turn.
void StatusBoard::Prune(TimePoint newest) {
  while (!hours_.empty() && hours_.begin()->first + kHoursKept < newest) {
    hours_.erase(hours_.begin());
  }
  while (echoes_.size() > kMaxEchoesKept ||
         (!echoes_.empty() &&
          echoes_.front().startUtc + kEchoesKept + std::chrono::hours(1) < newest)) {
    echoes_.pop_front();
  }
}

std::map<StatusBoard::TimePoint, HourTotals> StatusBoard::Hours(TimePoint from,
                                                                TimePoint to) const {
  std::lock_guard lock(mutex_);
  // Both bounds use lower_bound, so an hour equal to `to` is left out. `from` must not be later
  // than `to`, or the two iterators form no range.
  return {hours_.lower_bound(from), hours_.lower_bound(to)};
}

std::vector<EchoEntry> StatusBoard::RecentEchoes(TimePoint now, std::chrono::seconds window) const {
  std::lock_guard lock(mutex_);
  std::vector<EchoEntry> recent;
  for (auto it = echoes_.rbegin(); it != echoes_.rend(); ++it) {
    if (it->startUtc > now - window && it->startUtc <= now) {
      recent.push_back(*it);
    }
  }
  // echoes_ is in order of arrival, which need not be the order of starts. Among equal starts the
  // later arrival stays first.
  std::stable_sort(recent.begin(), recent.end(),
                   [](const EchoEntry& a, const EchoEntry& b) { return a.startUtc > b.startUtc; });
  return recent;
}

std::uint64_t StatusBoard::TallySerial() const {
  std::lock_guard lock(mutex_);
  return tallySerial_;
}

void StatusBoard::SetCharts(std::string stem, const std::vector<std::string>& names) {
  // The set is sorted before the lock is taken, so a long list does not hold up readers. Repeated
  // names merge into one.
  std::set<std::string, std::greater<>> charts(names.begin(), names.end());
  std::lock_guard lock(mutex_);
  stem_ = std::move(stem);
  charts_ = std::move(charts);
}

void StatusBoard::AddChart(const std::string& name) {
  std::lock_guard lock(mutex_);
  charts_.insert(name);
}

std::vector<std::string> StatusBoard::NewestCharts(std::size_t limit, std::size_t* total) const {
  std::lock_guard lock(mutex_);
  if (total != nullptr) {
    *total = charts_.size();
  }
  std::vector<std::string> names;
  for (auto it = charts_.begin(); it != charts_.end() && names.size() < limit; ++it) {
    names.push_back(*it);
  }
  return names;
}

ChartDay StatusBoard::ChartsOfDay(const std::string& day, std::size_t daysBefore) const {
  std::lock_guard lock(mutex_);
  ChartDay result;
  result.total = charts_.size();
  if (charts_.empty()) {
    result.day = day;
    return result;
  }
  std::string key;
  if (day.empty()) {
    // Names must begin with stem_ and six digits: substr throws if a name is shorter than the
    // stem.
    key = charts_.begin()->substr(0, stem_.size() + 6);
    result.day = DayOfName(*charts_.begin(), stem_.size());
  } else {
    const std::string digits = NameDigitsOfDay(day);
    result.day = day;
    // A malformed day comes back as it was given, with the total but no names.
    if (digits.empty()) {
      return result;
    }
    key = stem_ + digits;
  }
  // Names are stem + yymmdd...: in newest-first order, a day's names follow
  // one another, and the next name after them is of an earlier day.
  auto it = charts_.lower_bound(key + "\x7f");
  for (; it != charts_.end() && it->compare(0, key.size(), key) == 0; ++it) {
    result.names.push_back(*it);
  }
  // Each round takes the day of the name at hand, then jumps over that day's other names. With
  // charts on 261216, 261215 and 261213, asking for the first day and two before it gives
  // 2026-12-15 and 2026-12-13.
  while (it != charts_.end() && result.before.size() < daysBefore) {
    const std::string earlier = it->substr(0, stem_.size() + 6);
    result.before.push_back(DayOfName(*it, stem_.size()));
    it = charts_.lower_bound(earlier);
    // lower_bound(earlier) is the first name <= earlier: every name of that
    // day sorts above its bare prefix, so this is the day before it.
  }
  return result;
}

}  // namespace orvake::web
