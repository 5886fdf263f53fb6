/*
 * Answers the station's HTTP requests with libmicrohttpd. WebServer builds a StationHttpServer,
 * whose Listen opens the socket itself, reads back the port and then starts the library's polling
 * thread. For a request, Handle calls Route, which checks the request and builds an Answer, and
 * Send turns that into a library response and queues it. The figures come from the shared
 * StatusBoard; saved charts and logs go out as open file descriptors. The two drawn PNGs are
 * cached in members without a lock, which holds only while requests run on that one thread.
 */
#include "web/WebServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <string_view>
#include <utility>

#include "clock/Clock.h"
#include "png/PngWriter.h"
#include "web/ChartFolder.h"
#include "web/ColorgrammeImage.h"
#include "web/RequestPath.h"
#include "web/StationLogs.h"
#include "web/WebPages.h"

namespace orvake::web {

namespace {

using Clock = std::chrono::system_clock;
using namespace std::chrono_literals;

// Memory of one connection in the library: the request header (at most
// WebLimits::kHeaderBytes) and the line being read must fit.
constexpr std::size_t kConnectionMemory = 2 * WebLimits::kHeaderBytes + 8 * 1024;
// A month's log is far smaller; a larger file is not served.
constexpr off_t kMaxLogBytes = off_t{256} << 20;
// The colorgramme is drawn again at most this often.
constexpr auto kColorgrammeInterval = 60s;

// With no script-src or style-src given, default-src governs both, so the style sheet and the
// script must come from this server. frame-ancestors does not fall back to default-src and has to
// be named.
constexpr const char* kSecurityPolicy =
    "default-src 'self'; img-src 'self'; frame-ancestors 'none'";

// Send turns kNoStore into "no-store" and kForever into "max-age=86400", so a client may reuse its
// copy for one day before asking again. Only saved charts use kForever.
enum class Caching { kNoStore, kForever };

// What Route hands to Send. With fd at 0 or above the body is ignored and fdSize bytes of the file
// are sent. The struct has no destructor that closes fd, so an Answer holding one must reach Send.
struct Answer {
  unsigned status = MHD_HTTP_OK;
  std::string type = "text/plain; charset=utf-8";
  std::string body;
  int fd = -1;  // a file to send instead of the body, closed by the library
  std::uint64_t fdSize = 0;
  Caching caching = Caching::kNoStore;
  std::optional<Clock::time_point> modified;
  bool allow = false;  // 405: the Allow header
};

// Leaves the other fields at their defaults, so error answers are plain text and are not stored by
// clients.
Answer Text(unsigned status, const char* text) {
  Answer a;
  a.status = status;
  a.body = text;
  return a;
}

// "Wed, 16 Dec 2026 12:50:00 GMT"
std::string HttpDate(Clock::time_point t) {
  const std::time_t tt = Clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  // Spelled out because HTTP wants the English names, while strftime would take them from the
  // current locale.
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // A date with a four-digit year takes 29 characters and the NUL.
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday],
                tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
  return buf;
}

// system_clock counts from the Unix epoch, which began on a full hour, so the floor is the start
// of a UTC hour: 12:50:30 gives 12:00:00.
Clock::time_point HourStart(Clock::time_point t) {
  return std::chrono::floor<std::chrono::hours>(t);
}

// The listening socket, made here so that a failure says why.
int ListenSocket(const HttpAddress& address) {
  // Large enough for either address family, and zeroed so that the fields not set below, such as
  // the IPv6 scope, are 0.
  sockaddr_storage storage{};
  socklen_t length = 0;
  // A numeric IPv6 address always holds a colon and an IPv4 one never does. The host must come
  // without brackets, which inet_pton does not accept.
  const bool v6 = address.host.find(':') != std::string::npos;
  if (v6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(address.port);
    if (::inet_pton(AF_INET6, address.host.c_str(), &a->sin6_addr) != 1) {
      throw WebServerError("cannot serve the web page at " + address.HostPort() +
                       ": not a numeric address");
    }
    length = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&storage);
    a->sin_family = AF_INET;
    a->sin_port = htons(address.port);
    if (::inet_pton(AF_INET, address.host.c_str(), &a->sin_addr) != 1) {
      throw WebServerError("cannot serve the web page at " + address.HostPort() +
                       ": not a numeric address");
    }
    length = sizeof *a;
  }
  // Close-on-exec keeps a program started by this process from inheriting the socket and holding
  // the port.
  const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  // The chain stops at the first call that fails, so errno below belongs to that call. IPV6_V6ONLY
  // keeps a socket on [::] from taking IPv4 clients as well.
  if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
      (v6 && ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one) != 0) ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 || ::listen(fd, 128) != 0) {
    // Read before close, which may change errno.
    const std::string reason = std::strerror(errno);
    if (fd >= 0) {
      ::close(fd);
    }
    throw WebServerError("cannot serve the web page at " + address.HostPort() + ": " + reason);
  }
  return fd;
}

