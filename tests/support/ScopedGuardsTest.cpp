// The scoped guards put the process's state back when the scope is left by
// an exception, as when a test fails half-way, and when the state was unset
// or different before.

#include "support/ScopedGuards.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace orvake::test {
namespace {

namespace fs = std::filesystem;

// Runs `body` and swallows the exception it ends with, as a failing test
// leaves its scope.
template <typename Body>
void LeaveByException(Body body) {
  try {
    body();
    throw std::runtime_error("left");
  } catch (const std::runtime_error&) {
  }
}

std::string Env(const char* name) {
  // An unset variable reads as the marker, so it stays distinct from one set to an empty string.
  const char* v = std::getenv(name);
  return v != nullptr ? v : "<unset>";
}

TEST(ScopedGuards, EnvironmentIsSetAndRestoredOrUnsetAgain) {
  const char* kName = "ORVAKE_GUARD_TEST";
  ASSERT_EQ(Env(kName), "<unset>");
  struct Case {
    const char* before;  // nullptr: unset
    const char* during;
  };
  // The last case must come back as set but empty: a guard that treated an empty old value as
  // unset would leave "<unset>" here.
  const Case cases[] = {{nullptr, "x"}, {"old", "new"}, {"old", nullptr}, {"", "x"}};
  for (const Case& c : cases) {
    // A null `before` relies on the variable being absent, which the first assertion and the
    // unsetenv ending each round ensure.
    if (c.before != nullptr) {
      ::setenv(kName, c.before, 1);
    }
    const std::string expected = Env(kName);
    LeaveByException([&] {
      ScopedEnv env(kName, c.during);
      EXPECT_EQ(Env(kName), c.during != nullptr ? c.during : "<unset>");
    });
    EXPECT_EQ(Env(kName), expected);
    ::unsetenv(kName);
  }
}

// Local hour of one instant, as the C library sees the zone now.
int LocalHour(std::time_t t) {
  std::tm tm{};
  ::localtime_r(&t, &tm);
  return tm.tm_hour;
}

TEST(ScopedGuards, TimeZoneIsReadAtOnceAndRestored) {
  const std::time_t noonUtc = 12 * 3600;
  // The outer guard pins a known zone, so the hours below do not depend on the machine's own.
  ScopedTimeZone outer("UTC0");
  ASSERT_EQ(LocalHour(noonUtc), 12);
  LeaveByException([&] {
    // POSIX zone offsets count westward, so "XYZ-3" is three hours east of UTC and 12:00 becomes
    // 15:00.
    ScopedTimeZone tz("XYZ-3");
    EXPECT_EQ(LocalHour(noonUtc), 15);
    EXPECT_EQ(Env("TZ"), "XYZ-3");
  });
  // localtime_r need not reread TZ, so the hour is checked as well as the variable: the library's
  // zone must also be put back.
  EXPECT_EQ(LocalHour(noonUtc), 12);
  EXPECT_EQ(Env("TZ"), "UTC0");
}

TEST(ScopedGuards, FileSizeLimitAndSignalAreRestored) {
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  struct sigaction actionBefore {};
  ASSERT_EQ(::sigaction(SIGXFSZ, nullptr, &actionBefore), 0);
  LeaveByException([&] {
    ScopedFileSizeLimit limit(1024);
    rlimit now{};
    ::getrlimit(RLIMIT_FSIZE, &now);
    EXPECT_EQ(now.rlim_cur, rlim_t{1024});
    // The hard limit has to stay, since an unprivileged process that lowers it cannot raise it
    // again.
    EXPECT_EQ(now.rlim_max, before.rlim_max);
    struct sigaction action {};
    ::sigaction(SIGXFSZ, nullptr, &action);
    // SIGXFSZ kills the process by default; when it is ignored, a write past the limit fails with
    // EFBIG instead.
    EXPECT_EQ(action.sa_handler, SIG_IGN);
  });
  rlimit after{};
  ::getrlimit(RLIMIT_FSIZE, &after);
  EXPECT_EQ(after.rlim_cur, before.rlim_cur);
  struct sigaction actionAfter {};
  ::sigaction(SIGXFSZ, nullptr, &actionAfter);
  EXPECT_EQ(actionAfter.sa_handler, actionBefore.sa_handler);
}

TEST(ScopedGuards, LimitAboveTheHardLimitThrowsAndChangesNothing) {
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  // No value lies above RLIM_INFINITY, so the test needs a finite hard limit to exceed by one.
  if (before.rlim_max == RLIM_INFINITY) {
    GTEST_SKIP() << "no hard limit on descriptors here";
  }
  EXPECT_THROW(ScopedRlimit(RLIMIT_NOFILE, before.rlim_max + 1), std::system_error);
  rlimit after{};
  ::getrlimit(RLIMIT_NOFILE, &after);
  EXPECT_EQ(after.rlim_cur, before.rlim_cur);
}

TEST(ScopedGuards, UmaskWorkingFolderAndTempFolderAreRestored) {
  const fs::path cwd = fs::current_path();
  // Sets a known mask and keeps the process's own for the end.
  const mode_t mask = ::umask(022);
  fs::path made;
  LeaveByException([&] {
    ScopedTempFolder folder("orvake-guards");
    made = folder.Path();
    // A failed ASSERT here returns from the lambda only; the checks after it still run.
    ASSERT_TRUE(fs::is_directory(made));
    ASSERT_TRUE(fs::is_empty(made));
    // Content in the folder makes its removal need to be recursive.
    fs::create_directory(made / "inside");
    // Declared after the folder, so destroyed before it: the process has moved out by the time the
    // folder is removed.
    ScopedCurrentPath here(made);
    ScopedUmask strict(077);
    EXPECT_EQ(fs::current_path(), fs::canonical(made));
  });
  EXPECT_EQ(fs::current_path(), cwd);
  // umask returns the mask it replaces, so this one call checks the restored 022 and puts the
  // original back.
  EXPECT_EQ(::umask(mask), 022u);
  EXPECT_FALSE(fs::exists(made));
}

}  // namespace
}  // namespace orvake::test
