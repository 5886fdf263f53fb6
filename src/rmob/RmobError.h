#pragma once

#include <stdexcept>

#include "error/Error.h"

namespace orvake::rmob {

// An RMOB file that cannot be made or sent: the message names the file or
// the key and the reason.
class RmobError : public Error {
 public:
  using Error::Error;
};

}  // namespace orvake::rmob
