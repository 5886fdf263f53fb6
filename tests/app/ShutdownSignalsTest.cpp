/*
 * Raises real termination signals in the test process and checks that each reaches the Requested
 * signal, through the event loop or through a direct Poll().
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <csignal>

#include "app/ShutdownSignals.h"

namespace orvake {
namespace {

TEST(WindowShutdownSignals, EachTerminationSignalBecomesOneRequest) {
  for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
    // Constructed before raise(), since an unhandled signal would end the test process.
    ShutdownSignals shutdown;
    QSignalSpy spy(&shutdown, &ShutdownSignals::Requested);
    ASSERT_EQ(::raise(signalNumber), 0);  // handled: the test process lives on
    EXPECT_TRUE(spy.wait(2000)) << signalNumber;
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), signalNumber);
    EXPECT_TRUE(shutdown.Received());
  }
}

TEST(WindowShutdownSignals, PollTakesASignalWithoutTheEventLoop) {
  ShutdownSignals shutdown;
  QSignalSpy spy(&shutdown, &ShutdownSignals::Requested);
  ASSERT_EQ(::raise(SIGTERM), 0);
  ASSERT_EQ(::raise(SIGTERM), 0);
  // Both handlers have run by now, yet Received() stays false until Poll() takes the signals.
  EXPECT_FALSE(shutdown.Received());
  shutdown.Poll();
  EXPECT_TRUE(shutdown.Received());
  EXPECT_EQ(spy.count(), 1);  // two signals, one request
}

}  // namespace
}  // namespace orvake
