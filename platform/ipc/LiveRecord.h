#pragma once

// Qt
#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>

// System
#include <cstdint>
#include <optional>
#include <vector>

// The live log record that zunt sends to the log viewer, and its framing on
// the viewer's stream socket. Written field by field, little-endian:
//
//   0  16  local time: year, month, day of week (0 = Sunday), day, hour,
//          minute, second, milliseconds (eight u16)
//  16   4  severity character, sign-extended
//  20   4  level (u32)
//  24  12  group: its first 12 bytes, zero-filled (no NUL at 12 or more)
//  36 n+1  text and its NUL, then three zero bytes: 40 + n bytes in all
//
// n is the text length; a text cut to 1024 bytes counts as 1025, so its
// record ends in four zero bytes. On the socket each record is preceded by
// its size as a u32 little-endian.

namespace zel::ipc {

// The old copy-data identifier of a log record.
constexpr std::uint32_t kLogRecordId = 0xABAB;
constexpr int kRecordHeaderSize = 36;
constexpr int kGroupSize = 12;
// The smallest record (an empty text) and the largest the sender makes (a
// text cut to 1024 bytes, counted as 1025).
constexpr int kMinRecordSize = 40;
constexpr int kMaxRecordSize = 40 + 1025;

struct LiveTime
{
    std::uint16_t year = 0;
    std::uint16_t month = 0;
    std::uint16_t dayOfWeek = 0;
    std::uint16_t day = 0;
    std::uint16_t hour = 0;
    std::uint16_t minute = 0;
    std::uint16_t second = 0;
    std::uint16_t milliseconds = 0;
    bool operator==(const LiveTime&) const = default;
};

// The record time of a local date and time (Sunday is day 0 of the week).
LiveTime liveTimeOf(const QDateTime& local);

struct LiveRecord
{
    LiveTime time;
    std::int32_t severity = 0;
    std::uint32_t level = 0;
    QByteArray group; // up to its first NUL, at most 12 bytes
    QByteArray text;  // up to its NUL
};

// The record for a text whose counted length is `length` (1025 for a cut text).
QByteArray encodeLiveRecord(const LiveTime& time, char severity, std::uint32_t level, const QByteArray& group,
                            const QByteArray& text, int length);
// The record for the socket: u32 size, then the record.
QByteArray frameLiveRecord(const QByteArray& record);
// Reads one record. Nothing for a record that no sender makes: a size
// outside 40..1065, a text without its NUL inside the record, a severity
// that is not one printable ASCII character, or a time field outside its
// calendar range. Never reads past the record.
std::optional<LiveRecord> decodeLiveRecord(const QByteArray& record);
std::optional<LiveRecord> decodeLiveRecord(const char* data, qsizetype size);

// Where the sender dropped records because its listener fell behind, it
// puts one record in their place before the next it sends: a control record
// (severity '0') of the group "missed" whose text is the number of records
// dropped there, in decimal, and whose time is that of the first of them. A
// viewer that doesn't know it ignores it as any unknown control record.
inline constexpr char kMissedGroup[] = "missed";
QByteArray missedRecordFrame(const LiveTime& time, std::uint64_t count);
// The count a missed record carries; nothing for any other record, or for a
// text that isn't a count of at least 1 in plain decimal digits.
std::optional<std::uint64_t> missedCount(const LiveRecord& record);
// The time of the record a frame holds, when it is a valid one.
std::optional<LiveTime> frameTime(QByteArrayView frame);

// Splits a byte stream into records (the viewer's side). A frame size that
// no sender writes means the stream is not ours or out of step: the reader
// stops for good and the connection is to be closed.
class LiveRecordReader
{
public:
    // Appends received bytes; returns the records now complete.
    std::vector<QByteArray> feed(const QByteArray& bytes);
    // Appends received bytes without taking records out.
    void append(const QByteArray& bytes);
    // The next complete record, valid until the next append; nothing while
    // it is incomplete, and for good once the stream failed.
    std::optional<QByteArrayView> next();
    bool failed() const { return m_failed; }

private:
    QByteArray m_buffer;
    qsizetype m_at = 0; // where the first record not yet taken starts
    bool m_failed = false;
};

} // namespace zel::ipc
