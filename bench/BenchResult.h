#pragma once

// One line of the summary table that scripts/run-benchmarks prints at the
// end of `make bench`: measure, ours, reference, ratio, goal, met or not.
// Shell benchmarks print the same line themselves.

// System
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace zel::bench {

inline void printResult(const std::string& measure, const std::string& ours, const std::string& reference,
                        double ratio, const std::string& goal, bool met)
{
    std::printf("RESULT|%s|%s|%s|%.2f|%s|%s\n", measure.c_str(), ours.c_str(), reference.c_str(), ratio, goal.c_str(),
                met ? "met" : "MISSED");
    std::fflush(stdout);
}

inline std::string format(const char* pattern, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace zel::bench
