#include "viewer/LogFile.h"

// Qt
#include <QByteArrayView>
#include <QHash>
#include <QIODevice>

// System
#include <algorithm>
#include <cstring>
#include <vector>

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

// Every field but the texts: the group at [groupAt, groupEnd), the message
// from `messageAt` to the line's end.
bool parseFields(const char* line, qsizetype length, LogLineFields& f, qsizetype& groupAt, qsizetype& groupEnd,
                 qsizetype& messageAt)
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
    f.kind = static_cast<unsigned char>(line[0]);
    f.time = zel::ipc::LiveTime();
    f.time.month = field(line, length, 2);
    f.time.day = field(line, length, 5);
    f.time.year = field(line, length, 8);
    f.time.hour = field(line, length, 13);
    f.time.minute = field(line, length, 16);
    f.time.second = field(line, length, 19);
    f.time.milliseconds = field(line, length, 22);
    f.depth = static_cast<std::int32_t>(number(line, length, 26, INT32_MAX));
    messageAt = std::min(length, groupEnd + 2);
    return true;
}

void ForEachLineAt(QIODevice& device, const std::function<void(const char*, qsizetype, qint64)>& line);

} // namespace

bool ParseLine(const char* line, qsizetype length, LogViewRecord& record)
{
    LogLineFields f;
    qsizetype groupAt = 0, groupEnd = 0, messageAt = 0;
    if (!parseFields(line, length, f, groupAt, groupEnd, messageAt))
        return false;
    record = LogViewRecord();
    record.time = f.time;
    record.kind = f.kind;
    record.depth = f.depth;
    record.group = QString::fromUtf8(line + groupAt, groupEnd - groupAt);
    record.message = validUtf8(line + messageAt, length - messageAt);
    return true;
}

void ForEachLogLine(QIODevice& device, const std::function<void(const LogLineFields&)>& record)
{
    LogLineFields f;
    ForEachLineAt(device, [&](const char* text, qsizetype length, qint64 at) {
        qsizetype groupAt = 0, groupEnd = 0, messageAt = 0;
        if (length == 0 || !parseFields(text, length, f, groupAt, groupEnd, messageAt) || f.kind == '0')
            return;
        f.group = QByteArray::fromRawData(text + groupAt, groupEnd - groupAt);
        f.messageAt = at + messageAt;
        f.messageLength = length - messageAt;
        record(f);
    });
}

void ForEachLine(QIODevice& device, const std::function<void(const char*, qsizetype)>& line)
{
    ForEachLineAt(device, [&](const char* text, qsizetype length, qint64) { line(text, length); });
}

namespace {

// ForEachLine with each line's place in the device, from where reading began.
void ForEachLineAt(QIODevice& device, const std::function<void(const char*, qsizetype, qint64)>& line)
{
    // One buffer for the whole read, the unfinished line moved to its front:
    // a fresh block for every read cost a page fault per page.
    std::vector<char> buffer(static_cast<size_t>(kBlockSize + kMaxLineSize + 2));
    qsizetype size = 0;   // bytes in the buffer
    qint64 bufferAt = 0;  // the place of buffer[0]
    bool skipping = false; // inside a line already known to be too long
    for (;;) {
        // Whole lines in the buffer.
        qsizetype pos = 0;
        for (;;) {
            const LineSpan span = ReadLine(buffer.data(), size, pos);
            if (span.kind == LineKind::End)
                break;
            if (span.kind == LineKind::Line && !skipping)
                line(buffer.data() + span.begin, span.length, bufferAt + span.begin);
            skipping = false;
            pos = span.next;
        }
        std::memmove(buffer.data(), buffer.data() + pos, static_cast<size_t>(size - pos));
        size -= pos;
        bufferAt += pos;
        if (size > kMaxLineSize + 1) {
            // No line end within the limit: the rest of this line goes.
            skipping = true;
            bufferAt += size;
            size = 0;
        }
        const qint64 got = device.read(buffer.data() + size, kBlockSize);
        if (got <= 0)
            return; // what is left has no line end
        size += got;
    }
}

} // namespace

std::vector<LogViewRecord> ReadLogRecords(QIODevice& device)
{
    std::vector<LogViewRecord> records;
    QHash<QByteArray, QString> groups; // one shared text per group
    LogViewRecord record;
    ForEachLineAt(device, [&](const char* text, qsizetype length, qint64) {
        LogLineFields f;
        qsizetype groupAt = 0, groupEnd = 0, messageAt = 0;
        if (length == 0 || !parseFields(text, length, f, groupAt, groupEnd, messageAt) || f.kind == '0')
            return;
        const QByteArray key = QByteArray::fromRawData(text + groupAt, groupEnd - groupAt);
        auto it = groups.constFind(key);
        if (it == groups.constEnd()) {
            const QByteArray owned(key.constData(), key.size());
            it = groups.insert(owned, QString::fromUtf8(owned));
        }
        record.time = f.time;
        record.kind = f.kind;
        record.depth = f.depth;
        record.group = *it;
        record.message = validUtf8(text + messageAt, length - messageAt);
        records.push_back(std::move(record));
        record = LogViewRecord();
    });
    return records;
}

} // namespace zel::viewer
