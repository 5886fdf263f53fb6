/*
 * Carries a signal from its handler to Qt code through a non-blocking pipe kept in file-wide
 * variables. The handler writes one byte; Poll, called by the notifier or directly, empties the
 * pipe and emits once.
 */
#include "app/ShutdownSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <csignal>
#include <system_error>

namespace orvake {

namespace {

constexpr std::array kShutdownSignals{SIGTERM, SIGINT, SIGHUP};

// Written only while no handler is installed; read by the handler.
int pipeFds[2] = {-1, -1};

extern "C" void OnShutdownSignal(int signalNumber) {
  // The write may change errno, which the interrupted code may be about to read.
  const int savedErrno = errno;
  const unsigned char byte = static_cast<unsigned char>(signalNumber);
  // A full pipe already holds a request; losing this one changes nothing.
  [[maybe_unused]] const ssize_t written = ::write(pipeFds[1], &byte, 1);
  errno = savedErrno;
}

}  // namespace

ShutdownSignals::ShutdownSignals(QObject* parent) : QObject(parent) {
  if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::system_error(errno, std::generic_category(), "Cannot create the signal pipe");
  }
  notifier_ = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &ShutdownSignals::Poll);

  // Installed last, once the pipe is there for the handler to write to.
  struct sigaction action {};
  action.sa_handler = OnShutdownSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int s : kShutdownSignals) {
    ::sigaction(s, &action, nullptr);
  }
}

ShutdownSignals::~ShutdownSignals() {
  // The handlers go first, so that none writes to a closed descriptor.
  for (const int s : kShutdownSignals) {
    ::signal(s, SIG_DFL);
  }
  delete notifier_;
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
  pipeFds[0] = pipeFds[1] = -1;
}

void ShutdownSignals::Poll() {
  int last = 0;
  unsigned char byte = 0;
  // SIGINT (2) and then SIGTERM (15) waiting together give one Requested(15); the read fails on an
  // empty pipe, which ends the loop.
  while (::read(pipeFds[0], &byte, 1) == 1) {
    last = byte;
  }
  if (last != 0) {
    received_ = true;
    emit Requested(last);
  }
}

}  // namespace orvake
