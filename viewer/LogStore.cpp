/*
 * Keeps log records as small fixed-size entries and gets each message either from memory or from
 * the open log file. Entries and in-memory texts are two queues aligned at their newest ends, so a
 * text is found by counting back from the end. That holds while file records precede live ones, so
 * a file must be read to its end before a live record is appended. The sampling at the end works
 * on sizes and numbers and reads no message.
 */
#include "viewer/LogStore.h"

#include "viewer/LogFile.h"

// Qt
#include <QFile>
#include <QSet>

// System
#include <functional>
#include <queue>
#include <unistd.h>

// Defined here, where QFile is a complete type: the header only declares it, and destroying its
// unique_ptr needs the full class.
LogRecordStore::LogRecordStore() = default;
LogRecordStore::~LogRecordStore() = default;

void LogRecordStore::clear()
{
    // The reader holds a reference to the file, so it goes before the file does. m_fileCount is
    // left alone; each caller sets it.
    m_reader.reset();
    m_groupsByBytes.clear();
    m_entries.clear();
    m_texts.clear();
    m_groupTexts.clear();
    m_groupNumbers.clear();
    m_file.reset();
}

// The number is the text's index in m_groupTexts. Dropping records removes no text, so numbers
// stay valid until clear().
std::uint32_t LogRecordStore::groupNumber(const QString& text)
{
    auto it = m_groupNumbers.constFind(text);
    if (it == m_groupNumbers.constEnd()) {
        it = m_groupNumbers.insert(text, static_cast<std::uint32_t>(m_groupTexts.size()));
        m_groupTexts.push_back(text);
    }
    return *it;
}

LogRecordStore::Entry LogRecordStore::entryOf(const LogViewRecord& record)
{
    Entry e;
    e.time = record.time;
    e.depth = record.depth;
    e.kind = static_cast<std::int16_t>(record.kind);
    e.group = groupNumber(record.group);
    e.flags = static_cast<std::uint8_t>((record.hidden ? Hidden : 0) | (record.rowHidden ? RowHidden : 0));
    return e;
}

void LogRecordStore::dropOldest()
{
    // Records not in the file are the newest: their texts leave last.
    if (!(m_entries.front().flags & InFile))
        m_texts.pop_front();
    m_entries.pop_front();
}

LogViewRecord LogRecordStore::operator[](size_t i) const
{
    const Entry& e = m_entries[i];
    LogViewRecord r;
    r.time = e.time;
    r.kind = e.kind;
    r.depth = e.depth;
    r.group = m_groupTexts[e.group];
    r.message = message(i);
    r.hidden = e.flags & Hidden;
    r.rowHidden = e.flags & RowHidden;
    return r;
}

qsizetype LogRecordStore::messageSize(size_t i) const
{
    const Entry& e = m_entries[i];
    if (e.flags & InFile)
        return e.length;
    // With 1000 entries and 3 texts, entry 997 has text 0 and entry 999 has text 2.
    return m_texts[i - (m_entries.size() - m_texts.size())].size();
}

QByteArray LogRecordStore::message(size_t i) const
{
    const Entry& e = m_entries[i];
    if (!(e.flags & InFile))
        return m_texts[i - (m_entries.size() - m_texts.size())];
    // A file changed since it was read gives what is there now, never more
    // than the record's length.
    char buffer[zel::viewer::kMaxLineSize];
    const off_t at = static_cast<off_t>((std::uint64_t(e.atHigh) << 32) | e.atLow);
    ssize_t got = -1;
    if (m_file && m_file->handle() >= 0)
        do
            got = ::pread(m_file->handle(), buffer, std::min<size_t>(e.length, sizeof buffer), at);
        while (got < 0 && errno == EINTR);
    return got > 0 ? zel::viewer::validUtf8(buffer, got) : QByteArray();
}

void LogRecordStore::setHidden(size_t i, bool hidden)
{
    // Changes one bit and keeps the rest: losing InFile would send message() to m_texts for a text
    // that is not there.
    auto& flags = m_entries[i].flags;
    flags = static_cast<std::uint8_t>(hidden ? flags | Hidden : flags & ~Hidden);
}

