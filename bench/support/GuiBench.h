// The benchmarks' run inside a QGuiApplication: the chart draws its text
// through Qt, so the programs that draw charts run their benchmarks here.
#pragma once

namespace orvake::bench {

// Runs the benchmarks named on the command line under an offscreen
// QGuiApplication (unless QT_QPA_PLATFORM says otherwise), in UTC. Returns
// the program's exit status.
int RunGuiBenchmarks(int argc, char** argv);

}  // namespace orvake::bench
