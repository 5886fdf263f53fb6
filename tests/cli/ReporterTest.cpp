#include "cli/Reporter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QtGlobal>
#include <cstdio>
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

}  // namespace
}  // namespace orvake::cli
