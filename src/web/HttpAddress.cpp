/*
 * Parses the --http value into a numeric host and a port, and joins the two again for display. The
 * parser splits the text, checks the port, then has inet_pton check the host, so no host name is
 * ever looked up.
 */
#include "web/HttpAddress.h"

#include <arpa/inet.h>

#include <charconv>

namespace orvake::web {

std::string HttpAddress::HostPort() const {
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

HttpAddress ParseHttpAddress(std::string_view value) {
  const auto fail = [value](const std::string& why) {
    return HttpAddressError("--http \"" + std::string(value) + "\": " + why +
                        " (expected ADDR:PORT or :PORT, e.g. 127.0.0.1:8080)");
  };
  // The last colon, because an IPv6 address holds colons itself: "[::1]:8080" splits into "[::1]"
  // and "8080".
  const std::size_t colon = value.rfind(':');
  if (colon == std::string_view::npos) {
    throw fail("no port");
  }
  std::string_view host = value.substr(0, colon);
  const std::string_view portText = value.substr(colon + 1);

  unsigned port = 0;
  const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
  // from_chars stops at the first character that is no digit, so "80x" fails the end test. "70000"
  // fits an unsigned and fails the range test, which keeps the cast below from cutting it.
  if (portText.empty() || ec != std::errc() || end != portText.data() + portText.size() ||
      port < 1 || port > 65535) {
    throw fail("the port must be a number from 1 to 65535");
  }

  HttpAddress address;
  address.port = static_cast<std::uint16_t>(port);
  if (host.empty()) {
    address.host = std::string(kDefaultHttpHost);
    return address;
  }
  // An IPv6 address without brackets goes to the IPv4 branch and is refused there.
  if (host.front() == '[' && host.back() == ']' && host.size() > 2) {
    host = host.substr(1, host.size() - 2);
    in6_addr v6{};
    if (inet_pton(AF_INET6, std::string(host).c_str(), &v6) != 1) {
      throw fail("not an IPv6 address");
    }
  } else {
    in_addr v4{};
    if (inet_pton(AF_INET, std::string(host).c_str(), &v4) != 1) {
      throw fail("the address must be a numeric IPv4 address or [IPv6]");
    }
  }
  address.host = std::string(host);
  return address;
}

}  // namespace orvake::web
