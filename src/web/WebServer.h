#pragma once

#include <QObject>
#include <QThread>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "web/HttpAddress.h"
#include "web/StatusBoard.h"

namespace orvake::web {

class StationHttpServer;

// The server could not listen; the message names the address and the reason.
class WebServerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The station's read-only web server. It runs on a thread of its own with its
// own event loop, so a slow, stalled or hostile client never delays the
// program's thread; it sees the station only through `board` (and the
// station folder for the saved charts and the live logs).
//
// Routes (GET and HEAD; any other method 405, any other path 404):
//   /              the live page (HTML)
//   /chart.png     the chart as it stands, encoded at most once a second
//   /status.json   the station's state
//   /charts/       the saved charts, newest first
//   /charts/NAME   one saved chart, NAME as the program writes them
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
  std::uint64_t ChartEncodings() const { return encodings_.load(); }

 private:
  HttpAddress address_;
  QThread thread_;
  StationHttpServer* server_ = nullptr;  // lives on thread_, deleted there
  std::uint16_t port_ = 0;
  std::atomic<std::uint64_t> encodings_{0};
};

}  // namespace orvake::web
