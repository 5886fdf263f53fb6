/*
 * Supplies the inputs of the report tests: a complete station description altered key by key, the
 * CSV header line, and the file helpers of the replay tests under this namespace.
 */
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "TestRecording.h"

namespace orvake::report::test {

using replay::test::ReadFile;
using replay::test::TempDir;
using replay::test::WriteFile;

// An Observer.ini with every key; `changes` replace values, and a change to
// an empty value leaves the key out.
inline void WriteObserver(const std::filesystem::path& dir,
                          const std::map<std::string, std::string>& changes = {}) {
  std::map<std::string, std::string> keys = {
      {"observer", "TESTER"},        {"country", "Chile"},         {"city", "Santiago"},
      {"latitude", "-33.8688"},      {"longitude", "-70.6693"},    {"frequencies", "143.050 MHz"},
      {"antenna", "3-element Yagi"}, {"azimuth", "180"},           {"elevation", "20"},
      {"preamplifier", "none"},      {"receiver", "SSB receiver"}, {"computer", "Debian 12 PC"},
      {"remarks", "test station"},
  };
  // Also adds keys the defaults lack, such as 'method' or 'email'.
  for (const auto& [key, value] : changes)
    keys[key] = value;
  std::string text;
  for (const auto& [key, value] : keys) {
    if (!value.empty())
      text += key + "=" + value + "\n";
  }
  WriteFile(dir / "Observer.ini", text);
}

// A compile-time constant, so strings built from it during static initialization are well defined.
inline constexpr const char* kHeader = "hour_start_local,hour_start_utc,echoes,seconds_recorded\n";

}  // namespace orvake::report::test
