#pragma once

#include "viewer/LogRecord.h"

// System
#include <algorithm>
#include <deque>
#include <vector>

// The viewer's records, oldest first. Live records are capped: the oldest
// go while the store holds more than the larger of 999 and the record count
// of the last file read, so a large file stays whole and live records never
// grow the store without bound.
class LogRecordStore
{
public:
    static constexpr size_t kLiveLimit = 999;

    size_t size() const { return m_records.size(); }
    bool empty() const { return m_records.empty(); }
    const LogViewRecord& operator[](size_t i) const { return m_records[i]; }
    LogViewRecord& operator[](size_t i) { return m_records[i]; }
    auto begin() { return m_records.begin(); }
    auto end() { return m_records.end(); }
    auto begin() const { return m_records.begin(); }
    auto end() const { return m_records.end(); }

    size_t limit() const { return std::max(kLiveLimit, m_fileCount); }
    // Appends; returns how many of the oldest records were dropped.
    size_t appendLive(LogViewRecord record);
    // The records of a file replace the store.
    void replaceWithFile(std::vector<LogViewRecord> records);

private:
    std::deque<LogViewRecord> m_records;
    size_t m_fileCount = 0;
};

namespace zel::viewer {

// The records a column sizing of a large store measures: the first and the
// last `edge` (the rows shown after opening or following the end), the
// first record of every severity and group, the deepest and shallowest
// level, the `longest` longest messages and `spread` records spread evenly
// over the store. Indexes ascending, each once. Measuring these instead of
// every record keeps opening a million-line file from formatting a million
// rows; the widths can only miss a text that is wide for its byte count.
std::vector<size_t> SizingSample(const LogRecordStore& records, size_t edge = 100, size_t longest = 64,
                                 size_t spread = 1000);

} // namespace zel::viewer
