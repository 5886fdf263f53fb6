// Capture of raw samples from a pipe: the standard output of a command that
// ORVAKE starts (an SDR demodulator such as rtl_fm), or ORVAKE's own
// standard input. The samples are paced by the data itself; everything goes
// through the one converter to the recording format.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <exception>
#include <thread>
#include <utility>
#include <vector>

#include "audio/CaptureBackend.h"
#include "audio/InputKind.h"
#include "audio/WaveConverter.h"
#include "receiver/IqReceiver.h"

extern char** environ;

namespace orvake {

namespace {

using std::chrono::milliseconds;

// A command that is told to end gets this long before it is killed.
constexpr milliseconds kTermGrace{2000};
// A pipe that delivered less than a full read is read again after this long
// at the earliest: some five wake-ups a second, however small the pieces the
// command writes, and a block is handed on within one such pass of its last
// sample.
constexpr milliseconds kPassPeriod{200};
constexpr std::size_t kReadBytes = 64 * 1024;
// Longest line of the command's standard error passed on; the rest is cut.
constexpr std::size_t kLongestLine = 400;

std::string Errno(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// "exited with status N" / "was killed by signal N (NAME)".
std::string DescribeExit(int status) {
  if (WIFEXITED(status)) {
    return "exited with status " + std::to_string(WEXITSTATUS(status));
  }
  if (WIFSIGNALED(status)) {
    const char* name = sigabbrev_np(WTERMSIG(status));
    return "was killed by signal " + std::to_string(WTERMSIG(status)) +
           (name != nullptr ? std::string(" (SIG") + name + ")" : std::string());
  }
  return "ended";
}

void CloseFd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

class RawCapture final : public CaptureBackend {
 public:
  RawCapture(std::string command, const RawFormat& format, Sink sink, const std::atomic<bool>& stop,
             std::function<void(const std::string&)> chatter, std::string folder)
      : command_(std::move(command)),
        folder_(std::move(folder)),
        format_(format),
        sink_(std::move(sink)),
        stop_(stop),
        chatter_(std::move(chatter)) {}

  ~RawCapture() override {
    if (!FromStdin()) {
      CloseFd(out_);
      CloseFd(err_);
    }
    EndCommand();
  }

  CaptureResult Open(Clock::time_point) override {
    try {
      if (format_.iq) {
        iq_ = std::make_unique<IqToWave>(*format_.iq, format_.rateHz,
                                         format_.iqShiftHz.value_or(0.0), sink_);
      } else {
        converter_ = std::make_unique<WaveConverter>(format_.encoding, format_.channels,
                                                     format_.rateHz, sink_);
      }
    } catch (const std::exception& e) {
      return CaptureResult::Failed(Name() + ": " + e.what());
    }
    buffer_.resize(kReadBytes);
    if (FromStdin()) {
      out_ = STDIN_FILENO;
      return CaptureResult::Ok();
    }
    return Start();
  }

  CaptureResult Pump(milliseconds wait) override {
    std::array<pollfd, 2> fds{{{out_, POLLIN, 0}, {err_, POLLIN, 0}}};
    const nfds_t count = err_ >= 0 ? 2 : 1;
    const int ready = ::poll(fds.data(), count, static_cast<int>(wait.count()));
    if (ready < 0) {
      return errno == EINTR ? CaptureResult::Ok() : CaptureResult::Failed(Errno("poll"));
    }
    if (ready == 0) {
      return CaptureResult::Ok();
    }
    const auto woke = Clock::now();
    if (count == 2 && fds[1].revents != 0) {
      ReadChatter();
    }
    if (fds[0].revents == 0) {
      return CaptureResult::Ok();
    }
    const ssize_t n = ::read(out_, buffer_.data(), buffer_.size());
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) {
        return CaptureResult::Ok();
      }
      return CaptureResult::Failed(Name() + ": " + Errno("read"));
    }
    if (n == 0) {
      if (converter_) {
        converter_->Flush();
      }
      if (FromStdin()) {
        return CaptureResult::Ended("end of standard input");
      }
      return CaptureResult::Failed(CommandEnded());
    }
    const std::span<const std::uint8_t> bytes(buffer_.data(), static_cast<std::size_t>(n));
    if (iq_) {
      iq_->Receive(bytes);
    } else {
      converter_->Convert(bytes);
    }
    if (static_cast<std::size_t>(n) < buffer_.size()) {
      // Caught up with the command: rest instead of waking for every piece.
      const auto rest = kPassPeriod - (Clock::now() - woke);
      if (rest > Clock::duration::zero() && !stop_) {
        std::this_thread::sleep_for(rest);
      }
    }
    return CaptureResult::Ok();
  }

