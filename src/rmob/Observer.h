#pragma once

#include <filesystem>
#include <string>

namespace orvake::rmob {

inline constexpr const char* kObserverFile = "Observer.ini";

// The station's description from Observer.ini. Texts are as written in the
// file; a key that is not there gives an empty text.
struct Observer {
  std::string observer;  // one word: part of every report's file name
  std::string country;
  std::string city;
  double latitude = 0.0;   // decimal degrees, negative south, -90 … 90
  double longitude = 0.0;  // decimal degrees, negative west, -180 … 180
  std::string frequencies;
  std::string antenna;
  std::string azimuth;
  std::string elevation;
  std::string preamplifier;
  std::string receiver;
  std::string method;    // the counting set-up, in the observer's words
  std::string computer;  // added to the remarks of the month file
  std::string remarks;
  std::string email;  // written as given; may be empty
};

// Reads `file` (INI, keys without a section). Throws RmobError naming the
// file, and the key where one is at fault, when the file is missing or
// unreadable, when `observer`, `latitude` or `longitude` is missing, when the
// observer is not a single word that can name a file, or when a coordinate is
// not a number in its range.
Observer ReadObserver(const std::filesystem::path& file);

}  // namespace orvake::rmob
