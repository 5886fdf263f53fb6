// main() of the chart benchmarks.
#include "GuiBench.h"

int main(int argc, char** argv) { return orvake::bench::RunGuiBenchmarks(argc, argv); }
