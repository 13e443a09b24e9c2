#pragma once

// The Google Benchmark side of the summary table: a reporter that keeps the
// real time of every run, and the ratio goals between two runs that a
// benchmark declares, printed as table rows once all have run.

#include "bench/BenchResult.h"

// Benchmark
#include <benchmark/benchmark.h>

// System
#include <map>
#include <string>
#include <vector>

namespace zel::bench {

struct RatioGoal
{
    std::string measure;
    std::string ours;      // run name, e.g. "BM_PaintTree"
    std::string reference; // run name; empty: `limit` is in seconds per iteration
    double limit = 1;
    bool atMost = true; // ours / reference <= limit, else >= limit
};

inline std::vector<RatioGoal>& ratioGoals()
{
    static std::vector<RatioGoal> goals;
    return goals;
}

// For a file-scope `static const bool`, beside the BENCHMARK lines.
inline bool addRatioGoal(RatioGoal goal)
{
    ratioGoals().push_back(std::move(goal));
    return true;
}

class GoalReporter : public benchmark::ConsoleReporter
{
public:
    // Without colours: their escapes would stand before a row's mark.
    GoalReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                m_seconds[run.benchmark_name()] =
                    run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }

    // Seconds per iteration of a run, 0 when it did not run.
    double seconds(const std::string& name) const
    {
        const auto it = m_seconds.find(name);
        return it == m_seconds.end() ? 0 : it->second;
    }

    // One row; FAILED when either run is missing. False when it failed.
    bool printRow(const RatioGoal& goal) const
    {
        const double ours = seconds(goal.ours);
        const double reference = goal.reference.empty() ? goal.limit : seconds(goal.reference);
        if (ours <= 0 || reference <= 0) {
            printFailed(goal.measure, "no time for " + (ours <= 0 ? goal.ours : goal.reference));
            return false;
        }
        const double ratio = ours / reference;
        if (goal.reference.empty()) {
            printResult(goal.measure, time(ours), "-", ratio, (goal.atMost ? "<= " : ">= ") + time(goal.limit),
                        goal.atMost ? ratio <= 1 : ratio >= 1);
            return true;
        }
        printResult(goal.measure, time(ours), goal.reference + " " + time(reference), ratio,
                    (goal.atMost ? "<= " : ">= ") + format("%g", goal.limit),
                    goal.atMost ? ratio <= goal.limit : ratio >= goal.limit);
        return true;
    }

    // Every declared goal's row; false when one failed.
    bool printRows() const
    {
        bool ok = true;
        for (const RatioGoal& goal : ratioGoals())
            ok = printRow(goal) && ok;
        return ok;
    }

    static std::string time(double seconds)
    {
        if (seconds >= 1)
            return format("%.3f s", seconds);
        if (seconds >= 1e-3)
            return format("%.3f ms", seconds * 1e3);
        return format("%.2f us", seconds * 1e6);
    }

private:
    std::map<std::string, double> m_seconds;
};

// The run of a benchmark program: every benchmark, then the goal rows.
// The exit status is non-zero when a row could not be measured.
inline int runWithGoals(int* argc, char** argv)
{
    benchmark::Initialize(argc, argv);
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.printRows() ? 0 : 1;
}

} // namespace zel::bench
