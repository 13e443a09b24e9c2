#pragma once

#include "viewer/LogFile.h"
#include "viewer/LogRecord.h"

// Qt
#include <QHash>
#include <QString>

// System
#include <algorithm>
#include <cstdint>
#include <deque>
#include <iterator>
#include <memory>
#include <vector>

class QFile;

// The viewer's records, oldest first. Live records are capped: the oldest
// go while the store holds more than the larger of 999 and the record count
// of the last file read, so a large file stays whole and live records never
// grow the store without bound.
//
// A record is kept lean: its time, severity, level, group (an index into the
// store's group texts) and the filter's verdicts. The message of a record
// read from a log file stays in the file, found by its place, and is read
// and decoded only when asked for (a row drawn or copied); other records
// keep their message text. A million-line file so takes a fraction of its
// size in memory.
class LogRecordStore
{
public:
    static constexpr size_t kLiveLimit = 999;

    LogRecordStore();
    ~LogRecordStore();
    LogRecordStore(const LogRecordStore&) = delete;
    LogRecordStore& operator=(const LogRecordStore&) = delete;

    size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    // The whole record, its message read when it lies in the file.
    LogViewRecord operator[](size_t i) const;

    class const_iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = LogViewRecord;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = LogViewRecord;
        const_iterator(const LogRecordStore* store, size_t i) : m_store(store), m_i(i) {}
        LogViewRecord operator*() const { return (*m_store)[m_i]; }
        const_iterator& operator++()
        {
            ++m_i;
            return *this;
        }
        bool operator==(const const_iterator& o) const { return m_i == o.m_i; }
        bool operator!=(const const_iterator& o) const { return m_i != o.m_i; }

    private:
        const LogRecordStore* m_store;
        size_t m_i;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    // The fields one at a time, without reading the message.
    std::int32_t kind(size_t i) const { return m_entries[i].kind; }
    std::int32_t depth(size_t i) const { return m_entries[i].depth; }
    const zel::ipc::LiveTime& time(size_t i) const { return m_entries[i].time; }
    const QString& group(size_t i) const { return m_groupTexts[m_entries[i].group]; }
    // The group's number: equal texts, equal numbers.
    std::uint32_t groupIndex(size_t i) const { return m_entries[i].group; }
    const QString& groupText(std::uint32_t index) const { return m_groupTexts[index]; }
    size_t groupCount() const { return m_groupTexts.size(); }
    // The message's length in the file (before decoding) or in memory.
    qsizetype messageSize(size_t i) const;
    // Valid UTF-8 (bad sequences replaced).
    QByteArray message(size_t i) const;
    bool hidden(size_t i) const { return m_entries[i].flags & Hidden; }
    bool rowHidden(size_t i) const { return m_entries[i].flags & RowHidden; }
    void setHidden(size_t i, bool hidden);
    void setRowHidden(size_t i, bool hidden);

    size_t limit() const { return std::max(kLiveLimit, m_fileCount); }
    // Appends; returns how many of the oldest records were dropped.
    size_t appendLive(LogViewRecord record);
    // The records of a file replace the store.
    void replaceWithFile(std::vector<LogViewRecord> records);
    // Reads every log record of the file (as ReadLogRecords does) into the
    // store, which keeps the file open to read messages from it.
    void readFile(std::unique_ptr<QFile> file);
    // readFile a block at a time: beginFile empties the store and takes the
    // file, each readMore appends the records of its next block (of at most
    // `maxBytes`). False once the file is read whole. Between the blocks the
    // store holds the records of the file so far, in order.
    void beginFile(std::unique_ptr<QFile> file);
    bool readMore(qint64 maxBytes = zel::viewer::kReadBlockSize);
    bool reading() const { return m_reader != nullptr; }

private:
    enum Flag : std::uint8_t { Hidden = 1, RowHidden = 2, InFile = 4 };
    struct Entry
    {
        zel::ipc::LiveTime time;
        std::int32_t depth = 0;
        std::uint32_t group = 0;
        std::uint32_t atLow = 0; // the message's place in the file
        std::uint16_t atHigh = 0;
        std::uint16_t length = 0; // in the file; lines are at most 12288 bytes
        std::int16_t kind = 0;
        std::uint8_t flags = 0;
    };
    void clear();
    std::uint32_t groupNumber(const QString& text);
    Entry entryOf(const LogViewRecord& record);
    void dropOldest();

    std::deque<Entry> m_entries;
    // The messages of the records not in the file: always the newest ones.
    std::deque<QByteArray> m_texts;
    std::vector<QString> m_groupTexts;
    QHash<QString, std::uint32_t> m_groupNumbers;
    std::unique_ptr<QFile> m_file;
    size_t m_fileCount = 0;
    // While a file is being read (it reads m_file): the reader, and the
    // groups it met by their bytes (decoding the group of every line cost an
    // allocation per record).
    std::unique_ptr<zel::viewer::LogLineReader> m_reader;
    QHash<QByteArray, std::uint32_t> m_groupsByBytes;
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
