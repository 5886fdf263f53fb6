// Text on the chart is drawn with QPainter, which needs a QGuiApplication in
// the process; local clock readings are made deterministic by a fixed zone.
#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>
#include <QGuiApplication>

int main(int argc, char** argv) {
  setenv("TZ", "UTC", 1);
  tzset();
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
