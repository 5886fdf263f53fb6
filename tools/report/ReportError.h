#pragma once

#include <stdexcept>

#include "error/Error.h"
#include "rmob/RmobError.h"

namespace orvake::report {

// A report that cannot be made: the message names the file and the reason.
using ReportError = rmob::RmobError;

// The command line itself is wrong (unknown option, bad value).
class UsageError : public orvake::Error {
 public:
  using Error::Error;
};

}  // namespace orvake::report
