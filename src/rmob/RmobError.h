#pragma once

#include <stdexcept>

namespace orvake::rmob {

// An RMOB file that cannot be made or sent: the message names the file or
// the key and the reason.
class RmobError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace orvake::rmob
