#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

// One comparison printed after the runs: the rate of `measured` over the rate of `baseline`
// (items or bytes per second, whichever the two report), against the goal it should reach.
struct BenchRatio
{
    std::string measured;
    std::string baseline;
    double goal = 0;
};

namespace benchdetail {

// The console's report, remembering each run's rate so the ratios can be told at the end.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            for (const char* rate : {"items_per_second", "bytes_per_second"}) {
                const auto it = run.counters.find(rate);
                if (it != run.counters.end())
                    rates[run.benchmark_name()] = it->second.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> rates;
};

} // namespace benchdetail

// Runs the registered benchmarks once the program's own set-up (an application object, a
// temporary home) is in place, then prints each ratio whose two runs were measured in this run;
// the benchmark programs' mains end with it.
inline int runBenchmarks(int argc, char** argv, const std::vector<BenchRatio>& ratios = {})
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchdetail::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const BenchRatio& ratio : ratios) {
        const auto measured = reporter.rates.find(ratio.measured);
        const auto baseline = reporter.rates.find(ratio.baseline);
        if (measured == reporter.rates.end() || baseline == reporter.rates.end() || baseline->second <= 0)
            continue;
        const double value = measured->second / baseline->second;
        std::printf("ratio %s / %s = %.2f (goal >= %.2f: %s)\n", ratio.measured.c_str(), ratio.baseline.c_str(),
                    value, ratio.goal, value >= ratio.goal ? "met" : "NOT met");
    }
    std::fflush(stdout);
    benchmark::Shutdown();
    return 0;
}
