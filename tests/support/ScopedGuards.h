#pragma once

// Guards for process-wide state that a test changes for a while: each one
// sets the state in its constructor and puts back what was there in its
// destructor, so the state is restored also when an ASSERT ends the test
// early or an exception leaves it. A guard that cannot set the state throws
// std::system_error, which GoogleTest reports as a failure of the test.
//
// The state is the process's: guards are for the test's own thread, not for
// tests that run side by side in one process.

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace orvake::test {

[[noreturn]] inline void ThrowLastError(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// One environment variable set to a value, or unset (nullptr), for the
// guard's life; afterwards it holds its old value again, or is unset again.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = ::getenv(name)) {
      old_ = old;
    }
    const int rc = value != nullptr ? ::setenv(name, value, 1) : ::unsetenv(name);
    if (rc != 0) {
      ThrowLastError(std::string("setenv ") + name);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// The process's time zone (TZ, a POSIX rule such as "CET-1CEST,M3.5.0,M10.5.0/3"
// or a zone name such as "Europe/Berlin"), read by the C library at once.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) : env_(std::in_place, "TZ", tz) { ::tzset(); }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;
  ~ScopedTimeZone() {
    env_.reset();  // the old TZ first, then the C library rereads it
    ::tzset();
  }

 private:
  std::optional<ScopedEnv> env_;
};

// The soft limit of one resource (RLIMIT_FSIZE in bytes, RLIMIT_NOFILE in
// descriptors, ...); the hard limit stays as it is. A soft limit above the
// hard one is refused by the kernel and throws.
class ScopedRlimit {
 public:
  ScopedRlimit(int resource, rlim_t softLimit) : resource_(resource) {
    if (::getrlimit(resource_, &old_) != 0) {
      ThrowLastError("getrlimit");
    }
    rlimit limit = old_;
    limit.rlim_cur = softLimit;
    if (::setrlimit(resource_, &limit) != 0) {
      ThrowLastError("setrlimit");
    }
  }
  ScopedRlimit(const ScopedRlimit&) = delete;
  ScopedRlimit& operator=(const ScopedRlimit&) = delete;
  ~ScopedRlimit() { ::setrlimit(resource_, &old_); }

  // The limits in force when the guard was made.
  const rlimit& Previous() const { return old_; }

 private:
  int resource_;
  rlimit old_{};
};

// What the process does on one signal (a handler, SIG_IGN or SIG_DFL).
class ScopedSignal {
 public:
  ScopedSignal(int signal, void (*handler)(int)) : signal_(signal) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    if (::sigaction(signal_, &action, &old_) != 0) {
      ThrowLastError("sigaction");
    }
  }
  ScopedSignal(const ScopedSignal&) = delete;
  ScopedSignal& operator=(const ScopedSignal&) = delete;
  ~ScopedSignal() { ::sigaction(signal_, &old_, nullptr); }

 private:
  int signal_;
  struct sigaction old_ {};
};

// Every file the process (and a child it starts) writes is cut at `bytes`, as
// on a full disk: the write that reaches the limit is cut short and the next
// one fails with EFBIG instead of killing the process with SIGXFSZ.
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(rlim_t bytes)
      : ignore_(SIGXFSZ, SIG_IGN), limit_(RLIMIT_FSIZE, bytes) {}

 private:
  ScopedSignal ignore_;  // made first, undone last: no write between meets the signal
  ScopedRlimit limit_;
};

// The process's file mode creation mask.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

// The process's working folder.
class ScopedCurrentPath {
 public:
  explicit ScopedCurrentPath(const std::filesystem::path& folder)
      : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ScopedCurrentPath(const ScopedCurrentPath&) = delete;
  ScopedCurrentPath& operator=(const ScopedCurrentPath&) = delete;
  ~ScopedCurrentPath() {
    std::error_code ignored;
    std::filesystem::current_path(old_, ignored);
  }

 private:
  std::filesystem::path old_;
};

// A new empty folder under the system's temporary folder, removed with all
// it holds when the guard goes. `stem` starts its name ("orvake-logs" gives
// /tmp/orvake-logs-Ab12Cd).
class ScopedTempFolder {
 public:
  explicit ScopedTempFolder(const std::string& stem) {
    std::string pattern = (std::filesystem::temp_directory_path() / (stem + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      ThrowLastError("mkdtemp " + pattern);
    }
    path_ = pattern;
  }
  ScopedTempFolder(const ScopedTempFolder&) = delete;
  ScopedTempFolder& operator=(const ScopedTempFolder&) = delete;
  ~ScopedTempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace orvake::test
