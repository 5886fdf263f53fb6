/*
 * Checks that an address and port are read from one string into separate fields and joined again
 * by HostPort(), and that anything else throws an HttpAddressError.
 */
#include "web/HttpAddress.h"

#include <gtest/gtest.h>

namespace orvake::web {
namespace {

TEST(HttpAddress, ReadsAddressAndPort) {
  struct Case {
    const char* value;
    const char* host;
    int port;
    const char* hostPort;
  };
  // Without a host the address is loopback. IPv6 brackets are dropped from `host` and put back by
  // HostPort().
  for (const Case& c : {Case{":8080", "127.0.0.1", 8080, "127.0.0.1:8080"},
                        Case{"127.0.0.1:80", "127.0.0.1", 80, "127.0.0.1:80"},
                        Case{"0.0.0.0:65535", "0.0.0.0", 65535, "0.0.0.0:65535"},
                        Case{"[::1]:8080", "::1", 8080, "[::1]:8080"}}) {
    const HttpAddress a = ParseHttpAddress(c.value);
    EXPECT_EQ(a.host, c.host) << c.value;
    EXPECT_EQ(a.port, c.port) << c.value;
    EXPECT_EQ(a.HostPort(), c.hostPort) << c.value;
  }
}

TEST(HttpAddress, RefusesWhatIsNotAnAddressAndPort) {
  // Ports 0 and 65536 lie just outside the accepted range, and host names are refused.
  for (const char* value : {"", "8080", ":", ":0", ":65536", ":80x", ":-1", "localhost:8080",
                            "1.2.3:80", "::1:8080", "[::1]", "[zz]:80", "127.0.0.1: 80"}) {
    try {
      ParseHttpAddress(value);
      ADD_FAILURE() << "accepted \"" << value << "\"";
    } catch (const HttpAddressError& e) {
      // The message must quote the refused value, even an empty one.
      EXPECT_NE(std::string(e.what()).find(std::string("\"") + value + "\""), std::string::npos)
          << e.what();
    }
  }
}

}  // namespace
}  // namespace orvake::web
