// The systemd notifications against a real NOTIFY_SOCKET: a datagram socket
// this test opens, read as systemd would. A thread stands for the block
// thread; held, it takes no block, and the pings must stop.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/ServiceNotifier.h"

namespace orvake {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

// The manager's end of the notification socket, and the environment that
// names it to the program for one test.
class NotifySocket {
 public:
  NotifySocket() {
    char dir[] = "/tmp/orvake-notify-XXXXXX";
    dir_ = ::mkdtemp(dir);
    path_ = dir_ + "/notify";
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path_.c_str());
    bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~NotifySocket() {
    ::unsetenv("NOTIFY_SOCKET");
    ::unsetenv("WATCHDOG_USEC");
    ::unsetenv("WATCHDOG_PID");
    if (fd_ >= 0)
      ::close(fd_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  bool Bound() const { return bound_; }
  void Export(std::chrono::microseconds watchdog) {
    ::setenv("NOTIFY_SOCKET", path_.c_str(), 1);
    ::setenv("WATCHDOG_USEC", std::to_string(watchdog.count()).c_str(), 1);
    ::setenv("WATCHDOG_PID", std::to_string(::getpid()).c_str(), 1);
  }
  // Every datagram waiting now.
  std::vector<std::string> Drain() {
    std::vector<std::string> messages;
    char buf[4096];
    for (;;) {
      const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
      if (n < 0)
        break;
      messages.emplace_back(buf, static_cast<std::size_t>(n));
    }
    return messages;
  }

 private:
  std::string dir_;
  std::string path_;
  int fd_ = -1;
  bool bound_ = false;
};

int Count(const std::vector<std::string>& messages, const std::string& text) {
  int n = 0;
  for (const auto& m : messages)
    n += m == text ? 1 : 0;
  return n;
}

TEST(ServiceNotifier, TellsReadyStatusAndStopping) {
  NotifySocket socket;
  ASSERT_TRUE(socket.Bound());
  socket.Export(0us);
  ::unsetenv("WATCHDOG_USEC");
  ServiceNotifier notifier;
  EXPECT_FALSE(notifier.WatchdogEnabled());
  EXPECT_FALSE(notifier.Ping(Steady::now(), Steady::now()));
  notifier.Ready("recording, 0 echoes this hour");
  notifier.Status("recording, 0 echoes this hour");  // unchanged: not sent again
  notifier.Status("recording, 1 echo this hour");
  notifier.Status("sound input lost since 12:29:48");
  notifier.Stopping();
  EXPECT_EQ(
      socket.Drain(),
      (std::vector<std::string>{
          "READY=1\nSTATUS=recording, 0 echoes this hour", "STATUS=recording, 1 echo this hour",
          "STATUS=sound input lost since 12:29:48", "STOPPING=1\nSTATUS=shutting down"}));
}

// Pings at half the interval while blocks are taken; none once the block
// thread is held for longer than the interval; again when it goes on. With
// the input lost, the retry loop's turns keep the pings going.
TEST(ServiceNotifier, PingsOnlyWhileTheBlockThreadLives) {
  NotifySocket socket;
  ASSERT_TRUE(socket.Bound());
  socket.Export(2000000us);
  ServiceNotifier notifier;
  ASSERT_TRUE(notifier.WatchdogEnabled());
  EXPECT_EQ(notifier.PingInterval(), 1000000us);

  std::atomic<bool> held{false};
  std::atomic<bool> done{false};
  std::thread blocks([&] {
    while (!done) {
      if (!held)
        notifier.BlockTaken(Steady::now());
      std::this_thread::sleep_for(100ms);  // a block every half second, faster here
    }
  });
  const auto pingFor = [&](std::chrono::milliseconds span, Steady::time_point retryBeat) {
    const auto end = Steady::now() + span;
    while (Steady::now() < end) {
      notifier.Ping(Steady::now(), retryBeat);
      std::this_thread::sleep_for(
          std::chrono::duration_cast<std::chrono::milliseconds>(notifier.PingInterval()));
    }
    return Count(socket.Drain(), "WATCHDOG=1");
  };
  const Steady::time_point never{};

  EXPECT_GE(pingFor(3000ms, never), 2);
  held = true;
  pingFor(2500ms, never);  // the last block ages past the interval
  EXPECT_EQ(pingFor(3000ms, never), 0) << "pings went on with the block thread held";
  // Input lost: no blocks, but the retry loop turns.
  EXPECT_GE(pingFor(2000ms, Steady::now()), 1);
  held = false;
  EXPECT_GE(pingFor(3000ms, never), 2);
  done = true;
  blocks.join();
}

}  // namespace
}  // namespace orvake
