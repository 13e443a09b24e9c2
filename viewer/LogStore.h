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
