#pragma once

#include <stdexcept>

#include "cli/CommandLine.h"
#include "error/Error.h"

namespace orvake::replay {

// A replay that cannot go on: the message names the file and the reason.
class ReplayError : public orvake::Error {
 public:
  using Error::Error;
};

// The replay was stopped from outside before its end.
class Interrupted : public ReplayError {
 public:
  Interrupted() : ReplayError("interrupted") {}
};

// The command line itself is wrong (unknown option, missing argument).
using UsageError = cli::UsageError;

}  // namespace orvake::replay
