#pragma once

#include <stdexcept>

namespace orvake::replay {

// A replay that cannot go on: the message names the file and the reason.
class ReplayError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The replay was stopped from outside before its end.
class Interrupted : public ReplayError {
 public:
  Interrupted() : ReplayError("interrupted") {}
};

// The command line itself is wrong (unknown option, missing argument).
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace orvake::replay
