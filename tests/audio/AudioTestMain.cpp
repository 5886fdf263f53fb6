// Runs the sound input tests against a private PulseAudio server: the one
// the CTest fixture started, or, when the binary is run by hand, one of its
// own that it stops again at the end.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace {

std::string Quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    q += (c == '\'') ? std::string("'\\''") : std::string(1, c);
  }
  return q + "'";
}

int RunScript(const char* verb, const std::string& dir) {
  const std::string command =
      Quoted(ORVAKE_PULSE_SCRIPT) + " " + verb + " " + Quoted(dir) + " >/dev/null";
  return std::system(command.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  std::string dir = ORVAKE_TEST_PULSE_DIR;
  bool ownServer = false;
  if (!GTEST_FLAG_GET(list_tests)) {
    if (!std::filesystem::exists(dir + "/pulse/native")) {
      char pattern[] = "/tmp/orvake-audio-own.XXXXXX";
      if (mkdtemp(pattern) == nullptr || RunScript("start", pattern) != 0) {
        std::fprintf(stderr, "audio_tests: cannot start a PulseAudio server\n");
        return 1;
      }
      dir = pattern;
      ownServer = true;
    }
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    setenv("PULSE_SERVER", ("unix:" + dir + "/pulse/native").c_str(), 1);
  }
  int rc = 0;
  {
    QCoreApplication app(argc, argv);
    rc = RUN_ALL_TESTS();
  }
  if (ownServer) {
    RunScript("stop", dir);
    std::filesystem::remove(dir);  // made here, so stop left it (empty) in place
  }
  return rc;
}
