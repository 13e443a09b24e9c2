/*
 * Converts live log records between a struct and a fixed little-endian layout, and cuts a received
 * byte stream back into records. On the way out a record is encoded, then prefixed with its size;
 * on the way in the reader strips that prefix by advancing an offset through its buffer, and the
 * decoder checks the fields of what remains. A count of dropped records travels as an ordinary
 * record with a reserved severity and group. The fixed offsets in the encoder, the decoder and the
 * frame time reader must change together.
 */
#include "platform/ipc/LiveRecord.h"

// Qt
#include <QDate>
#include <QtEndian>

// System
#include <algorithm>
#include <cstring>

namespace zel::ipc {

namespace {

void putU16(char* at, std::uint16_t v)
{
    qToLittleEndian(v, at);
}

void putU32(char* at, std::uint32_t v)
{
    qToLittleEndian(v, at);
}

bool validTime(const LiveTime& t)
{
    // The range of the old SYSTEMTIME.
    if (t.year < 1601 || t.year > 30827 || t.month < 1 || t.month > 12 || t.dayOfWeek > 6 || t.day < 1)
        return false;
    // Year and month are in range by now, so the month has a real length: 29 February passes for
    // 2024 and fails for 2023. The day of the week is not compared with the date.
    if (t.day > QDate(t.year, t.month, 1).daysInMonth())
        return false;
    return t.hour <= 23 && t.minute <= 59 && t.second <= 59 && t.milliseconds <= 999;
}

} // namespace

LiveTime liveTimeOf(const QDateTime& local)
{
    const QDate d = local.date();
    const QTime t = local.time();
    // Qt numbers Monday to Sunday 1 to 7; the remainder turns Sunday into 0 and leaves the others
    // as they are.
    return {static_cast<std::uint16_t>(d.year()),          static_cast<std::uint16_t>(d.month()),
            static_cast<std::uint16_t>(d.dayOfWeek() % 7), static_cast<std::uint16_t>(d.day()),
            static_cast<std::uint16_t>(t.hour()),          static_cast<std::uint16_t>(t.minute()),
            static_cast<std::uint16_t>(t.second()),        static_cast<std::uint16_t>(t.msec())};
}

QByteArray encodeLiveRecord(const LiveTime& time, char severity, std::uint32_t level, const QByteArray& group,
                            const QByteArray& text, int length)
{
    const int n = std::max(length, 0);
    // Zero-filling supplies the group padding and the end of the text. "hello" with length 5 gives
    // 45 bytes: text at 36 to 40, zeros at 41 to 44.
    QByteArray record(40 + n, '\0');
    char* p = record.data();
    const std::uint16_t fields[8] = {time.year,   time.month,  time.dayOfWeek, time.day,
                                     time.hour,   time.minute, time.second,    time.milliseconds};
    for (int i = 0; i < 8; ++i)
        putU16(p + 2 * i, fields[i]);
    // Going through signed char makes the sign extension the same where plain char is unsigned:
    // byte 0xE9 becomes 0xFFFFFFE9.
    putU32(p + 16, static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(severity))));
    putU32(p + 20, level);
    if (!group.isEmpty())
        std::memcpy(p + 24, group.constData(), std::min<qsizetype>(group.size(), kGroupSize));
    std::memcpy(p + kRecordHeaderSize, text.constData(), std::min<qsizetype>(text.size(), n));
    return record;
}

QByteArray frameLiveRecord(const QByteArray& record)
{
    QByteArray frame(4, '\0');
    putU32(frame.data(), static_cast<std::uint32_t>(record.size()));
    frame.append(record);
    return frame;
}

std::optional<LiveRecord> decodeLiveRecord(const QByteArray& record)
{
    return decodeLiveRecord(record.constData(), record.size());
}

