// orvake-network: coincidences between stations, live from an MQTT broker
// (watch) or offline from their echo logs (match).

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "network/CommandLine.h"
#include "network/Match.h"
#include "network/Watcher.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

void Report(const std::string& message) {
  std::fprintf(stderr, "orvake-network: %s\n", message.c_str());
  std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orvake::network;
  const std::vector<std::string> args(argv + 1, argv + argc);
  CommandLine cl;
  try {
    cl = ParseCommandLine(args);
  } catch (const UsageError& e) {
    Report(std::string(e.what()) + "\n" + UsageText());
    return kExitUsage;
  }
  if (cl.help) {
    std::printf("%s\n", UsageText().c_str());
    return 0;
  }
  if (cl.version) {
    std::printf("orvake-network %s\n", ORVAKE_VERSION);
    return 0;
  }
  try {
    if (cl.command == CommandLine::Command::kMatch) {
      std::vector<std::string> problems;
      const std::string csv = MatchLogs(cl.match, problems);
      for (const std::string& p : problems) {
        Report(p);
      }
      std::fwrite(csv.data(), 1, csv.size(), stdout);
      return std::fflush(stdout) == 0 ? 0 : kExitFailure;
    }
    return RunWatcher(cl.watch, Report);
  } catch (const std::exception& e) {
    Report(e.what());
    return kExitFailure;
  }
}
