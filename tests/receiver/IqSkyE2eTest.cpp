// A simulated sky as the I/Q of a dongle tuned off and drifting, piped
// through orvake-replay as the live station would read it from standard
// input: the shift follows the echoes into the band on sample time, and the
// meteors are counted as well as in the same sky without error.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::vector<std::string>> Rows(const fs::path& csv) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(Read(csv));
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::stringstream f(line);
    std::string field;
    while (std::getline(f, field, ',')) {
      fields.push_back(field);
    }
    rows.push_back(fields);
  }
  return rows;
}

// Seconds from 2026-12-14 00:00:00 of "2026-12-14 HH:MM:SS[.mmm]".
double Seconds(const std::string& utc) {
  return std::stoi(utc.substr(11, 2)) * 3600 + std::stoi(utc.substr(14, 2)) * 60 +
         std::stod(utc.substr(17));
}

struct SkyRun {
  std::string stderrText;
  double recall = 0;  // of meteors >= 13 dB that start after `fromS`
  int meteors = 0;
};

SkyRun Sky(const fs::path& dir, const std::string& simulate, const std::string& replay,
           double fromS) {
  fs::create_directories(dir);
  std::ofstream(dir / "Create.txt") << "15\r\n1000\r\n800\r\n";
  std::ofstream(dir / "Header.txt") << "SIM\r\nSimulated\r\nIQ\r\n-\r\n-\r\n-\r\n";
  const std::string d = dir.string();
  const std::string command =
      std::string(ORVAKE_SIMULATE_EXE) +
      " --hours 0.5 --shower 300 --start '2026-12-14 00:00:00' --iq cu8:48000 " + simulate +
      " /dev/stdout '" + d + "/truth.csv' | " + ORVAKE_REPLAY_EXE + " --dir '" + d +
      "' --start '2026-12-14 00:00:00' --input-format cu8:48000 " + replay + " --echo-log '" + d +
      "/echoes.csv' - > /dev/null 2> '" + d + "/stderr'";
  EXPECT_EQ(std::system(("bash -o pipefail -c \"" + command + "\"").c_str()), 0) << command;
  SkyRun run;
  run.stderrText = Read(dir / "stderr");
  std::vector<double> echoes;
  for (const auto& row : Rows(dir / "echoes.csv")) {
    echoes.push_back(Seconds(row.at(4)));
  }
  int found = 0;
  for (const auto& row : Rows(dir / "truth.csv")) {
    const bool meteor = row.at(2) == "underdense" || row.at(2) == "overdense";
    if (!meteor || std::stod(row.at(4)) < 13.0 || Seconds(row.at(0)) < fromS) {
      continue;
    }
    ++run.meteors;
    const double a = Seconds(row.at(0)) - 2;
    const double b = Seconds(row.at(1)) + 2;
    for (double e : echoes) {
      if (e >= a && e <= b) {
        ++found;
        break;
      }
    }
  }
  run.recall = run.meteors > 0 ? static_cast<double>(found) / run.meteors : 0.0;
  return run;
}

TEST(IqSky, ADriftingDongleIsFollowedAndItsMeteorsCountedAsWithoutError) {
  const fs::path dir = fs::temp_directory_path() / ("orvake-iq-sky-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  // Off by +60 Hz and drifting 60 Hz an hour: the transmitter starts at 1060
  // Hz, outside the band, and is followed to its centre within 20 minutes.
  const SkyRun drifting = Sky(dir / "drifting", "--tuning-error 60 --drift 60", "", 20 * 60);
  // The same sky without error, fixed where the transmitter sits at 900 Hz.
  const SkyRun clean = Sky(dir / "clean", "", "--iq-shift 100", 20 * 60);
  fs::remove_all(dir);
  EXPECT_NE(drifting.stderrText.find("orvake-replay: I/Q shift now 20 Hz: the echoes sit at "),
            std::string::npos)
      << drifting.stderrText;
  EXPECT_NE(drifting.stderrText.find("I/Q shift now 140 Hz"), std::string::npos)
      << drifting.stderrText;
  EXPECT_EQ(clean.stderrText.find("I/Q shift now"), std::string::npos) << clean.stderrText;
  ASSERT_GE(clean.meteors, 5);
  EXPECT_EQ(drifting.meteors, clean.meteors);  // the same sky
  EXPECT_GE(clean.recall, 0.6);
  EXPECT_GE(drifting.recall, clean.recall - 0.1) << drifting.stderrText;
}

}  // namespace
