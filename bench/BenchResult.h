#pragma once

// One line of the summary table that scripts/run-benchmarks prints at the
// end of `make bench`: measure, ours, reference, ratio, goal, met or not.
// Shell benchmarks print the same line themselves. A benchmark that cannot
// measure prints a FAILED line and exits non-zero.

// System
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// A row shown beside the goals, without a goal of its own.
inline void printAside(const std::string& measure, const std::string& ours, const std::string& reference, double ratio)
{
    std::printf("RESULT|%s|%s|%s|%.2f|-|-\n", measure.c_str(), ours.c_str(), reference.c_str(), ratio);
    std::fflush(stdout);
}

inline void printFailed(const std::string& measure, const std::string& why)
{
    std::printf("RESULT|%s|%s|-|-|-|FAILED\n", measure.c_str(), why.c_str());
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

// A field of /proc/self/status in KiB ("VmRSS:", "VmHWM:"), 0 when absent.
inline long statusKiB(const char* field)
{
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return 0;
    char line[256];
    long value = 0;
    const size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, field, n) == 0) {
            value = std::strtol(line + n, nullptr, 10);
            break;
        }
    std::fclose(status);
    return value;
}

// Starts the peak resident size (VmHWM) over from the current size.
inline void resetPeakResident()
{
    if (std::FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", refs);
        std::fclose(refs);
    }
}

} // namespace zel::bench
