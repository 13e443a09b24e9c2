#include "viewer/LogStore.h"

// Qt
#include <QSet>

// System
#include <functional>
#include <queue>
#include <unordered_set>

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

namespace zel::viewer {

std::vector<size_t> SizingSample(const LogRecordStore& records, size_t edge, size_t longest, size_t spread)
{
    const size_t n = records.size();
    std::vector<size_t> out;
    if (n == 0)
        return out;
    for (size_t i = 0; i < std::min(edge, n); ++i) {
        out.push_back(i);
        out.push_back(n - 1 - i);
    }
    if (spread > 0)
        for (size_t i = 0; i < n; i += std::max<size_t>(1, n / spread))
            out.push_back(i);

    bool kinds[256] = {};
    // Records of a file share one text per group: its address settles most
    // records without hashing the text.
    std::unordered_set<const QChar*> seenText;
    QSet<QString> seenGroup;
    size_t deepest = 0, shallowest = 0;
    using Entry = std::pair<qsizetype, size_t>; // message size, index
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> longestMessages;
    for (size_t i = 0; i < n; ++i) {
        const LogViewRecord& r = records[i];
        bool& kind = kinds[static_cast<unsigned char>(r.kind)];
        if (!kind) {
            kind = true;
            out.push_back(i);
        }
        if (seenText.insert(r.group.constData()).second && !seenGroup.contains(r.group)) {
            seenGroup.insert(r.group);
            out.push_back(i);
        }
        if (r.depth > records[deepest].depth)
            deepest = i;
        if (r.depth < records[shallowest].depth)
            shallowest = i;
        if (longestMessages.size() < longest) {
            longestMessages.emplace(r.message.size(), i);
        } else if (longest > 0 && r.message.size() > longestMessages.top().first) {
            longestMessages.pop();
            longestMessages.emplace(r.message.size(), i);
        }
    }
    out.push_back(deepest);
    out.push_back(shallowest);
    for (; !longestMessages.empty(); longestMessages.pop())
        out.push_back(longestMessages.top().second);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

} // namespace zel::viewer
