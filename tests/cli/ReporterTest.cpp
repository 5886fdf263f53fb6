#include "cli/Reporter.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace orvake::cli {
namespace {

// Standard error into a file for the life of the guard.
class CapturedStandardError {
 public:
  CapturedStandardError() {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    std::FILE* file = std::tmpfile();
    file_ = file;
    ::dup2(::fileno(file), STDERR_FILENO);
  }
  ~CapturedStandardError() { Restore(); }

  std::string Text() {
    Restore();
    std::rewind(file_);
    std::string text;
    char buffer[512];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) {
      text.append(buffer, n);
    }
    return text;
  }

 private:
  void Restore() {
    if (saved_ >= 0) {
      std::fflush(stderr);
      ::dup2(saved_, STDERR_FILENO);
      ::close(saved_);
      saved_ = -1;
    }
  }
  int saved_ = -1;
  std::FILE* file_ = nullptr;
};

// Every line carries the prefix, Qt's critical messages too; Qt's start-up
// remarks (the missing runtime folder) are dropped; a fault says it is one.
TEST(CliReporter, PrefixesEveryLineAndDropsQtRemarks) {
  CapturedStandardError captured;
  {
    const Reporter reporter("prog");
    EXPECT_EQ(Reporter::Current(), &reporter);
    reporter.Line("first");
    reporter.Line("two\nlines");
    qWarning("QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-root'");
    qInfo("an information");
    qCritical("a critical message");
    reporter.Usage("unknown option \"--x\"", "usage: prog [OPTION]...");
    reporter.Fault("std::bad_alloc");
  }
  EXPECT_EQ(Reporter::Current(), nullptr);
  EXPECT_EQ(captured.Text(),
            "prog: first\n"
            "prog: two\n"
            "prog: lines\n"
            "prog: a critical message\n"
            "prog: unknown option \"--x\"; usage: prog [OPTION]...\n"
            "prog: internal error (please report it): std::bad_alloc\n");
}

// A headless start as a service makes it, without XDG_RUNTIME_DIR: every line
// the station writes carries its prefix; Qt's remark about the runtime folder
// is not among them.
TEST(CliReporter, HeadlessStationWritesOnlyPrefixedLines) {
  char pattern[] = "/tmp/orvake-cli-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::filesystem::path folder = pattern;
  std::ofstream(folder / "Create.txt") << "15\r\n1100\r\n700\r\n";
  std::ofstream(folder / "Header.txt") << "ID_\r\nStation ID\r\nline 3\r\nline 4\r\nline 5\r\nline 6\r\n";
  const std::filesystem::path err = folder / "stderr.txt";
  // At the end of standard input the station shuts down at once.
  const std::string command = "env -u XDG_RUNTIME_DIR -u QT_QPA_PLATFORM '" ORVAKE_STATION_EXE
                              "' --headless --input stdin --dir '" + folder.string() +
                              "' </dev/null >/dev/null 2>'" + err.string() + "'";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::ifstream in(err);
  std::string line;
  int lines = 0;
  while (std::getline(in, line)) {
    ++lines;
    EXPECT_TRUE(line.starts_with("orvake: ")) << line;
  }
  EXPECT_GE(lines, 1);  // the input's end is told
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace orvake::cli