  IqReceiver* Receiver() override { return iq_ ? &iq_->Receiver() : nullptr; }

  bool Converting() const override {
    return format_.iq || !(format_.encoding == WaveConverter::SampleFormat::UInt8 &&
                           format_.rateHz == WaveConverter::kOutputRateHz && format_.channels == 1);
  }

 private:
  bool FromStdin() const { return command_.empty(); }
  std::string Name() const { return FromStdin() ? "stdin" : "input command"; }

  // Starts the command through the shell in a process group of its own,
  // its standard output and error on pipes, its standard input empty.
  CaptureResult Start() {
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    if (::pipe2(out, O_CLOEXEC) != 0) {
      return CaptureResult::Failed(Name() + ": " + Errno("pipe"));
    }
    if (::pipe2(err, O_CLOEXEC) != 0) {
      const std::string why = Errno("pipe");
      ::close(out[0]);
      ::close(out[1]);
      return CaptureResult::Failed(Name() + ": " + why);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    // Only 0, 1 and 2 reach the command: not the web page's connections, an
    // upload's, the logs, nor anything this program inherited.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    if (!folder_.empty()) {
      posix_spawn_file_actions_addchdir_np(&actions, folder_.c_str());
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own process group, so that shut-down reaches everything the shell
    // starts; signals as a new program expects them, whatever this thread
    // blocks or ignores.
    sigset_t none;
    sigset_t defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGQUIT}) {
      sigaddset(&defaults, signal);
    }
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(
        &attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::string shell = "sh";
    std::string dashC = "-c";
    std::string command = command_;
    char* argv[] = {shell.data(), dashC.data(), command.data(), nullptr};
    const int error = posix_spawn(&pid_, "/bin/sh", &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(out[1]);
    ::close(err[1]);
    if (error != 0) {
      ::close(out[0]);
      ::close(err[0]);
      pid_ = -1;
      return CaptureResult::Failed(Name() + ": cannot start /bin/sh: " + std::strerror(error));
    }
    group_ = pid_;
    out_ = out[0];
    err_ = err[0];
    return CaptureResult::Ok();
  }

  // Passes on whole lines of the command's standard error; a line with no
  // end yet waits for the rest.
  void ReadChatter() {
    char bytes[4096];
    const ssize_t n = ::read(err_, bytes, sizeof bytes);
    if (n <= 0) {
      if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        FlushChatter();
        CloseFd(err_);
      }
      return;
    }
    for (ssize_t i = 0; i < n; ++i) {
      if (bytes[i] == '\n') {
        FlushChatter();
      } else if (partial_.size() < kLongestLine) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        partial_ += c < 0x20 || c == 0x7F ? ' ' : bytes[i];
      }
    }
  }

  void FlushChatter() {
    // Progress meters redraw with carriage returns: nothing left but blanks.
    if (partial_.find_first_not_of(' ') != std::string::npos) {
      lastChatter_ = partial_;
      if (chatter_) {
        chatter_(partial_);
      }
    }
    partial_.clear();
  }

  // The reason for the lost line once the command's output has ended: how
  // it ended, and the last thing it said (the shell's "not found", say).
  std::string CommandEnded() {
    // What it still says on its way out.
    const auto until = Clock::now() + milliseconds(500);
    while (err_ >= 0 && Clock::now() < until && !stop_) {
      pollfd fd{err_, POLLIN, 0};
      if (::poll(&fd, 1, 50) > 0) {
        ReadChatter();
      }
    }
    FlushChatter();
    std::string why = "the input command";
    int status = 0;
    pid_t done = 0;
    while (pid_ > 0 && (done = ::waitpid(pid_, &status, WNOHANG)) == 0 &&
           Clock::now() < until + milliseconds(500) && !stop_) {
      std::this_thread::sleep_for(milliseconds(20));
    }
    bool failed = true;
    if (done == pid_ && pid_ > 0) {
      why += ' ';
      why += DescribeExit(status);
      failed = !WIFEXITED(status) || WEXITSTATUS(status) != 0;
      pid_ = -1;
    } else {
      why += " closed its output";
    }
    // A command that failed usually said why last (the shell's "not found").
    if (failed && !lastChatter_.empty()) {
      why += ": " + lastChatter_;
    }
    return why;
  }

