#include "web/WebServer.h"

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QLoggingCategory>
#include <QPointer>
#include <QTcpSocket>
#include <QUrl>
#include <chrono>
#include <utility>

#include "clock/Clock.h"
#include "png/PngWriter.h"
#include "web/ChartFolder.h"
#include "web/ConnectionGuard.h"
#include "web/StationLogs.h"
#include "web/WebPages.h"

namespace orvake::web {

namespace {

using Status = QHttpServerResponder::StatusCode;
using Method = QHttpServerRequest::Method;

// Longest request path served; chart names are far shorter.
constexpr qsizetype kMaxPathBytes = 1024;
// A client that keeps asking while this much of its earlier answers is still
// unsent (it does not read them) is cut off: its answers would pile up in
// memory.
constexpr qint64 kMaxUnsentBytes = 1 << 20;

struct Response {
  Status status = Status::Ok;
  QByteArray type = "text/plain; charset=utf-8";
  QByteArray body;
  bool noStore = true;
  bool close = false;
};

Response Text(Status status, const char* text) {
  Response r;
  r.status = status;
  r.body = text;
  return r;
}

}  // namespace

// The HTTP layer on the server thread: answers every request itself (no
// route table), so that method, path and body are checked in one place.
class StationHttpServer : public QAbstractHttpServer {
 public:
  StationHttpServer(std::filesystem::path stationDir, StatusBoard& board,
                    std::atomic<std::uint64_t>& encodings)
      : dir_(std::move(stationDir)), board_(board), encodings_(encodings) {}

  // Runs on the server thread. Returns the port, or throws WebServerError.
  std::uint16_t Listen(const HttpAddress& address) {
    guard_ = new ConnectionGuard(this);
    const QHostAddress host(QString::fromStdString(address.host));
    if (!guard_->listen(host, address.port)) {
      const std::string reason = guard_->errorString().toStdString();
      delete guard_;
      guard_ = nullptr;
      throw WebServerError("cannot serve the web page at " + address.HostPort() + ": " + reason);
    }
    bind(guard_);
    return guard_->serverPort();
  }

 protected:
  bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override {
    if (guard_ != nullptr) {
      guard_->Answered(socket);
    }
    // Closing is always left to the event loop: the HTTP layer still uses
    // the socket's request state once this returns.
    const QPointer<QTcpSocket> alive(socket);
    if (socket->bytesToWrite() > kMaxUnsentBytes) {
      QMetaObject::invokeMethod(
          socket,
          [alive] {
            if (alive)
              alive->abort();
          },
          Qt::QueuedConnection);
      return true;
    }
    const Method method = request.method();
    Response r = Answer(method, request);
    if (request.value("Connection").toLower().contains("close")) {
      r.close = true;
    }
    QHttpServerResponder responder = makeResponder(request, socket);
    responder.writeStatusLine(r.status);
    responder.writeHeader("Content-Type", r.type);
    responder.writeHeader("Content-Length", QByteArray::number(r.body.size()));
    responder.writeHeader("X-Content-Type-Options", "nosniff");
    if (r.noStore) {
      responder.writeHeader("Cache-Control", "no-store");
    }
    if (r.status == Status::MethodNotAllowed) {
      responder.writeHeader("Allow", "GET, HEAD");
    }
    if (r.close) {
      responder.writeHeader("Connection", "close");
    }
    responder.writeBody(method == Method::Head ? QByteArray() : r.body);
    if (r.close) {
      QMetaObject::invokeMethod(
          socket,
          [alive] {
            if (alive)
              alive->disconnectFromHost();
          },
          Qt::QueuedConnection);
    }
    return true;
  }

  void missingHandler(const QHttpServerRequest&, QTcpSocket*) override {}

