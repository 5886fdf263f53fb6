/*
 * Keeps an in-memory index of the chart files in one folder and deletes the oldest by age or until
 * enough disk space is free. The index is a map sorted by a key made from each file name, so its
 * first entry is the oldest chart. It starts empty: Rescan fills it from disk and Add enters
 * single new charts, also marking them as this run's own. The byte total and the set of own keys
 * have to change together with the map.
 */
#include "care/ChartRetention.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "web/ChartFolder.h"

namespace orvake {

namespace {

constexpr std::size_t kDigits = 10;  // yymmddhhmm

// The yymmddhhmm of the local date `days` days before `local`, same time of
// day; empty when that date is outside 2000..2099.
std::string CutoffDigits(const ClockFields& local, int days) {
  using namespace std::chrono;
  const year_month_day date{year{local.year}, month{static_cast<unsigned>(local.month)},
                            day{static_cast<unsigned>(local.day)}};
  // Keys hold two-digit years, so comparing them as text follows time only within one century;
  // both the given date and the cutoff must lie in 2000 to 2099.
  if (!date.ok() || local.year < 2000 || local.year > 2099) {
    return {};
  }
  // Going through sys_days counts real calendar days: two days before 1 March 2024 at 12:07 gives
  // 28 February, "2402281207".
  const year_month_day cutoff{sys_days{date} - std::chrono::days{days}};
  const int y = static_cast<int>(cutoff.year());
  if (y < 2000 || y > 2099) {
    return {};
  }
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d%02u%02u%02d%02d", y % 100,
                static_cast<unsigned>(cutoff.month()), static_cast<unsigned>(cutoff.day()),
                local.hour, local.minute);
  return buf;
}

}  // namespace

ChartRetention::ChartRetention(std::filesystem::path stationDir, std::string_view prefix) {
  const web::ChartFolder folder(stationDir, prefix);
  folder_ = folder.Folder();
  stem_ = folder.Stem();
}

std::string ChartRetention::Key(std::string_view name) const {
  if (!web::ChartFolder(folder_, stem_).IsChartName(name)) {
    return {};
  }
  const std::string_view digits = name.substr(stem_.size(), kDigits);
  std::string_view rest = name.substr(stem_.size() + kDigits);
  rest.remove_suffix(4);  // ".png"
  // "-2" .. "-99" after the first chart of a minute, two digits wide.
  std::string suffix = rest.empty() ? "00" : std::string(rest.substr(1));
  // Without the padding, "-10" would sort before "-2" in the same minute. A name ending in
  // 2403051207-2.png gets the key "240305120702", right after "240305120700" for the minute's
  // first chart.
  if (suffix.size() == 1) {
    suffix = "0" + suffix;
  }
  return std::string(digits) + suffix;
}

void ChartRetention::Rescan() {
  charts_.clear();
  bytes_ = 0;
  const web::ChartFolder folder(folder_, stem_);
  std::size_t total = 0;
  for (const web::ChartEntry& e : folder.List(SIZE_MAX, &total)) {
    charts_[Key(e.name)] = {e.name, e.sizeBytes};
    bytes_ += e.sizeBytes;
  }
  // Own marks outlive a rescan only for charts still in the folder.
  std::erase_if(ownKeys_, [this](const std::string& key) { return !charts_.contains(key); });
}

void ChartRetention::Add(const std::string& savedName) {
  const std::size_t slash = savedName.rfind('/');
  const std::string name = slash == std::string::npos ? savedName : savedName.substr(slash + 1);
  const std::string key = Key(name);
  struct stat st {};
  // The link itself is examined, not its target, so a symbolic link under a chart's name is not
  // entered.
  if (key.empty() || ::fstatat(AT_FDCWD, (folder_ / name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(st.st_mode)) {
    return;
  }
  ownKeys_.insert(key);
  auto [it, added] = charts_.try_emplace(key, name, 0);
  // A new entry starts at size 0, while a known one gives back its old size first, so adding a
  // chart again does not count it twice: one grown from 100 to 150 bytes raises the total by 50.
  bytes_ -= it->second.second;
  it->second.second = static_cast<std::uint64_t>(st.st_size);
  bytes_ += it->second.second;
}

bool ChartRetention::Remove(const std::string& name) {
  // Checked again on disk: only a regular file under a chart's name goes.
  struct stat st {};
  const std::filesystem::path path = folder_ / name;
  if (::fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
    return false;
  }
  return ::unlink(path.c_str()) == 0;
}

ChartRetention::AgeRemoval ChartRetention::RemoveOlderThan(int keepDays,
                                                           const ClockFields& localNow) {
  const std::string cutoff = CutoffDigits(localNow, keepDays);
  AgeRemoval result;
  if (cutoff.empty()) {
    return result;
  }
  // Only the date digits are compared, and strictly, so a chart from the cutoff minute itself
  // stays.
  const auto due = [&](const auto& it) { return it->first.substr(0, kDigits) < cutoff; };
  std::size_t earlier = 0;
  std::size_t earlierDue = 0;
  for (auto it = charts_.begin(); it != charts_.end(); ++it) {
    if (!ownKeys_.contains(it->first)) {
      ++earlier;
      earlierDue += due(it) ? 1 : 0;
    }
  }
  // With three earlier charts all due, nothing goes, not even due charts of this run, and
  // `refused` is 3. If one of the three is not due, the other two are removed.
  if (earlierDue > 0 && earlierDue == earlier) {
    result.refused = earlierDue;
    return result;
  }
  std::size_t& removed = result.removed;
  // Keys ascend by time, so the first chart that is not due ends the loop.
  for (auto it = charts_.begin(); it != charts_.end() && due(it);) {
    if (Remove(it->second.first)) {
      ++removed;
    }
    // Gone or not, it is not counted any more; a chart that could not be
    // removed is found again by the next scan.
    bytes_ -= it->second.second;
    ownKeys_.erase(it->first);
    it = charts_.erase(it);
  }
  return result;
}

std::size_t ChartRetention::FreeUntil(std::uint64_t minFreeBytes, const SpaceReader& space) {
  std::size_t removed = 0;
  while (!charts_.empty()) {
    // Space is read again before every removal, so no more charts go than needed; an unavailable
    // reading ends the loop.
    const std::optional<DiskSpace> now = space();
    if (!now || now->freeBytes >= minFreeBytes) {
      break;
    }
    const auto oldest = charts_.begin();
    if (Remove(oldest->second.first)) {
      ++removed;
    }
    // The entry is dropped even when its file could not be removed, so every pass shortens the map
    // and the loop ends. Its size and key are used before the erase, which invalidates `oldest`.
    bytes_ -= oldest->second.second;
    ownKeys_.erase(oldest->first);
    charts_.erase(oldest);
  }
  return removed;
}

}  // namespace orvake
