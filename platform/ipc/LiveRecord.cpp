#include "platform/ipc/LiveRecord.h"

// Qt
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

// Frames larger than this are not log records; the reader resynchronises by
// dropping its buffer.
constexpr std::uint32_t kMaxFrame = 64 * 1024;

} // namespace

QByteArray encodeLiveRecord(const LiveTime& time, char severity, std::uint32_t level, const QByteArray& group,
                            const QByteArray& text, int length)
{
    const int n = std::max(length, 0);
    QByteArray record(40 + n, '\0');
    char* p = record.data();
    const std::uint16_t fields[8] = {time.year,   time.month,  time.dayOfWeek, time.day,
                                     time.hour,   time.minute, time.second,    time.milliseconds};
    for (int i = 0; i < 8; ++i)
        putU16(p + 2 * i, fields[i]);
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
    if (record.size() < kRecordHeaderSize + 1)
        return std::nullopt;
    const char* p = record.constData();
    LiveRecord r;
    std::uint16_t* fields[8] = {&r.time.year,   &r.time.month,  &r.time.dayOfWeek, &r.time.day,
                                &r.time.hour,   &r.time.minute, &r.time.second,    &r.time.milliseconds};
    for (int i = 0; i < 8; ++i)
        *fields[i] = qFromLittleEndian<std::uint16_t>(p + 2 * i);
    r.severity = qFromLittleEndian<std::int32_t>(p + 16);
    r.level = qFromLittleEndian<std::uint32_t>(p + 20);
    const char* group = p + 24;
    r.group = QByteArray(group, static_cast<int>(strnlen(group, kGroupSize)));
    const char* text = p + kRecordHeaderSize;
    r.text = QByteArray(text, static_cast<int>(strnlen(text, record.size() - kRecordHeaderSize)));
    return r;
}

std::vector<QByteArray> LiveRecordReader::feed(const QByteArray& bytes)
{
    m_buffer.append(bytes);
    std::vector<QByteArray> records;
    qsizetype at = 0;
    while (m_buffer.size() - at >= 4) {
        const auto size = qFromLittleEndian<std::uint32_t>(m_buffer.constData() + at);
        if (size > kMaxFrame) {
            m_buffer.clear();
            return records;
        }
        if (m_buffer.size() - at - 4 < static_cast<qsizetype>(size))
            break;
        records.push_back(m_buffer.mid(at + 4, size));
        at += 4 + size;
    }
    m_buffer.remove(0, at);
    return records;
}

} // namespace zel::ipc
