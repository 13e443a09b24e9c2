#pragma once

#include "viewer/LogRecord.h"

// System
#include <functional>
#include <vector>

class QIODevice;

namespace zel::viewer {

// The longest line a log file may hold, without its line end.
constexpr qsizetype kMaxLineSize = 12288;
// The most a reader reads at once.
constexpr qint64 kReadBlockSize = 1 << 20;

enum class LineKind {
    Line,    // [begin, begin + length): the line without CR LF
    TooLong, // a whole line longer than kMaxLineSize: skipped
    End,     // no line end after `pos`: the rest may still be in writing
};

struct LineSpan
{
    LineKind kind = LineKind::End;
    qsizetype begin = 0;
    qsizetype length = 0;
    qsizetype next = 0; // where the following line starts
};

// The line at `pos` of the bytes. A line ends at LF, a CR right before it is
// not part of it; a CR anywhere else is an ordinary byte.
LineSpan ReadLine(const char* data, qsizetype size, qsizetype pos);

// Fills the record from a log line by its fixed columns. False for a line
// that is not a log line: shorter than the columns up to 26, or without a
// "[" from column 26 and a "]" after it. Never reads past `length`.
bool ParseLine(const char* line, qsizetype length, LogViewRecord& record);

// Where a dialog for opening a log starts: the folder zunt writes its day's
// logs in (its catalogue file's, `database`), else the folder of the last log
// it wrote, else `fallback`; a folder that does not exist is passed over.
QString LogFolder(const QString& database, const QString& lastLog, const QString& fallback);

// Calls `line` for every complete line of the device, reading in blocks;
// over-long lines are skipped whole, a last line without LF is not given.
void ForEachLine(QIODevice& device, const std::function<void(const char*, qsizetype)>& line);

// The lines of a device a block at a time, so that a reader can stop
// between blocks and go on later (a large file shown while it is read).
class LineReader
{
public:
    explicit LineReader(QIODevice& device);
    // Reads one block (at most `maxBytes`, at most kReadBlockSize) and calls
    // `line` for every line completed in it, with the line's place in the
    // device from where reading began. False once the device is read to its
    // end: what is left has no line end.
    bool step(qint64 maxBytes, const std::function<void(const char*, qsizetype, qint64)>& line);

private:
    QIODevice& m_device;
    std::vector<char> m_buffer; // the unfinished line moved to its front
    qsizetype m_size = 0;       // bytes in the buffer
    qint64 m_bufferAt = 0;      // the place of m_buffer[0]
    bool m_skipping = false;    // inside a line already known to be too long
    bool m_ended = false;
};

// The fields of one log line, its group's and message's bytes by place.
struct LogLineFields
{
    zel::ipc::LiveTime time;
    std::int32_t kind = 0;
    std::int32_t depth = 0;
    QByteArray group;          // raw bytes, valid only during the call
    qint64 messageAt = 0;      // in the device, from where reading began
    qsizetype messageLength = 0;
};

// Calls `record` for every log record of the device in file order, with the
// same records as ReadLogRecords, without copying any text.
void ForEachLogLine(QIODevice& device, const std::function<void(const LogLineFields&)>& record);

// ForEachLogLine a block at a time (see LineReader).
class LogLineReader
{
public:
    explicit LogLineReader(QIODevice& device) : m_lines(device) {}
    // False once the device is read to its end.
    bool step(qint64 maxBytes, const std::function<void(const LogLineFields&)>& record);

private:
    LineReader m_lines;
    LogLineFields m_fields;
};

// Every log record of the device in file order: empty lines, lines that are
// not log lines and control records (kind '0') are left out.
std::vector<LogViewRecord> ReadLogRecords(QIODevice& device);

} // namespace zel::viewer
