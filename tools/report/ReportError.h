#pragma once

#include <stdexcept>

#include "rmob/RmobError.h"

namespace orvake::report {

// A report that cannot be made: the message names the file and the reason.
using ReportError = rmob::RmobError;

// The command line itself is wrong (unknown option, bad value).
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace orvake::report
