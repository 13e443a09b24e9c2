#include "viewer/LogFile.h"

// Qt
#include <QByteArrayView>
#include <QHash>
#include <QIODevice>

// System
#include <algorithm>
#include <cstring>

namespace zel::viewer {

namespace {

constexpr qsizetype kBlockSize = 1 << 20;

// The base-10 number at `at`, up to the first non-digit or the line's end;
// large values stop growing instead of overflowing.
std::int64_t number(const char* line, qsizetype length, qsizetype at, std::int64_t limit)
{
    std::int64_t value = 0;
    for (; at < length && line[at] >= '0' && line[at] <= '9'; ++at)
        value = std::min(limit, value * 10 + (line[at] - '0'));
    return value;
}

std::uint16_t field(const char* line, qsizetype length, qsizetype at)
{
    return static_cast<std::uint16_t>(number(line, length, at, 0xFFFF));
}

} // namespace

QByteArray validUtf8(const char* data, qsizetype size)
{
    if (QByteArrayView(data, size).isValidUtf8())
        return QByteArray(data, size);
    return QString::fromUtf8(data, size).toUtf8();
}

LineSpan ReadLine(const char* data, qsizetype size, qsizetype pos)
{
    LineSpan span;
    span.begin = pos;
    if (pos < 0 || pos >= size)
        return span;
    const void* lf = std::memchr(data + pos, '\n', static_cast<size_t>(size - pos));
    if (!lf)
        return span;
    const qsizetype end = static_cast<const char*>(lf) - data;
    span.next = end + 1;
    span.length = end - pos;
    if (span.length > 0 && data[end - 1] == '\r')
        --span.length;
    span.kind = span.length > kMaxLineSize ? LineKind::TooLong : LineKind::Line;
    return span;
}

namespace {

// Every field but the group's text, which is left at [groupAt, groupEnd).
bool parseFields(const char* line, qsizetype length, LogViewRecord& record, qsizetype& groupAt, qsizetype& groupEnd)
{
    if (length < 27)
        return false;
    const char* open = static_cast<const char*>(std::memchr(line + 26, '[', static_cast<size_t>(length - 26)));
    if (!open)
        return false;
    groupAt = open - line + 1;
    const char* close = static_cast<const char*>(std::memchr(line + groupAt, ']', static_cast<size_t>(length - groupAt)));
    if (!close)
        return false;
    groupEnd = close - line;
    record = LogViewRecord();
    record.kind = static_cast<unsigned char>(line[0]);
    record.time.month = field(line, length, 2);
    record.time.day = field(line, length, 5);
    record.time.year = field(line, length, 8);
    record.time.hour = field(line, length, 13);
    record.time.minute = field(line, length, 16);
    record.time.second = field(line, length, 19);
    record.time.milliseconds = field(line, length, 22);
    record.depth = static_cast<std::int32_t>(number(line, length, 26, INT32_MAX));
    const qsizetype messageAt = std::min(length, groupEnd + 2);
    record.message = validUtf8(line + messageAt, length - messageAt);
    return true;
}

} // namespace

bool ParseLine(const char* line, qsizetype length, LogViewRecord& record)
{
    qsizetype groupAt = 0, groupEnd = 0;
    if (!parseFields(line, length, record, groupAt, groupEnd))
        return false;
    record.group = QString::fromUtf8(line + groupAt, groupEnd - groupAt);
    return true;
}

void ForEachLine(QIODevice& device, const std::function<void(const char*, qsizetype)>& line)
{
    QByteArray buffer;
    qsizetype pos = 0;
    bool skipping = false; // inside a line already known to be too long
    for (;;) {
        // Whole lines in the buffer.
        for (;;) {
            const LineSpan span = ReadLine(buffer.constData(), buffer.size(), pos);
            if (span.kind == LineKind::End)
                break;
            if (span.kind == LineKind::Line && !skipping)
                line(buffer.constData() + span.begin, span.length);
            skipping = false;
            pos = span.next;
        }
        buffer.remove(0, pos);
        pos = 0;
        if (buffer.size() > kMaxLineSize + 1) {
            // No line end within the limit: the rest of this line goes.
            skipping = true;
            buffer.clear();
        }
        const qsizetype kept = buffer.size();
        buffer.resize(kept + kBlockSize);
        const qint64 got = device.read(buffer.data() + kept, kBlockSize);
        buffer.resize(kept + std::max<qint64>(got, 0));
        if (got <= 0)
            return; // what is left has no line end
    }
}

std::vector<LogViewRecord> ReadLogRecords(QIODevice& device)
{
    std::vector<LogViewRecord> records;
    // One shared text per group, found by the group's bytes: decoding the
    // group of every line cost an allocation per record.
    QHash<QByteArray, QString> groups;
    LogViewRecord record;
    ForEachLine(device, [&](const char* text, qsizetype length) {
        qsizetype groupAt = 0, groupEnd = 0;
        if (length == 0 || !parseFields(text, length, record, groupAt, groupEnd) || record.kind == '0')
            return;
        const QByteArray key = QByteArray::fromRawData(text + groupAt, groupEnd - groupAt);
        auto it = groups.constFind(key);
        if (it == groups.constEnd()) {
            const QByteArray owned(key.constData(), key.size());
            it = groups.insert(owned, QString::fromUtf8(owned));
        }
        record.group = *it;
        records.push_back(std::move(record));
    });
    return records;
}

} // namespace zel::viewer
