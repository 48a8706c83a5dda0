// The benchmarks of Ruckpak, and the summary of their figures against the
// goals: each figure is a ratio to a floor measured in the same run, or a
// quantity measured directly (throughput, peak resident size).
#include <benchmark/benchmark.h>

#include "BenchHost.h"

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  PrintFigures();
  benchmark::Shutdown();
  return 0;
}
