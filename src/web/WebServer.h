#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "error/Error.h"
#include "web/HttpAddress.h"
#include "web/StatusBoard.h"

namespace orvake::web {

class StationHttpServer;

// The server could not listen; the message names the address and the reason.
class WebServerError : public Error {
 public:
  using Error::Error;
};

// The limits the server keeps; a client over one is refused at once (its
// connection closed), never by dropping a client that is being served.
struct WebLimits {
  static constexpr unsigned kConnections = 64;  // in all
  static constexpr unsigned kConnectionsPerAddress = 16;
  static constexpr unsigned kIdleSeconds = 20;  // without a byte either way
  static constexpr std::size_t kHeaderBytes = 16 * 1024;
  static constexpr std::size_t kPathBytes = 1024;
};

// The station's read-only web server, on an HTTP library's own polling
// thread, so a slow, stalled or hostile client never delays the program's
// thread. It sees the station only through `board`; the only files it opens
// are a saved chart or a month's log that a client asks for.
//
// Routes (GET and HEAD; any other method 405, any other path 404):
//   /                          the live page (HTML)
//   /chart.png                 the chart as it stands, encoded at most once a second
//   /status.json               the station's state
//   /metrics                   counters and gauges for monitoring tools
//   /colorgramme.png           this month's echoes per UTC hour as colours
//   /charts/                   the newest day's saved charts
//   /charts/?day=YYYY-MM-DD    one day's saved charts
//   /charts/NAME               one saved chart, NAME as the program writes them
//   /logs/echoes-YYYY-MM.csv   a month's echo log
//   /logs/hourly-YYYY-MM.csv   a month's hourly counts
class WebServer {
 public:
  // Starts listening on `address`; returns when the socket listens. Throws
  // WebServerError when it cannot (address in use, not local, no permission).
  WebServer(const HttpAddress& address, std::filesystem::path stationDir, StatusBoard& board);
  // Closes every connection and stops the thread.
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // The port actually listened on (the one asked for, or the one chosen when
  // 0 was asked for, as tests do).
  std::uint16_t Port() const { return port_; }
  // "http://127.0.0.1:8080/"
  std::string Url() const;
  // How many times the chart was encoded as PNG so far.
  std::uint64_t ChartEncodings() const;

 private:
  HttpAddress address_;
  std::unique_ptr<StationHttpServer> server_;
  std::uint16_t port_ = 0;
};

}  // namespace orvake::web
