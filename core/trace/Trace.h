#pragma once

// Qt
#include <QDateTime>
#include <QString>
#include <QStringList>

// System
#include <cstdint>
#include <functional>

// The one log entry point of zunt and its trace scope object.
//
// Severities: '>' enter, '<' exit, 'I' information, 'W' warning, 'E' error,
// '0' control record ("start log", "stop log", "exit log" in the group).

namespace zel::trace {
// Logging mode: 0 off, 1 log file only, 2 (and above) log file and viewer.
void setLoggingMode(int mode);
int loggingMode();
// The process-wide nesting level shared by every thread.
int level();

// Texts that must never reach a log line or the live viewer (the account
// and FTP passwords): each occurrence is written as "********".
void setSecrets(const QStringList& secrets);

// The clock of the log lines (local time); tests fix it.
using Clock = std::function<QDateTime()>;
void setClock(Clock clock);

// The day's log file, empty before the "start log" record or after a
// failure to open it.
QString logFileName();

// Live records the viewer did not get (absent or too slow) since start.
std::uint64_t droppedLiveRecords();
// Gives queued live records up to `ms` milliseconds to leave (shutdown).
void flushLiveRecords(int ms);
} // namespace zel::trace

// Formats printf-style and writes one record.
void WriteTrace(char severity, int level, const char* group, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// Writes a finished text: a '%' in it is never read as a directive.
void WriteTraceText(char severity, int level, const char* group, const QString& text);

// Removes the day files "ZELLOG.mmddyyyy.log" of the folder whose age in
// whole days reaches `days`. Other ".log" files are never touched.
void DeleteOldLogs(const QString& folder, int days);

// Opens a trace scope: "Enter %s" now, "Exit from %s[, returns %s]" at the end.
class ZELTrace
{
public:
    ZELTrace(const char* name, const char* group);
    ZELTrace(const char* name, const char* group, const char* format, ...) __attribute__((format(printf, 4, 5)));
    virtual ~ZELTrace();
    ZELTrace(const ZELTrace&) = delete;
    ZELTrace& operator=(const ZELTrace&) = delete;

    // Writes "%s: %s" with the scope's name and the message.
    void Log(char severity, const char* format, ...) __attribute__((format(printf, 3, 4)));

    QString m_name;
    QString m_group;
    QString m_returnText; // set before returning, e.g. "TRUE"
    bool m_suppressExit = false;
};