 private:
  Response Answer(Method method, const QHttpServerRequest& request) {
    if (method != Method::Get && method != Method::Head) {
      Response r = Text(Status::MethodNotAllowed, "Only GET and HEAD\n");
      r.close = !request.body().isEmpty();
      return r;
    }
    if (!request.body().isEmpty()) {
      Response r = Text(Status::PayloadTooLarge, "No request body is accepted\n");
      r.close = true;
      return r;
    }
    const QByteArray encoded = request.url().path(QUrl::FullyEncoded).toUtf8();
    if (encoded.size() > kMaxPathBytes) {
      return Text(Status::UriTooLong, "Path too long\n");
    }
    // The path as bytes, every %XX decoded once; names are checked on these.
    const QByteArray decoded = QByteArray::fromPercentEncoding(encoded);
    const std::string path(decoded.constData(), static_cast<std::size_t>(decoded.size()));

    if (path == "/") {
      return Page();
    }
    if (path == "/status.json") {
      Response r;
      r.type = "application/json; charset=utf-8";
      r.body = QByteArray::fromStdString(StatusJson(board_.Status()));
      return r;
    }
    if (path == "/chart.png") {
      return ChartPng();
    }
    if (path == "/charts/" || path == "/charts") {
      const std::string prefix = board_.ChartPrefix();
      std::size_t total = 0;
      const auto charts = ChartFolder(dir_, prefix).List(kListedCharts, &total);
      Response r;
      r.type = "text/html; charset=utf-8";
      r.body = QByteArray::fromStdString(ChartListPage(charts, total));
      return r;
    }
    constexpr std::string_view kCharts = "/charts/";
    if (path.starts_with(kCharts)) {
      const std::string prefix = board_.ChartPrefix();
      if (auto bytes =
              ChartFolder(dir_, prefix).Read(std::string_view(path).substr(kCharts.size()))) {
        Response r;
        r.type = "image/png";
        r.body = QByteArray::fromStdString(*bytes);
        r.noStore = false;
        return r;
      }
    }
    return Text(Status::NotFound, "Not found\n");
  }

  Response Page() {
    PageData data;
    data.status = board_.Status();
    const auto now = std::chrono::system_clock::now();
    const StationLogs logs(dir_);
    data.recentEchoes = logs.RecentEchoes(now);
    data.hours = logs.Today(now);
    const std::string prefix = board_.ChartPrefix();
    data.charts = ChartFolder(dir_, prefix).List(kPageChartLinks, &data.chartTotal);
    Response r;
    r.type = "text/html; charset=utf-8";
    r.body = QByteArray::fromStdString(MainPage(data));
    return r;
  }

  Response ChartPng() {
    const auto now = std::chrono::steady_clock::now();
    // However many clients ask, the chart is encoded at most once a second,
    // and only when the program published a newer copy.
    if (png_.isEmpty() || now - pngAt_ >= std::chrono::seconds(1)) {
      auto [image, serial] = board_.Chart();
      if (serial != 0 && serial != pngSerial_) {
        const PixelView view{image.width(), image.height(),
                             reinterpret_cast<const std::uint32_t*>(image.constBits()),
                             image.bytesPerLine() / 4};
        const auto bytes = EncodePng(view, SystemClock().UtcNow());
        png_ = QByteArray(reinterpret_cast<const char*>(bytes.data()),
                          static_cast<qsizetype>(bytes.size()));
        pngSerial_ = serial;
        pngAt_ = now;
        ++encodings_;
      }
    }
    if (png_.isEmpty()) {
      return Text(Status::ServiceUnavailable, "No chart yet\n");
    }
    Response r;
    r.type = "image/png";
    r.body = png_;
    return r;
  }

  std::filesystem::path dir_;
  StatusBoard& board_;
  std::atomic<std::uint64_t>& encodings_;
  ConnectionGuard* guard_ = nullptr;  // child of this
  QByteArray png_;
  std::uint64_t pngSerial_ = 0;
  std::chrono::steady_clock::time_point pngAt_{};
};

WebServer::WebServer(const HttpAddress& address, std::filesystem::path stationDir,
                     StatusBoard& board)
    : address_(address) {
  // What clients send must never reach the station's standard error: the
  // HTTP layer's own warnings (one per odd request) stay quiet.
  QLoggingCategory::setFilterRules(QStringLiteral("qt.httpserver*=false"));
  thread_.setObjectName(QStringLiteral("orvake-web"));
  server_ = new StationHttpServer(std::move(stationDir), board, encodings_);
  server_->moveToThread(&thread_);
  thread_.start();
  std::string error;
  QMetaObject::invokeMethod(
      server_,
      [this, &error] {
        try {
          port_ = server_->Listen(address_);
        } catch (const WebServerError& e) {
          error = e.what();
        }
      },
      Qt::BlockingQueuedConnection);
  if (!error.empty()) {
    QMetaObject::invokeMethod(
        server_, [this] { delete server_; }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
    throw WebServerError(error);
  }
}

WebServer::~WebServer() {
  QMetaObject::invokeMethod(
      server_, [this] { delete server_; }, Qt::BlockingQueuedConnection);
  thread_.quit();
  thread_.wait();
}

std::string WebServer::Url() const {
  HttpAddress shown = address_;
  shown.port = port_;
  return "http://" + shown.HostPort() + "/";
}

}  // namespace orvake::web
