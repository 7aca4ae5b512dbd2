// main() of the benchmarks that make windows in their own process: the
// layer put together and the program's resources registered, as the
// program's own start-up does, then Google Benchmark.
#include <benchmark/benchmark.h>

#include "platform/layer.h"
#include "resources/resources.h"

int main(int argc, char** argv) {
  host::InstallLayer();
  InstallProgramResources();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
