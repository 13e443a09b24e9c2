/*
 * Turns the bytes of a log into lines and the lines into records. LineReader reads the device in
 * blocks and carries an unfinished line over to the next read; ReadLine() finds the line ends and
 * parseFields() reads the fixed columns. On top of these, LogLineReader hands out fields that
 * point into the buffer, while ReadLogRecords() collects records with texts of their own. Both
 * skip lines that do not parse and those of kind '0'.
 */
#include "viewer/LogFile.h"

// Qt
#include <QByteArrayView>
#include <QFileInfo>
#include <QHash>
#include <QIODevice>

// System
#include <algorithm>
#include <cstring>
#include <vector>

namespace zel::viewer {

namespace {

// The base-10 number at `at`, up to the first non-digit or the line's end;
// large values stop growing instead of overflowing.
std::int64_t number(const char* line, qsizetype length, qsizetype at, std::int64_t limit)
{
    // The limit is applied after each digit: with 65535, "70000" gives 65535. Without a digit at
    // `at` the result is 0.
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

QString LogFolder(const QString& database, const QString& lastLog, const QString& fallback)
{
    for (const QString& file : {database, lastLog}) {
        if (file.isEmpty())
            continue;
        // Only the folder has to exist, not the file. A relative path is passed over, since
        // absolutePath() would resolve it against the current directory.
        const QFileInfo folder(QFileInfo(file).absolutePath());
        if (QFileInfo(file).isAbsolute() && folder.isDir())
            return folder.absoluteFilePath();
    }
    return fallback;
}

QByteArray validUtf8(const char* data, qsizetype size)
{
    if (QByteArrayView(data, size).isValidUtf8())
        return QByteArray(data, size);
    // Decoding puts U+FFFD in place of invalid bytes, so the result is valid UTF-8 again.
    return QString::fromUtf8(data, size).toUtf8();
}

LineSpan ReadLine(const char* data, qsizetype size, qsizetype pos)
{
    LineSpan span;
    span.begin = pos;
    if (pos < 0 || pos >= size)
        return span;
    // Without a line end the span keeps its default kind, which LineReader::step() takes as the
    // end of the whole lines. For "ab\r\ncd" at 0 the '\n' is at 3, so next is 4 and the length is
    // 3, then 2 without the '\r'.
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
    // The depth column is at 26, so 27 bytes are the least. The separators are not checked. In "1
    // 03/14/2024 09:26:53.589 2[net] hi" the group runs from 28 to 31 and the message starts at
    // 33.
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
    // The ']' and one character after it are skipped; a line that ends at the ']' gets an empty
    // message.
    messageAt = std::min(length, groupEnd + 2);
    return true;
}

} // namespace

bool ParseLine(const char* line, qsizetype length, LogViewRecord& record)
{
    LogLineFields f;
    qsizetype groupAt = 0, groupEnd = 0, messageAt = 0;
    if (!parseFields(line, length, f, groupAt, groupEnd, messageAt))
        return false;
    // Overwritten only once the line has parsed, so a failure leaves the caller's record as it
    // was. Kind '0' is accepted here.
    record = LogViewRecord();
    record.time = f.time;
    record.kind = f.kind;
    record.depth = f.depth;
    record.group = QString::fromUtf8(line + groupAt, groupEnd - groupAt);
    record.message = validUtf8(line + messageAt, length - messageAt);
    return true;
}

bool LogLineReader::step(qint64 maxBytes, const std::function<void(const LogLineFields&)>& record)
{
    LogLineFields& f = m_fields;
    return m_lines.step(maxBytes, [&](const char* text, qsizetype length, qint64 at) {
        qsizetype groupAt = 0, groupEnd = 0, messageAt = 0;
        if (length == 0 || !parseFields(text, length, f, groupAt, groupEnd, messageAt) || f.kind == '0')
            return;
        // The group is a view into the read buffer and holds only during the callback, as the
        // buffer is moved afterwards. The message is given by offset and length instead.
        f.group = QByteArray::fromRawData(text + groupAt, groupEnd - groupAt);
        f.messageAt = at + messageAt;
        f.messageLength = length - messageAt;
        record(f);
    });
}

void ForEachLogLine(QIODevice& device, const std::function<void(const LogLineFields&)>& record)
{
    LogLineReader reader(device);
    while (reader.step(kReadBlockSize, record)) {
    }
}

void ForEachLine(QIODevice& device, const std::function<void(const char*, qsizetype)>& line)
{
    LineReader reader(device);
    while (reader.step(kReadBlockSize, [&](const char* text, qsizetype length, qint64) { line(text, length); })) {
    }
}

LineReader::LineReader(QIODevice& device) : m_device(device) {}

bool LineReader::step(qint64 maxBytes, const std::function<void(const char*, qsizetype, qint64)>& line)
{
    if (m_ended)
        return false;
    qint64 want = std::clamp<qint64>(maxBytes, 1, kReadBlockSize);
    // A file asks for no more than it holds: a small one is not given a
    // block's worth of zeroed memory to fill.
    if (!m_device.isSequential())
        want = std::clamp<qint64>(m_device.size() - m_device.pos(), 1, want);
    // One buffer for the whole read, grown only when a read needs more: a
    // fresh block for every read cost a page fault per page.
    if (const auto needed = static_cast<size_t>(m_size + want); m_buffer.size() < needed)
        m_buffer.resize(needed);
    const qint64 got = m_device.read(m_buffer.data() + m_size, want);
    if (got <= 0) {
        m_ended = true; // what is left has no line end
        return false;
    }
    m_size += got;
    // Whole lines in the buffer.
    qsizetype pos = 0;
    for (;;) {
        const LineSpan span = ReadLine(m_buffer.data(), m_size, pos);
        if (span.kind == LineKind::End)
            break;
        // Lines over the limit are not handed on, nor is the tail of a line whose start was
        // dropped; the next line end clears the flag.
        if (span.kind == LineKind::Line && !m_skipping)
            line(m_buffer.data() + span.begin, span.length, m_bufferAt + span.begin);
        m_skipping = false;
        pos = span.next;
    }
    // The unfinished line moves to the front for the next read, and m_bufferAt advances by the
    // same count to keep the offsets right.
    std::memmove(m_buffer.data(), m_buffer.data() + pos, static_cast<size_t>(m_size - pos));
    m_size -= pos;
    m_bufferAt += pos;
    // The extra byte leaves room for a '\r': a line of exactly kMaxLineSize whose '\n' has not
    // been read yet is kept.
    if (m_size > kMaxLineSize + 1) {
        // No line end within the limit: the rest of this line goes.
        m_skipping = true;
        m_bufferAt += m_size;
        m_size = 0;
    }
    // A file read to its end needs no further step to say so.
    m_ended = m_device.atEnd() && !m_device.isSequential();
    // False can come from the very step that handed over the last lines, so callers must do their
    // work in the callback.
    return !m_ended;
}

std::vector<LogViewRecord> ReadLogRecords(QIODevice& device)
{
    std::vector<LogViewRecord> records;
    QHash<QByteArray, QString> groups; // one shared text per group
    LogViewRecord record;
    ForEachLine(device, [&](const char* text, qsizetype length) {
        LogLineFields f;
        qsizetype groupAt = 0, groupEnd = 0, messageAt = 0;
        if (length == 0 || !parseFields(text, length, f, groupAt, groupEnd, messageAt) || f.kind == '0')
            return;
        // The lookup uses a view and copies nothing; a new group gets a copy, because its key must
        // outlive the buffer.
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
