#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace orvake::web {

// The listening socket of the web server, which also keeps its connections
// within bounds before the HTTP layer sees them:
// - at most kMaxConnections at once: a new client closes the connection that
//   has been quiet longest, so idle or stalled clients can never lock a new
//   one out;
// - a request may not exceed kMaxRequestBytes (request line, headers and any
//   body together): it is answered 431 and the connection closed;
// - a connection with no traffic either way for kIdleTimeoutMs is closed, also
//   one whose client stopped reading in the middle of a download;
// - a request must be complete within kRequestTimeoutMs of its first byte
//   (slow senders, and bytes that are not HTTP, which the HTTP layer neither
//   answers nor closes).
// Lives on the server's thread.
class ConnectionGuard : public QTcpServer {
  Q_OBJECT

 public:
  static constexpr int kMaxConnections = 100;
  static constexpr qint64 kMaxRequestBytes = 16 * 1024;
  static constexpr qint64 kReadBufferBytes = 64 * 1024;
  static constexpr qint64 kIdleTimeoutMs = 20000;
  static constexpr qint64 kRequestTimeoutMs = 5000;

  explicit ConnectionGuard(QObject* parent = nullptr);

  // A request on `socket` was answered: its bytes no longer count.
  void Answered(QTcpSocket* socket);
  int Open() const { return static_cast<int>(connections_.size()); }

 protected:
  void incomingConnection(qintptr descriptor) override;

 private:
  struct Connection {
    QPointer<QTcpSocket> socket;
    qint64 lastActiveMs = 0;
    qint64 unansweredBytes = 0;
    qint64 requestStartMs = 0;  // first byte of the request not yet answered
    bool refused = false;       // answered 431, closing
  };

  void Received(QTcpSocket* socket);
  void Sweep();
  void Drop(QTcpSocket* socket);

  QHash<QTcpSocket*, Connection> connections_;
  QElapsedTimer clock_;
  QTimer sweep_;
};

}  // namespace orvake::web
