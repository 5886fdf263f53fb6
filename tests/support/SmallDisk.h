#pragma once

// A tmpfs of a few MiB mounted on a fresh folder for one test, so the
// free-space limits are reached with a handful of files. Needs root (or
// CAP_SYS_ADMIN); elsewhere Mounted() is false and Why() says why.

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace orvake::test {

class SmallDisk {
 public:
  explicit SmallDisk(std::size_t sizeKiB) {
    char name[] = "/tmp/orvake-disk-XXXXXX";
    if (::mkdtemp(name) == nullptr) {
      why_ = std::string("mkdtemp: ") + std::strerror(errno);
      return;
    }
    dir_ = name;
    const std::string data = "size=" + std::to_string(sizeKiB) + "k,mode=0755";
    if (::mount("tmpfs", name, "tmpfs", MS_NOSUID | MS_NODEV, data.c_str()) != 0) {
      why_ = std::string("cannot mount a tmpfs (needs root): ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~SmallDisk() {
    if (mounted_) {
      ::umount2(dir_.c_str(), MNT_DETACH);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& Why() const { return why_; }
  const std::filesystem::path& Dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
  bool mounted_ = false;
  std::string why_;
};

inline void WriteBytes(const std::filesystem::path& path, std::size_t bytes) {
  std::ofstream out(path, std::ios::binary);
  out << std::string(bytes, 'x');
}

}  // namespace orvake::test
