#pragma once

// A deliberately plain HTTP client on raw loopback sockets, so that tests can
// send exactly the bytes they mean (hostile ones included) and read exactly
// what the server answers.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <thread>

namespace orvake::web::test {

struct HttpReply {
  int status = 0;                              // 0: no status line received
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string raw;
  bool closed = false;  // the server closed the connection
};

// Connects to the loopback port from `source` (another loopback address,
// e.g. "127.0.0.2", stands for another client machine); -1 when refused.
inline int Connect(std::uint16_t port, const char* source = nullptr) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (source != nullptr) {
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
      ::close(fd);
      return -1;
    }
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

inline bool SendAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) {
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

inline HttpReply ParseReply(std::string raw, bool head) {
  HttpReply r;
  r.raw = raw;
  const std::size_t end = raw.find("\r\n\r\n");
  if (raw.rfind("HTTP/1.", 0) != 0 || end == std::string::npos) {
    return r;
  }
  r.status = std::stoi(raw.substr(9, 3));
  std::size_t at = raw.find("\r\n") + 2;
  while (at < end) {
    const std::size_t eol = raw.find("\r\n", at);
    const std::string line = raw.substr(at, eol - at);
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string name = line.substr(0, colon);
      for (char& c : name) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      }
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      r.headers[name] = value;
    }
    at = eol + 2;
  }
  r.body = head ? std::string() : raw.substr(end + 4);
  return r;
}

// Reads one response from `fd` (to its Content-Length, or until the server
// closes or `deadline` passes); `head`: the answer to a HEAD request.
inline HttpReply ReadReply(int fd, bool head, std::chrono::steady_clock::time_point deadline) {
  std::string raw;
  bool closed = false;
  char buf[65536];
  while (std::chrono::steady_clock::now() < deadline) {
    const std::size_t end = raw.find("\r\n\r\n");
    if (end != std::string::npos) {
      const HttpReply r = ParseReply(raw, head);
      const auto len = r.headers.find("content-length");
      if (head || (len != r.headers.end() && raw.size() >= end + 4 + std::stoull(len->second))) {
        break;
      }
    }
    pollfd p{fd, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (::poll(&p, 1, static_cast<int>(std::max<long long>(1, left.count()))) <= 0) {
      break;
    }
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      closed = true;
      break;
    }
    raw.append(buf, static_cast<std::size_t>(n));
  }
  HttpReply reply = ParseReply(raw, head);
  reply.closed = closed;
  return reply;
}

// Sends `request` as it stands and reads one response (to its Content-Length,
// or until the server closes or `timeout` passes).
inline HttpReply Exchange(std::uint16_t port, const std::string& request,
                          std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  const int fd = Connect(port);
  if (fd < 0) {
    return {};
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Sent alongside the reading, so that a server which answers before it has
  // read everything (a refused large request) is heard.
  std::thread sender([fd, &request] { SendAll(fd, request); });
  HttpReply reply = ReadReply(fd, request.rfind("HEAD ", 0) == 0, deadline);
  ::shutdown(fd, SHUT_RDWR);
  sender.join();
  ::close(fd);
  return reply;
}

inline HttpReply Get(std::uint16_t port, const std::string& target,
                     std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  return Exchange(
      port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", timeout);
}

}  // namespace orvake::web::test
