/*
 * Settles the environment before Qt starts, then keeps the application alive throughout the
 * benchmark run.
 */
#include "GuiBench.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cstdlib>

namespace orvake::bench {

int RunGuiBenchmarks(int argc, char** argv) {
  ::setenv("TZ", "UTC", 1);
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  // With a count of 1, Qt parses only the program name, leaving benchmark flags for Initialize.
  int qtArgc = 1;
  QGuiApplication app(qtArgc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace orvake::bench