void LogRecordStore::setRowHidden(size_t i, bool hidden)
{
    auto& flags = m_entries[i].flags;
    flags = static_cast<std::uint8_t>(hidden ? flags | RowHidden : flags & ~RowHidden);
}

size_t LogRecordStore::appendLive(LogViewRecord record)
{
    // The entry is made before the message is moved out of the record. After a file of 5000
    // records the limit is 5000, so one append drops the oldest file record.
    m_entries.push_back(entryOf(record));
    m_texts.push_back(std::move(record.message));
    size_t dropped = 0;
    while (m_entries.size() > limit()) {
        dropOldest();
        ++dropped;
    }
    return dropped;
}

void LogRecordStore::replaceWithFile(std::vector<LogViewRecord> records)
{
    clear();
    m_fileCount = records.size();
    for (LogViewRecord& r : records) {
        m_entries.push_back(entryOf(r));
        m_texts.push_back(std::move(r.message));
    }
}

void LogRecordStore::readFile(std::unique_ptr<QFile> file)
{
    beginFile(std::move(file));
    while (readMore()) {
    }
}

void LogRecordStore::beginFile(std::unique_ptr<QFile> file)
{
    clear();
    m_fileCount = 0;
    m_file = std::move(file);
    m_reader = std::make_unique<zel::viewer::LogLineReader>(*m_file);
}

bool LogRecordStore::readMore(qint64 maxBytes)
{
    if (!m_reader)
        return false;
    const bool more = m_reader->step(maxBytes, [&](const zel::viewer::LogLineFields& line) {
        auto it = m_groupsByBytes.constFind(line.group);
        if (it == m_groupsByBytes.constEnd()) {
            // The line's group bytes are valid only during this call, so the key stored in the
            // hash must be a deep copy.
            const QByteArray owned(line.group.constData(), line.group.size());
            it = m_groupsByBytes.insert(owned, groupNumber(QString::fromUtf8(owned)));
        }
        Entry e;
        e.time = line.time;
        e.depth = line.depth;
        e.kind = static_cast<std::int16_t>(line.kind);
        e.group = *it;
        // The place is split into 48 bits to keep the entry small: 4294967301 is stored as atHigh
        // 1 and atLow 5.
        e.atLow = static_cast<std::uint32_t>(line.messageAt);
        e.atHigh = static_cast<std::uint16_t>(std::uint64_t(line.messageAt) >> 32);
        e.length = static_cast<std::uint16_t>(line.messageLength);
        e.flags = InFile;
        m_entries.push_back(e);
    });
    // Raised after every block, so limit() covers all that has been read so far.
    m_fileCount = m_entries.size();
    if (!more) {
        m_reader.reset();
        m_groupsByBytes.clear();
    }
    return more;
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

    std::vector<bool> kinds(1 << 16); // by severity, which fits 16 bits
    std::vector<bool> seenGroup(records.groupCount());
    size_t deepest = 0, shallowest = 0;
    using Entry = std::pair<qsizetype, size_t>; // message size, index
    // The smallest kept size is on top, ready to be replaced. Keeping 2 of the sizes 5, 9, 7 holds
    // 5 and 9, then 7 pushes out 5.
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> longestMessages;
    for (size_t i = 0; i < n; ++i) {
        if (!kinds[static_cast<std::uint16_t>(records.kind(i))]) {
            kinds[static_cast<std::uint16_t>(records.kind(i))] = true;
            out.push_back(i);
        }
        if (!seenGroup[records.groupIndex(i)]) {
            seenGroup[records.groupIndex(i)] = true;
            out.push_back(i);
        }
        if (records.depth(i) > records.depth(deepest))
            deepest = i;
        if (records.depth(i) < records.depth(shallowest))
            shallowest = i;
        const qsizetype size = records.messageSize(i);
        if (longestMessages.size() < longest) {
            longestMessages.emplace(size, i);
        } else if (longest > 0 && size > longestMessages.top().first) {
            longestMessages.pop();
            longestMessages.emplace(size, i);
        }
    }
    out.push_back(deepest);
    out.push_back(shallowest);
    for (; !longestMessages.empty(); longestMessages.pop())
        out.push_back(longestMessages.top().second);
    // The picks above overlap, and unique() drops only neighbouring duplicates, so sorting comes
    // first.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

} // namespace zel::viewer
