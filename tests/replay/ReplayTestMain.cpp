// main() of the in-process tests that draw charts (the replay's and the
// simulator's): UTC as the local time, and a QGuiApplication (offscreen
// unless told otherwise) for the chart's text.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <QGuiApplication>

int main(int argc, char** argv) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
