/*
 * Keeps an in-memory index of the clips in a folder and deletes from its oldest end. Rescan fills
 * the index and both removal calls take clips from it alone, so before the first Rescan they find
 * nothing, and files written since the last one are not seen. Keys have a fixed width, so the
 * map's text order is time order and begin() is the oldest clip.
 */
#include "care/ClipRetention.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <system_error>

namespace orvake {

namespace {

namespace fs = std::filesystem;

bool Digits(std::string_view s) {
  for (const char c : s) {
    if (std::isdigit(static_cast<unsigned char>(c)) == 0) {
      return false;
    }
  }
  return !s.empty();
}

// "YYYY-MM-DD" of a real date.
bool IsDay(std::string_view day) {
  if (day.size() != 10 || day[4] != '-' || day[7] != '-' || !Digits(day.substr(0, 4)) ||
      !Digits(day.substr(5, 2)) || !Digits(day.substr(8, 2))) {
    return false;
  }
  using namespace std::chrono;
  const year_month_day date{
      year{std::stoi(std::string(day.substr(0, 4)))},
      month{static_cast<unsigned>(std::stoi(std::string(day.substr(5, 2))))},
      std::chrono::day{static_cast<unsigned>(std::stoi(std::string(day.substr(8, 2))))}};
  return date.ok();
}

// "YYYY-MM-DD/HHMMSS" of the UTC instant.
std::string KeyOf(std::chrono::system_clock::time_point t) {
  const std::time_t s =
      std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(t));
  std::tm f{};
  gmtime_r(&s, &f);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d/%02d%02d%02d", f.tm_year + 1900, f.tm_mon + 1,
                f.tm_mday, f.tm_hour, f.tm_min, f.tm_sec);
  return text;
}

}  // namespace

ClipRetention::ClipRetention(fs::path dir) : dir_(std::move(dir)) {}

std::string ClipRetention::Key(std::string_view day, std::string_view file) {
  if (!IsDay(day)) {
    return {};
  }
  std::string_view stem;
  if (file.ends_with(".wav") || file.ends_with(".png")) {
    stem = file.substr(0, file.size() - 4);
  } else {
    return {};
  }
  if (stem.size() < 6 || !Digits(stem.substr(0, 6))) {
    return {};
  }
  const int h = std::stoi(std::string(stem.substr(0, 2)));
  const int m = std::stoi(std::string(stem.substr(2, 2)));
  const int s = std::stoi(std::string(stem.substr(4, 2)));
  // Second 60 is let through for a leap second.
  if (h > 23 || m > 59 || s > 60) {
    return {};
  }
  // Padded to four digits so that text order is number order: "-2" becomes "0002" and sorts before
  // "0010". A clip without a number keeps "0000" and comes first in its second.
  std::string number = "0000";
  if (stem.size() > 6) {
    const std::string_view n = stem.substr(7);
    // With nothing after the dash, as in "120000-.wav", Digits fails on the empty text, so n[0] is
    // read only when it exists.
    if (stem[6] != '-' || n.size() > 4 || !Digits(n) || n[0] == '0') {
      return {};
    }
    number.replace(4 - n.size(), n.size(), n);
  }
  return std::string(day) + "/" + std::string(stem.substr(0, 6)) + "-" + number;
}

void ClipRetention::Rescan() {
  clips_.clear();
  bytes_ = 0;
  std::error_code ec;
  for (fs::directory_iterator days(dir_, ec), end; !ec && days != end; days.increment(ec)) {
    const std::string day = days->path().filename().string();
    if (!IsDay(day) || !days->is_directory(ec) || days->is_symlink(ec)) {
      continue;
    }
    std::error_code ec2;
    for (fs::directory_iterator files(days->path(), ec2), fend; !ec2 && files != fend;
         files.increment(ec2)) {
      const std::string key = Key(day, files->path().filename().string());
      struct stat st {};
      // lstat does not follow links, so a symlink named like a clip is no regular file and is
      // skipped.
      if (key.empty() || ::lstat(files->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        continue;
      }
      // The .wav and .png of one clip give the same key, so they share an entry and are counted
      // and removed together.
      Entry& entry = clips_[key];
      entry.files.push_back(files->path());
      entry.bytes += static_cast<std::uint64_t>(st.st_size);
      bytes_ += static_cast<std::uint64_t>(st.st_size);
    }
  }
}

// The entry leaves the index whatever unlink returns, which is what lets the removal loops below
// come to an end.
void ClipRetention::Remove(std::map<std::string, Entry>::iterator clip) {
  fs::path day;
  for (const fs::path& file : clip->second.files) {
    ::unlink(file.c_str());
    day = file.parent_path();
  }
  bytes_ -= clip->second.bytes;
  clips_.erase(clip);
  // Goes only when empty.
  ::rmdir(day.c_str());
}

std::size_t ClipRetention::RemoveOlderThan(int keepDays,
                                           std::chrono::system_clock::time_point utcNow) {
  const std::string cutoff = KeyOf(utcNow - std::chrono::days{keepDays});
  std::size_t removed = 0;
  // The first 17 characters are the date and time, so the number plays no part. A clip exactly at
  // the cutoff stays.
  while (!clips_.empty() && clips_.begin()->first.substr(0, 17) < cutoff) {
    Remove(clips_.begin());
    ++removed;
  }
  return removed;
}

std::size_t ClipRetention::FreeUntil(std::uint64_t minFreeBytes, const SpaceReader& space) {
  std::size_t removed = 0;
  while (!clips_.empty()) {
    // Room is read again before each removal, so no more clips go than needed; a failed reading
    // ends the removal.
    const std::optional<DiskSpace> now = space();
    if (!now || now->freeBytes >= minFreeBytes) {
      break;
    }
    Remove(clips_.begin());
    ++removed;
  }
  return removed;
}

}  // namespace orvake
