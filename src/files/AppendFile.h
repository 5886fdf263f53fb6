#pragma once

#include <string>
#include <string_view>

namespace orvake {

// A log file that only ever grows: rows are added at its end, each with one
// write(2) on a descriptor opened with O_APPEND, so a row is never mixed
// with another writer's and a power cut can tear at most the last row.
//
// Opening creates a missing file (0666 less the umask) and writes `header`
// into it when the file is empty. A symbolic link, a FIFO, a device or a
// folder under the log's name is refused without waiting on it. A file whose
// last line was torn (it does not end in a newline) is continued on a new
// line: the next row starts with one, so the torn line stays as it was and
// every later row is whole.
//
// Every failure throws FileError (files/SafeFile.h) with the file's name,
// what failed and the system's reason; the file is closed then and a later
// Append opens it again.
class AppendFile {
 public:
  AppendFile(std::string name, std::string header);
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  // Adds `row` (one or more whole lines, each ending in '\n') in one write.
  // Opens the file first if it is not open.
  void Append(std::string_view row);
  // Flushes what was appended to the disk (fsync). Does nothing while closed.
  void Sync();
  void Close();

  const std::string& Name() const { return name_; }
  bool IsOpen() const { return fd_ >= 0; }

 private:
  void Open();
  [[noreturn]] void Fail(const char* what, int error);

  std::string name_;
  std::string header_;
  int fd_ = -1;
  bool needNewline_ = false;  // the file ends in a torn line
};

}  // namespace orvake
