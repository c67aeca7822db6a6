#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

// One comparison printed after the runs, of `measured` over `baseline` (the figure over its floor,
// both measured in this run), against the goal it should reach. Without a `value` it compares
// rates (items or bytes per second, whichever the two report; higher is better, the goal is a
// least ratio); with one it compares that counter, or "time" (real time per iteration), where
// lower is better and the goal is a greatest ratio. A goal of 0 prints the ratio for information.
struct BenchRatio
{
    std::string measured;
    std::string baseline;
    double goal = 0;
    std::string value = {};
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
            std::map<std::string, double>& kept = values[run.benchmark_name()];
            for (const auto& [name, counter] : run.counters)
                kept[name] = counter.value;
            kept["time"] = run.GetAdjustedRealTime();
            for (const char* rate : {"items_per_second", "bytes_per_second"}) {
                const auto it = run.counters.find(rate);
                if (it != run.counters.end())
                    rates[run.benchmark_name()] = it->second.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The value of a run, when it reported one.
    bool find(const std::string& run, const std::string& value, double& found) const
    {
        if (value.empty()) {
            const auto it = rates.find(run);
            if (it == rates.end())
                return false;
            found = it->second;
            return true;
        }
        const auto kept = values.find(run);
        if (kept == values.end())
            return false;
        const auto it = kept->second.find(value);
        if (it == kept->second.end())
            return false;
        found = it->second;
        return true;
    }

    std::map<std::string, double> rates;
    std::map<std::string, std::map<std::string, double>> values;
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
        double measured = 0, baseline = 0;
        if (!reporter.find(ratio.measured, ratio.value, measured) ||
            !reporter.find(ratio.baseline, ratio.value, baseline) || baseline <= 0)
            continue;
        const double value = measured / baseline;
        const bool lowerIsBetter = !ratio.value.empty();
        const bool met = lowerIsBetter ? value <= ratio.goal : value >= ratio.goal;
        const std::string what = ratio.value.empty() ? std::string("rate") : ratio.value;
        if (ratio.goal <= 0) {
            std::printf("ratio %s / %s = %.2f (%s %.4g / %.4g; no goal)\n", ratio.measured.c_str(),
                        ratio.baseline.c_str(), value, what.c_str(), measured, baseline);
            continue;
        }
        std::printf("ratio %s / %s = %.2f (%s %.4g / %.4g; goal %s %.2f: %s)\n", ratio.measured.c_str(),
                    ratio.baseline.c_str(), value, what.c_str(), measured, baseline, lowerIsBetter ? "<=" : ">=",
                    ratio.goal, met ? "met" : "NOT met");
    }
    std::fflush(stdout);
    benchmark::Shutdown();
    return 0;
}
