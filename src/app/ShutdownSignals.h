#pragma once

#include <QObject>

class QSocketNotifier;

namespace orvake {

// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the thread that owns
// this object: the handler only writes the signal number into a pipe
// (async-signal-safe), and a socket notifier on the pipe's read end emits
// Requested from the event loop. One instance at a time; the destructor puts
// the default handling back.
class ShutdownSignals : public QObject {
  Q_OBJECT

 public:
  explicit ShutdownSignals(QObject* parent = nullptr);
  ~ShutdownSignals() override;
  ShutdownSignals(const ShutdownSignals&) = delete;
  ShutdownSignals& operator=(const ShutdownSignals&) = delete;

  // True once a signal has been taken from the pipe.
  bool Received() const { return received_; }
  // Takes every pending signal from the pipe now, without waiting for the
  // event loop; emits Requested if there was one.
  void Poll();

 signals:
  void Requested(int signalNumber);

 private:
  QSocketNotifier* notifier_ = nullptr;
  bool received_ = false;
};

}  // namespace orvake