std::optional<LiveRecord> decodeLiveRecord(const char* p, qsizetype size)
{
    // Must come first: the reads at fixed offsets below rely on at least 40 bytes.
    if (size < kMinRecordSize || size > kMaxRecordSize)
        return std::nullopt;
    LiveRecord r;
    std::uint16_t* fields[8] = {&r.time.year,   &r.time.month,  &r.time.dayOfWeek, &r.time.day,
                                &r.time.hour,   &r.time.minute, &r.time.second,    &r.time.milliseconds};
    for (int i = 0; i < 8; ++i)
        *fields[i] = qFromLittleEndian<std::uint16_t>(p + 2 * i);
    if (!validTime(r.time))
        return std::nullopt;
    r.severity = qFromLittleEndian<std::int32_t>(p + 16);
    if (r.severity < 0x20 || r.severity > 0x7E)
        return std::nullopt;
    r.level = qFromLittleEndian<std::uint32_t>(p + 20);
    const char* text = p + kRecordHeaderSize;
    // The search is bounded by the record, so a missing NUL is found out before the text is
    // measured.
    const void* nul = std::memchr(text, '\0', static_cast<size_t>(size - kRecordHeaderSize));
    if (!nul)
        return std::nullopt;
    const char* group = p + 24;
    // A group that fills all 12 bytes has no NUL, hence the bounded length.
    r.group = QByteArray(group, static_cast<qsizetype>(strnlen(group, kGroupSize)));
    r.text = QByteArray(text, static_cast<const char*>(nul) - text);
    return r;
}

QByteArray missedRecordFrame(const LiveTime& time, std::uint64_t count)
{
    const QByteArray text = QByteArray::number(static_cast<qulonglong>(count));
    return frameLiveRecord(encodeLiveRecord(time, '0', 0, QByteArray(kMissedGroup), text, static_cast<int>(text.size())));
}

std::optional<std::uint64_t> missedCount(const LiveRecord& record)
{
    if (record.severity != '0' || record.group != kMissedGroup)
        return std::nullopt;
    const QByteArray& text = record.text;
    // At most 20 digits, and no sign, space or leading zero: a count as the
    // sender writes it.
    if (text.isEmpty() || text.size() > 20 || text.front() == '0')
        return std::nullopt;
    std::uint64_t count = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so the count can't wrap: after 1844674407370955161 a final 5
        // gives exactly UINT64_MAX and is accepted, while a 6 is refused.
        if (count > (UINT64_MAX - digit) / 10)
            return std::nullopt;
        count = count * 10 + digit;
    }
    return count;
}

std::optional<LiveTime> frameTime(QByteArrayView frame)
{
    if (frame.size() < 4 + 16)
        return std::nullopt;
    LiveTime t;
    std::uint16_t* fields[8] = {&t.year, &t.month, &t.dayOfWeek, &t.day, &t.hour, &t.minute, &t.second, &t.milliseconds};
    // Skips the 4-byte size prefix, whose value is not checked here.
    for (int i = 0; i < 8; ++i)
        *fields[i] = qFromLittleEndian<std::uint16_t>(frame.data() + 4 + 2 * i);
    if (!validTime(t))
        return std::nullopt;
    return t;
}

std::vector<QByteArray> LiveRecordReader::feed(const QByteArray& bytes)
{
    append(bytes);
    std::vector<QByteArray> records;
    // Each view is copied because it points into the buffer, which the next append changes.
    // Records completed ahead of a bad size are still returned.
    while (const auto record = next())
        records.push_back(record->toByteArray());
    return records;
}

void LiveRecordReader::append(const QByteArray& bytes)
{
    if (m_failed)
        return;
    // Taken records go only now, so taking one never moves the rest.
    m_buffer.remove(0, m_at);
    m_at = 0;
    m_buffer.append(bytes);
}

std::optional<QByteArrayView> LiveRecordReader::next()
{
    if (m_failed || m_buffer.size() - m_at < 4)
        return std::nullopt;
    const auto size = qFromLittleEndian<std::uint32_t>(m_buffer.constData() + m_at);
    if (size < static_cast<std::uint32_t>(kMinRecordSize) || size > static_cast<std::uint32_t>(kMaxRecordSize)) {
        m_failed = true;
        m_buffer.clear();
        m_at = 0;
        return std::nullopt;
    }
    // The offset stays on the prefix, so the size is read again once more bytes have arrived.
    if (m_buffer.size() - m_at - 4 < static_cast<qsizetype>(size))
        return std::nullopt;
    const QByteArrayView record(m_buffer.constData() + m_at + 4, static_cast<qsizetype>(size));
    m_at += 4 + static_cast<qsizetype>(size);
    return record;
}

} // namespace zel::ipc
