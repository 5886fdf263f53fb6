#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <ctime>

int main(int argc, char** argv) {
  // Local time is UTC, so clock readings give fixed names and labels.
  setenv("TZ", "UTC", 1);
  tzset();
  // The window opens the default capture device; these tests must not reach
  // a sound server that happens to run on the machine (nor start one).
  setenv("PULSE_SERVER", "unix:/nonexistent/orvake-window-tests", 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Wintest"));
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
