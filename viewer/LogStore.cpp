#include "viewer/LogStore.h"

size_t LogRecordStore::appendLive(LogViewRecord record)
{
    m_records.push_back(std::move(record));
    size_t dropped = 0;
    while (m_records.size() > limit()) {
        m_records.pop_front();
        ++dropped;
    }
    return dropped;
}

void LogRecordStore::replaceWithFile(std::vector<LogViewRecord> records)
{
    m_records.clear();
    m_fileCount = records.size();
    for (LogViewRecord& r : records)
        m_records.push_back(std::move(r));
}
