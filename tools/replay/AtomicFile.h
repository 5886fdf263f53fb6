#pragma once

#include <cstdio>
#include <filesystem>
#include <string_view>

namespace orvake::replay {

// An output file that appears whole or not at all: everything is written to a
// temporary file in the target's folder, which Commit() renames over the
// target after a successful flush, sync and close. Destroyed without Commit()
// (an error, an abandoned run), the temporary file is removed and an existing
// target stays as it was.
class AtomicFile {
 public:
  // Creates the temporary file at once, so an unwritable folder shows before
  // any work is done. Throws ReplayError naming `target`.
  explicit AtomicFile(std::filesystem::path target);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Buffered; a failed write shows at Commit().
  void Write(std::string_view text);
  // Throws ReplayError naming the target; the temporary file is then removed.
  void Commit();

  const std::filesystem::path& Target() const { return target_; }

 private:
  void Discard();

  std::filesystem::path target_;
  std::filesystem::path temp_;
  std::FILE* file_ = nullptr;
};

}  // namespace orvake::replay
