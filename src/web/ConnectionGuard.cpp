#include "web/ConnectionGuard.h"

namespace orvake::web {

namespace {

constexpr int kSweepIntervalMs = 1000;
constexpr const char* kTooLarge =
    "HTTP/1.1 431 Request Header Fields Too Large\r\n"
    "Content-Type: text/plain; charset=utf-8\r\nContent-Length: 18\r\nConnection: close\r\n\r\n"
    "Request too large\n";

}  // namespace

ConnectionGuard::ConnectionGuard(QObject* parent) : QTcpServer(parent) {
  clock_.start();
  sweep_.setInterval(kSweepIntervalMs);
  connect(&sweep_, &QTimer::timeout, this, &ConnectionGuard::Sweep);
  sweep_.start();
}

void ConnectionGuard::incomingConnection(qintptr descriptor) {
  // Sockets whose objects were deleted elsewhere leave their entries behind.
  Sweep();
  while (connections_.size() >= kMaxConnections) {
    auto quietest = connections_.begin();
    for (auto it = connections_.begin(); it != connections_.end(); ++it) {
      if (it->lastActiveMs < quietest->lastActiveMs) {
        quietest = it;
      }
    }
    Drop(quietest.key());
  }

  auto* socket = new QTcpSocket(this);
  if (!socket->setSocketDescriptor(descriptor)) {
    delete socket;
    return;
  }
  // The socket stops reading from the network once this much is unread, so a
  // client can never make it buffer more.
  socket->setReadBufferSize(kReadBufferBytes);
  Connection& c = connections_[socket];
  c.socket = socket;
  c.lastActiveMs = clock_.elapsed();
  // Connected before the HTTP layer's own slots, so this runs first.
  connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Received(socket); });
  connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] {
    const auto it = connections_.find(socket);
    if (it != connections_.end()) {
      it->lastActiveMs = clock_.elapsed();
    }
  });
  connect(socket, &QObject::destroyed, this, [this, socket] { connections_.remove(socket); });
  // QTcpServer announces it (newConnection) once this returns.
  addPendingConnection(socket);
}

void ConnectionGuard::Received(QTcpSocket* socket) {
  const auto it = connections_.find(socket);
  if (it == connections_.end()) {
    return;
  }
  it->lastActiveMs = clock_.elapsed();
  if (it->unansweredBytes == 0) {
    it->requestStartMs = it->lastActiveMs;
  }
  // The HTTP layer reads everything at each readyRead, so what is available
  // now arrived since the last one.
  it->unansweredBytes += socket->bytesAvailable();
  if (it->unansweredBytes <= kMaxRequestBytes) {
    return;
  }
  // The HTTP layer must not see this request any more.
  disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
  it->unansweredBytes = 0;
  it->refused = true;
  socket->write(kTooLarge);
  socket->disconnectFromHost();
}

void ConnectionGuard::Answered(QTcpSocket* socket) {
  const auto it = connections_.find(socket);
  if (it != connections_.end()) {
    it->unansweredBytes = 0;
    it->lastActiveMs = clock_.elapsed();
  }
}

void ConnectionGuard::Sweep() {
  const qint64 now = clock_.elapsed();
  for (auto it = connections_.begin(); it != connections_.end();) {
    if (it->socket.isNull()) {
      it = connections_.erase(it);
    } else if (now - it->lastActiveMs > kIdleTimeoutMs ||
               (it->unansweredBytes > 0 && !it->refused &&
                now - it->requestStartMs > kRequestTimeoutMs) ||
               it->socket->state() == QAbstractSocket::UnconnectedState) {
      QTcpSocket* socket = it.key();
      ++it;
      Drop(socket);
    } else {
      ++it;
    }
  }
}

void ConnectionGuard::Drop(QTcpSocket* socket) {
  const auto it = connections_.find(socket);
  if (it == connections_.end()) {
    return;
  }
  QPointer<QTcpSocket> alive = it->socket;
  connections_.erase(it);
  if (alive) {
    // abort() lets the HTTP layer free its request state (it listens for
    // disconnected); deleteLater covers a layer that stopped listening.
    alive->abort();
    alive->deleteLater();
  }
}

}  // namespace orvake::web
