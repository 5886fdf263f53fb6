#pragma once

#include <string>
#include <string_view>

namespace orvake::cli {

// A program's one way to standard error: every line "<prefix>: <message>",
// flushed at once. Making one also routes Qt's own messages through it: its
// debug, information and warning remarks (a missing runtime folder at a
// headless start, font look-ups) are dropped, its critical and fatal messages
// are written with the prefix. One reporter per program, made first in main
// and living until main returns.
class Reporter {
 public:
  explicit Reporter(std::string prefix);
  ~Reporter();
  Reporter(const Reporter&) = delete;
  Reporter& operator=(const Reporter&) = delete;

  // One line: "<prefix>: <message>". A message of several lines gets the
  // prefix on each.
  void Line(std::string_view message) const;
  // A usage error: the message and the short synopsis on one line.
  void Usage(std::string_view message, std::string_view usage) const;
  // An exception no library names: a fault of the program itself.
  void Fault(std::string_view message) const;

  // Line() of a reporter with `prefix`, for code that runs without one.
  static void Write(std::string_view prefix, std::string_view message);

  const std::string& Prefix() const { return prefix_; }

  // The reporter of this program; nullptr before one is made.
  static const Reporter* Current();

 private:
  std::string prefix_;
};

}  // namespace orvake::cli