// Asks the kernel, because after a bind to port 0 only the kernel knows which port it chose.
std::uint16_t BoundPort(int fd) {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length);
  return storage.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port)
                                       : ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
}

// The path is left as the client sent it: it is decoded once, here, and
// checked as bytes (a decoded NUL or slash must not cut or split it).
size_t KeepEncoded(void*, struct MHD_Connection*, char* s) {
  // The library takes the result as the length after decoding; the full length leaves the text
  // whole.
  return std::strlen(s);
}

}  // namespace

// The HTTP layer. Every request is answered here (no route table), so that
// method, version, header size, body and path are checked in one place; it
// runs on the library's one polling thread only.
class StationHttpServer {
 public:
  // Opens nothing yet; Listen does. The board is held by reference and must outlive this object.
  StationHttpServer(std::filesystem::path stationDir, StatusBoard& board)
      : dir_(std::move(stationDir)), board_(board) {}
  ~StationHttpServer() {
    // Stopping waits for the polling thread to end, so no handler is still using the members when
    // they are destroyed.
    if (daemon_ != nullptr) {
      MHD_stop_daemon(daemon_);
    }
    if (listenFd_ >= 0) {
      ::close(listenFd_);
    }
  }

  // To be called once. The library keeps `this` for its callbacks, so the object must not move
  // afterwards. Returns the port in use, or throws WebServerError.
  std::uint16_t Listen(const HttpAddress& address) {
    listenFd_ = ListenSocket(address);
    const std::uint16_t port = BoundPort(listenFd_);
    // The library's own limit would leave clients over it waiting in the
    // listen queue; the accept policy refuses them at once instead, so the
    // library's limit is one above it and never reached.
    daemon_ = MHD_start_daemon(
        MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL, 0, &StationHttpServer::AcceptPolicy, this,
        &StationHttpServer::Handle, this, MHD_OPTION_LISTEN_SOCKET, listenFd_,
        MHD_OPTION_CONNECTION_LIMIT, WebLimits::kConnections + 1,
        MHD_OPTION_PER_IP_CONNECTION_LIMIT, WebLimits::kConnectionsPerAddress,
        MHD_OPTION_CONNECTION_TIMEOUT, WebLimits::kIdleSeconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
        kConnectionMemory, MHD_OPTION_UNESCAPE_CALLBACK, &KeepEncoded, nullptr, MHD_OPTION_END);
    if (daemon_ == nullptr) {
      throw WebServerError("cannot serve the web page at " + address.HostPort() +
                       ": the HTTP server did not start");
    }
    return port;
  }

  // Callable from other threads: the counter is atomic, and the polling thread raises it.
  std::uint64_t Encodings() const { return encodings_.load(); }

