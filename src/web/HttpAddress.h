#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "error/Error.h"

namespace orvake::web {

// Where the web page listens.
struct HttpAddress {
  std::string host;  // numeric IPv4 or IPv6 address, without brackets
  std::uint16_t port = 0;
  // "127.0.0.1:8080" or "[::1]:8080", the form a browser is given.
  std::string HostPort() const;
};

class HttpAddressError : public Error {
 public:
  using Error::Error;
};

inline constexpr std::string_view kDefaultHttpHost = "127.0.0.1";

// Reads the value of --http: "ADDR:PORT", ":PORT" (ADDR defaults to the
// loopback address, so nothing is exposed by accident) or "[IPV6]:PORT".
// ADDR must be a numeric address; PORT 1..65535. Throws HttpAddressError with a
// message that quotes the value.
HttpAddress ParseHttpAddress(std::string_view value);

}  // namespace orvake::web
