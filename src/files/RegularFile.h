#pragma once

#include <cstdint>
#include <string>

namespace orvake {

// Reading a file that someone else may have put in the station's folder.
//
// The file is opened without waiting (O_NONBLOCK: a FIFO under a log's name
// must not hold the program until a writer comes), never becomes the
// controlling terminal, is not inherited by a child, and is read only when
// fstat shows a regular file. A file larger than the caller's bound is
// refused before any of it is read, so a junk file cannot fill the memory.
struct RegularFileText {
  std::string bytes;
  // Empty when the file was read; otherwise what is wrong, to follow the
  // file's name: "is not a regular file", "cannot be read: <reason>",
  // "is 2000000 bytes, more than the 1048576 this file may hold".
  std::string problem;
  int error = 0;  // the errno of a failed open or read, 0 otherwise
  // The text starts at the file's start (always, except for a tail read).
  bool fromFileStart = true;

  bool Ok() const { return problem.empty(); }
};

// How a name that is a symbolic link is treated.
enum class Links { kFollow, kRefuse };

// The whole of `path`, at most `maxBytes` long.
RegularFileText ReadRegularFile(const std::string& path, std::uint64_t maxBytes,
                                Links links = Links::kFollow);

// The last `maxBytes` of `path`, starting at a whole line when the file is
// longer (fromFileStart is false then).
RegularFileText ReadRegularTail(const std::string& path, std::uint64_t maxBytes,
                                Links links = Links::kFollow);

}  // namespace orvake