  // SIGTERM to the command's process group, SIGKILL to whatever is left of
  // it after kTermGrace; the shell reaped. The group goes even when the
  // shell itself has already ended: what it started (a pipeline's members)
  // may still hold the receiver.
  void EndCommand() {
    if (group_ <= 0) {
      return;
    }
    ::kill(-group_, SIGTERM);
    const auto killAt = Clock::now() + kTermGrace;
    for (;;) {
      int status = 0;
      if (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
      }
      if (pid_ <= 0 && ::kill(-group_, 0) != 0) {
        break;  // nothing of it is left
      }
      if (Clock::now() >= killAt) {
        ::kill(-group_, SIGKILL);
        // Dies at once unless stuck in the kernel; then it is left.
        for (int i = 0; i < 25 && pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) {
          std::this_thread::sleep_for(milliseconds(20));
        }
        break;
      }
      std::this_thread::sleep_for(milliseconds(20));
    }
    pid_ = -1;
    group_ = -1;
  }

  const std::string command_;
  const std::string folder_;  // where the command runs; empty: the current folder
  const RawFormat format_;
  const Sink sink_;
  const std::atomic<bool>& stop_;
  const std::function<void(const std::string&)> chatter_;
  std::unique_ptr<WaveConverter> converter_;  // audio samples
  std::unique_ptr<IqToWave> iq_;              // or I/Q, through the station's receiver
  std::vector<std::uint8_t> buffer_;
  pid_t pid_ = -1;    // the shell, until reaped
  pid_t group_ = -1;  // its process group, until ended
  int out_ = -1;
  int err_ = -1;
  std::string partial_;
  std::string lastChatter_;
};

}  // namespace

std::unique_ptr<CaptureBackend> MakeRawCapture(const std::string& command, const RawFormat& format,
                                               CaptureBackend::Sink sink,
                                               const std::atomic<bool>& stop,
                                               std::function<void(const std::string&)> chatter,
                                               const std::string& folder) {
  return std::make_unique<RawCapture>(command, format, std::move(sink), stop, std::move(chatter),
                                      folder);
}

extern const InputKind kPipeInput = {
    .name = "pipe",
    .forms = "pipe:COMMAND",
    .help =
        "pipe:COMMAND: the raw samples that COMMAND (run by /bin/sh -c) writes on its "
        "standard output",
    .choices = "pipe:",
    .raw = true,
    .parse =
        [](std::optional<std::string_view> rest, InputSpec& spec) {
          // The command goes to the shell as it stands; it only must not be blank.
          if (!rest || rest->find_first_not_of(" \t") == std::string_view::npos ||
              rest->find('\0') != std::string_view::npos) {
            return false;
          }
          spec.name = std::string(*rest);
          return true;
        },
    .describe = [](const InputSpec& spec) { return "pipe:" + spec.name; },
    .open =
        [](const InputSpec& spec, const InputOpening& with) {
          return MakeRawCapture(spec.name, spec.raw, with.sink, with.stop, with.chatter,
                                spec.folder);
        },
};

extern const InputKind kStdinInput = {
    .name = "stdin",
    .forms = "stdin",
    .help = "stdin: raw samples from standard input",
    .choices = "stdin",
    .raw = true,
    .waitsForBuffer = true,
    .parse = [](std::optional<std::string_view> rest, InputSpec&) { return !rest.has_value(); },
    .describe = [](const InputSpec&) { return std::string("stdin"); },
    .open =
        [](const InputSpec& spec, const InputOpening& with) {
          return MakeRawCapture("", spec.raw, with.sink, with.stop, with.chatter, spec.folder);
        },
};

}  // namespace orvake
