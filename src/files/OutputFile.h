#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "files/SafeFile.h"

namespace orvake {

// How ORVAKE writes a file that the user named as an output (a recording, a
// log, a report, a plot). What is at the name decides:
//  - nothing, or a regular file (also through a symbolic link): the file is
//    replaced whole, as ReplaceFile and StreamingFile do: a reader sees the
//    old file or the complete new one;
//  - a character device (the null device, a terminal) or a FIFO: it is
//    opened and written as a stream, and stays what it is. A FIFO that no
//    program reads is refused at once ("no program reads the FIFO") rather
//    than waited for: start the reader first;
//  - a folder, a block device, a socket: refused, nothing is written.
// A stream cannot be taken back: a run that fails half-way leaves its reader
// with what was written so far.

// Whole outputs written in one call: empty when `bytes` were written as
// `name`, else a problem naming it, "<name>: cannot create a temporary file:
// <reason>", "<name>: cannot write: <reason>", "<name>: cannot put the new
// file in place: <reason>", "<name>: is a folder", "<name>: no program reads
// the FIFO" …
std::string WriteOutput(const std::string& name, std::span<const std::uint8_t> bytes);

// An output written piece by piece, with StreamingFile's contract for a
// regular file (Commit puts it in place; destroyed without Commit, nothing is
// left) and written through for a stream (Commit writes what is held back
// and closes it).
class OutputFile {
 public:
  // Throws FileError "<target>: cannot create the file: …", "<target>: is a
  // folder", "<target>: no program reads the FIFO" ….
  explicit OutputFile(std::string target);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Buffered; a failed write shows at the latest at Commit().
  void Write(std::string_view text);
  // Throws FileError "<target>: cannot write the file: …".
  void Commit();

  const std::string& Target() const { return target_; }

 private:
  void Flush();

  std::string target_;
  std::unique_ptr<StreamingFile> file_;  // a regular file being replaced
  int streamFd_ = -1;                    // a character device or FIFO
  std::string buffer_;
  int error_ = 0;  // the first write error on the stream
};

// True when the outputs `a` and `b` of one run would write the same file:
// the same path once links, "." and ".." are resolved ("a.wav" and
// "./a.wav"), or the same existing file (hard links). The same character
// device is not the same output: two streams into the null device or a
// terminal do not overwrite each other.
bool SameOutput(const std::string& a, const std::string& b);

}  // namespace orvake
