#pragma once

#include <benchmark/benchmark.h>

// Runs the registered benchmarks once the program's own set-up (an application object, a
// temporary home) is in place; the benchmark programs' mains end with it.
inline int runBenchmarks(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