 private:
  // Decides on a new connection before any of its request is read; MHD_NO closes it.
  static MHD_Result AcceptPolicy(void* self, const sockaddr*, socklen_t) {
    auto* server = static_cast<StationHttpServer*>(self);
    MHD_Daemon* daemon = server->daemon_;
    // The polling thread may accept a client before MHD_start_daemon has returned and daemon_ is
    // set. There is no count to ask for yet, so the client is let in.
    if (daemon == nullptr) {
      return MHD_YES;
    }
    // With 64 connections open the next one is refused; with 63 it is accepted.
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_CURRENT_CONNECTIONS);
    return info != nullptr && info->num_connections >= WebLimits::kConnections ? MHD_NO : MHD_YES;
  }

  static MHD_Result Handle(void* self, MHD_Connection* connection, const char* url,
                           const char* method, const char* version, const char* /*uploadData*/,
                           size_t* uploadSize, void** state) {
    auto* server = static_cast<StationHttpServer*>(self);
    // The first call for a request comes with its header only; it is
    // answered at once, so that a body is never read.
    if (*state == nullptr) {
      *state = server;
    }
    *uploadSize = 0;
    // The views Route takes of url, method and version point into the library's memory for this
    // connection, so an Answer holds copies and never the views.
    Answer answer = server->Route(connection, url, method, version);
    return server->Send(connection, std::move(answer));
  }

  // Consumes the Answer: the descriptor, if there is one, is closed on each path. The body is
  // copied by the library, because `a` is gone before the response has been sent.
  MHD_Result Send(MHD_Connection* connection, Answer a) {
    MHD_Response* response = a.fd >= 0 ? MHD_create_response_from_fd(a.fdSize, a.fd)
                                       : MHD_create_response_from_buffer(
                                             a.body.size(), a.body.data(), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr) {
      // No response was made to take the descriptor over, so it is closed here. MHD_NO then makes
      // the library close the connection.
      if (a.fd >= 0) {
        ::close(a.fd);
      }
      return MHD_NO;
    }
    MHD_add_response_header(response, "Content-Type", a.type.c_str());
    MHD_add_response_header(response, "Content-Security-Policy", kSecurityPolicy);
    MHD_add_response_header(response, "Referrer-Policy", "no-referrer");
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    if (a.caching == Caching::kNoStore) {
      MHD_add_response_header(response, "Cache-Control", "no-store");
    } else {
      MHD_add_response_header(response, "Cache-Control", "max-age=86400");
    }
    if (a.modified) {
      MHD_add_response_header(response, "Last-Modified", HttpDate(*a.modified).c_str());
    }
    if (a.allow) {
      MHD_add_response_header(response, "Allow", "GET, HEAD");
    }
    const MHD_Result queued = MHD_queue_response(connection, a.status, response);
    // Gives up only this function's reference. A queued response lives on until it is sent, and
    // its file is closed with it.
    MHD_destroy_response(response);
    return queued;
  }

  // The order of the checks decides which error a client sees: a POST with a body gets 405 and not
  // 413. Cases that find no file break out of the switch to the shared 404 at the end.
  Answer Route(MHD_Connection* connection, std::string_view url, std::string_view method,
               std::string_view version) {
    if (version != MHD_HTTP_VERSION_1_1 && version != MHD_HTTP_VERSION_1_0) {
      return Text(MHD_HTTP_HTTP_VERSION_NOT_SUPPORTED, "HTTP/1.0 or HTTP/1.1 only\n");
    }
    if (HeaderBytes(connection) > WebLimits::kHeaderBytes) {
      return Text(MHD_HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE, "Request header too large\n");
    }
    if (method != MHD_HTTP_METHOD_GET && method != MHD_HTTP_METHOD_HEAD) {
      Answer a = Text(MHD_HTTP_METHOD_NOT_ALLOWED, "Only GET and HEAD\n");
      a.allow = true;
      return a;
    }
    // Any Transfer-Encoding counts as a body. A Content-Length is accepted only as the exact text
    // "0", so a GET that states an empty body still works.
    const char* length =
        MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    if (MHD_lookup_connection_value(connection, MHD_HEADER_KIND,
                                    MHD_HTTP_HEADER_TRANSFER_ENCODING) != nullptr ||
        (length != nullptr && std::string_view(length) != "0")) {
      return Text(MHD_HTTP_CONTENT_TOO_LARGE, "No request body is accepted\n");
    }
    const RequestTarget target = ResolvePath(url, WebLimits::kPathBytes);
    switch (target.resource) {
      case Resource::kTooLong:
        return Text(MHD_HTTP_URI_TOO_LONG, "Path too long\n");
      case Resource::kPage:
        return Page();
      case Resource::kStatus: {
        Answer a;
        a.type = "application/json; charset=utf-8";
        a.body = StatusJson(Status());
        return a;
      }
      case Resource::kMetrics: {
        Answer a;
        a.type = "text/plain; version=0.0.4; charset=utf-8";
        a.body = MetricsText(Status());
        return a;
      }
      case Resource::kStyle:
      case Resource::kScript: {
        const bool style = target.resource == Resource::kStyle;
        Answer a;
        a.type = style ? "text/css; charset=utf-8" : "text/javascript; charset=utf-8";
        a.body = std::string(style ? PageStyle() : PageScript());
        return a;
      }
      case Resource::kChart:
        return ChartPng();
      case Resource::kColorgramme:
        return Colorgramme();
      case Resource::kChartList: {
        // Null when the argument is missing or has no value. KeepEncoded applies to the query too,
        // so percent escapes in the day arrive undecoded.
        const char* day = MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, "day");
        Answer a;
        a.type = "text/html; charset=utf-8";
        a.body = ChartListPage(board_.ChartsOfDay(day != nullptr ? day : "", kListedDays));
        return a;
      }
      case Resource::kSavedChart: {
        const ChartFolder folder(dir_, board_.ChartPrefix());
        ChartEntry info;
        // Open also fills in info, whose size and time go into the answer; they are used only when
        // a descriptor came back.
        const int fd = folder.Open(target.name, &info);
        if (fd >= 0) {
          Answer a;
          a.type = "image/png";
          a.fd = fd;
          a.fdSize = info.sizeBytes;
          a.caching = Caching::kForever;
          a.modified = info.modified;
          return a;
        }
        break;
      }
      case Resource::kLog: {
        // O_NOFOLLOW refuses a symbolic link as the last part of the path. O_NONBLOCK matters if
        // the name is a FIFO: a plain open would wait for a writer and stall every client on the
        // one thread.
        const int fd = ::open((dir_ / target.name).c_str(),
                              O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        struct stat st {};
        // Checked on the open descriptor, not on the path, so the result holds for the very file
        // that is sent.
        if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxLogBytes) {
          Answer a;
          a.type = "text/csv; charset=utf-8";
          a.fd = fd;
          // The size at this moment: lines appended to the log while it is being sent are left out
          // of this answer.
          a.fdSize = static_cast<std::uint64_t>(st.st_size);
          return a;
        }
        if (fd >= 0) {
          ::close(fd);
        }
        break;
      }
      case Resource::kNotFound:
        break;
    }
    return Text(MHD_HTTP_NOT_FOUND, "Not found\n");
  }

  // Adds up the header as it would stand on the wire, 4 bytes being the ": " and the line end of a
  // field: "Host" with the value "abc" counts 4 + 3 + 4 = 11. The request line is not included.
  static std::size_t HeaderBytes(MHD_Connection* connection) {
    std::size_t bytes = 0;
    MHD_get_connection_values(
        connection, MHD_HEADER_KIND,
        [](void* total, MHD_ValueKind, const char* key, const char* value) {
          *static_cast<std::size_t*>(total) +=
              std::strlen(key) + (value != nullptr ? std::strlen(value) : 0) + 4;
          return MHD_YES;
        },
        &bytes);
    return bytes;
  }

  // The status as published, with the current hour's figures counted now.
  StationStatus Status() {
    StationStatus s = board_.Status();
    const auto now = Clock::now();
    const auto hour = HourStart(now);
    s.hourElapsedS = std::chrono::duration_cast<std::chrono::seconds>(now - hour).count();
    const auto tally = board_.Hours(hour, hour + 1h);
    // No tally for the hour means nothing recorded. The count is in half seconds and the division
    // drops an odd one: 3001 gives 1500 s.
    s.hourRecordedS = tally.empty() ? 0 : tally.begin()->second.halfSeconds / 2;
    return s;
  }

  Answer Page() {
    PageData data;
    data.now = Clock::now();
    data.status = Status();
    data.recentEchoes = board_.RecentEchoes(data.now, 1h);
    const auto hour = HourStart(data.now);
    // At 12:50 this asks from 13:00 yesterday to 13:00 today, which makes 24 hours with the
    // current one.
    const auto tallies = board_.Hours(hour - 23h, hour + 1h);
    for (int i = 23; i >= 0; --i) {
      HourBar bar;
      bar.start = hour - std::chrono::hours(i);
      // An hour without a tally keeps known = false, so the page can tell it from an hour recorded
      // with no echoes.
      if (const auto it = tallies.find(bar.start); it != tallies.end()) {
        bar.echoes = it->second.echoes;
        bar.known = true;
      }
      data.last24.push_back(bar);
    }
    // The current hour counts as known even before it has a tally.
    data.last24.back().known = true;
    data.charts = board_.NewestCharts(kPageChartLinks, &data.chartTotal);
    Answer a;
    a.type = "text/html; charset=utf-8";
    a.body = MainPage(data);
    return a;
  }

  Answer ChartPng() {
    const auto now = std::chrono::steady_clock::now();
    // However many clients ask, the chart is encoded at most once a second,
    // and only when the program published a newer copy.
    if (png_.empty() || now - pngAt_ >= 1s) {
      auto [image, serial] = board_.Chart();
      // Serial 0 means that no chart has been published. If the serial is unchanged, pngAt_ stays
      // as it is, so the next new chart is encoded at the first request that finds it.
      if (serial != 0 && serial != pngSerial_) {
        png_ = Encode(image);
        pngSerial_ = serial;
        pngAt_ = now;
        ++encodings_;
      }
    }
    // Reached with nothing cached only until the first chart is published.
    if (png_.empty()) {
      return Text(MHD_HTTP_SERVICE_UNAVAILABLE, "No chart yet\n");
    }
    Answer a;
    a.type = "image/png";
    a.body = png_;
    return a;
  }

  Answer Colorgramme() {
    const auto now = Clock::now();
    const auto steady = std::chrono::steady_clock::now();
    // Read before the hours are fetched: a tally that changes in between leaves an older serial
    // here, so a later request draws again.
    const std::uint64_t serial = board_.TallySerial();
    // The first request draws at once. After that both conditions are needed: new tallies 20 s
    // after a drawing wait for the first request at 60 s or later, and unchanged tallies never
    // cause a redraw.
    if (colorgramme_.empty() ||
        (serial != colorgrammeSerial_ && steady - colorgrammeAt_ >= kColorgrammeInterval)) {
      const auto month = std::chrono::floor<std::chrono::days>(now) -
                         std::chrono::days(31);  // every hour of this month is after this
      const QImage image = DrawColorgramme(board_.Hours(month, now + 1h), now, Station(), dir_, board_.Status().version);
      colorgramme_ = Encode(image);
      colorgrammeSerial_ = serial;
      colorgrammeAt_ = steady;
    }
    Answer a;
    a.type = "image/png";
    a.body = colorgramme_;
    return a;
  }

  // The part of the chart prefix after its last slash: "a/b" gives "b", and a prefix without a
  // slash is returned whole.
  std::string Station() const {
    const std::string prefix = board_.ChartPrefix();
    const std::size_t slash = prefix.rfind('/');
    return slash == std::string::npos ? prefix : prefix.substr(slash + 1);
  }

  // RGB32 gives 32 bits a pixel, as PixelView reads them. The view only points into `image`, which
  // must live until EncodePng returns. The stride is passed in pixels, hence the division by 4.
  static std::string Encode(const QImage& source) {
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    const PixelView view{image.width(), image.height(),
                         reinterpret_cast<const std::uint32_t*>(image.constBits()),
                         image.bytesPerLine() / 4};
    const auto bytes = EncodePng(view, SystemClock().UtcNow());
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }

  std::filesystem::path dir_;
  StatusBoard& board_;
  // Atomic because the thread calling Listen stores it while the polling thread may already be
  // reading it in AcceptPolicy.
  std::atomic<MHD_Daemon*> daemon_{nullptr};
  int listenFd_ = -1;
  std::atomic<std::uint64_t> encodings_{0};
  // Touched on the polling thread only.
  std::string png_;
  // Starts at 0, the serial that stands for no chart, so the first published one differs from it.
  std::uint64_t pngSerial_ = 0;
  std::chrono::steady_clock::time_point pngAt_{};
  std::string colorgramme_;
  std::uint64_t colorgrammeSerial_ = 0;
  std::chrono::steady_clock::time_point colorgrammeAt_{};
};

WebServer::WebServer(const HttpAddress& address, std::filesystem::path stationDir,
                     StatusBoard& board)
    : address_(address),
      server_(std::make_unique<StationHttpServer>(std::move(stationDir), board)) {
  // Done in the body, when server_ is complete, because requests can arrive before Listen returns.
  port_ = server_->Listen(address_);
}

// Defined here, where StationHttpServer is a complete type, as unique_ptr needs to delete it.
WebServer::~WebServer() = default;

std::uint64_t WebServer::ChartEncodings() const {
  return server_->Encodings();
}

std::string WebServer::Url() const {
  HttpAddress shown = address_;
  shown.port = port_;
  return "http://" + shown.HostPort() + "/";
}

}  // namespace orvake::web
