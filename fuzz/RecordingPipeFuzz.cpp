// Any bytes as a recording that arrives through a pipe: a FIFO named on the
// command line, or standard input ("-"), as the first byte chooses. A writer
// thread feeds the pipe while the reader reads it, so the relay is used.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "FuzzSupport.h"
#include "replay/RecordingReader.h"
#include "replay/ReplayError.h"

namespace {

void Feed(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n <= 0) {
      break;  // the reader gave up: the rest is not wanted
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  ::close(fd);
}

void ReadAll(const std::string& path) {
  try {
    orvake::replay::RecordingReader reader(path, "fuzz");
    std::vector<std::uint8_t> block(4096);
    // Bounded: a header may announce hours of sound.
    for (int i = 0; i < 256 && reader.Read(block) == block.size(); ++i) {
    }
    (void)reader.Shortfall();
  } catch (const orvake::replay::ReplayError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string fifo = [] {
    ::signal(SIGPIPE, SIG_IGN);
    const std::string path = (orvake::fuzz::Folder() / "sound.fifo").string();
    if (::mkfifo(path.c_str(), 0600) != 0) {
      std::abort();
    }
    return path;
  }();
  if (size == 0) {
    return 0;
  }
  const bool standardInput = (data[0] & 1) != 0;
  ++data;
  --size;
  if (standardInput) {
    int fds[2];
    if (::pipe(fds) != 0) {
      std::abort();
    }
    const int saved = ::dup(0);
    ::dup2(fds[0], 0);
    ::close(fds[0]);
    std::thread writer(Feed, fds[1], data, size);
    ReadAll("-");
    ::dup2(saved, 0);  // closes the read end: a writer still blocked ends
    ::close(saved);
    writer.join();
  } else {
    // The writer's open waits for the reader's and the other way round.
    std::thread writer([&] { Feed(::open(fifo.c_str(), O_WRONLY), data, size); });
    ReadAll(fifo);
    writer.join();
  }
  return 0;
}
