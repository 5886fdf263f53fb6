#pragma once

#include <stdexcept>

#include "cli/CommandLine.h"
#include "error/Error.h"
#include "rmob/RmobError.h"

namespace orvake::report {

// A report that cannot be made: the message names the file and the reason.
using ReportError = rmob::RmobError;

// The command line itself is wrong (unknown option, bad value).
using UsageError = cli::UsageError;

}  // namespace orvake::report
