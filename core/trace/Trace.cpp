#include "core/trace/Trace.h"

// Local
#include "core/trace/LiveHold.h"
#include "platform/ipc/LiveRecord.h"
#include "platform/ipc/LiveSender.h"
#include "platform/ipc/SocketPaths.h"
#include "platform/registry/Profile.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/HandOver.h"

// Qt
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>

// System
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kMaxText = 1024;

std::atomic<int> g_mode{0};
std::atomic<int> g_level{0};
// Set while this thread is inside the writer: a log call made from inside
// it (a settings write, a message box) is dropped rather than deadlocking.
// Another thread's record waits for the log lock: no line is lost.
thread_local bool t_inWriter = false;

// The log's state. Never destroyed: a worker given up at exit may still log
// while the program's static objects are being destroyed.
struct LogState
{
    // The log lock: guards the file name, the open file and every append.
    std::mutex fileMutex;
    QString fileName;
    // The day's file, kept open between lines: opening it for every line
    // spent half of a busy run in the kernel. Each line is still one
    // unbuffered write(), so the file is whole after a crash or a signal and
    // the viewer can read it at any time; it is reopened when the file name
    // or the mode changes.
    int fd = -1;
    QString openName;

    std::mutex configMutex;
    std::vector<QByteArray> secrets;
    zel::trace::Clock clock;
};

LogState& state()
{
    static LogState* const s = new LogState;
    return *s;
}

void closeLogFileLocked()
{
    LogState& st = state();
    if (st.fd >= 0)
        ::close(st.fd);
    st.fd = -1;
    st.openName.clear();
}

// Made at the first live record, and never destroyed either.
zel::ipc::LiveSender& liveSender()
{
    static zel::ipc::LiveSender* const sender = new zel::ipc::LiveSender(zel::ipc::logViewerSocketPath());
    return *sender;
}

QDateTime now()
{
    zel::trace::Clock clock;
    {
        LogState& st = state();
        std::lock_guard guard(st.configMutex);
        clock = st.clock;
    }
    return clock ? clock() : QDateTime::currentDateTime();
}

// The local wall time of a record, carried in a QDateTime whose date() and
// time() are those of the log line. Asking for the local time of every
// record re-read the time zone file each time (a stat per record); the
// offset from UTC is looked up once a second instead, so a change of zone
// or of summer time shows within a second.
QDateTime recordTime()
{
    {
        LogState& st = state();
        std::lock_guard guard(st.configMutex);
        if (st.clock)
            return st.clock();
    }
    static std::mutex offsetMutex;
    static qint64 offsetValidUntil = 0; // UTC ms
    static qint64 offsetMs = 0;
    const qint64 utc = QDateTime::currentMSecsSinceEpoch();
    qint64 offset;
    {
        std::lock_guard guard(offsetMutex);
        if (utc >= offsetValidUntil || utc < offsetValidUntil - 1000) {
            offsetMs = qint64(QDateTime::fromMSecsSinceEpoch(utc).offsetFromUtc()) * 1000;
            offsetValidUntil = utc - utc % 1000 + 1000;
        }
        offset = offsetMs;
    }
    return QDateTime::fromMSecsSinceEpoch(utc + offset, Qt::UTC);
}

// The text with every secret masked, in `masked`; false (and no copy) when
// there are no secrets.
bool maskSecrets(QByteArrayView text, QByteArray& masked)
{
    LogState& st = state();
    std::lock_guard guard(st.configMutex);
    if (st.secrets.empty())
        return false;
    masked = text.toByteArray();
    for (const QByteArray& secret : st.secrets)
        masked.replace(secret, QByteArrayLiteral("********"));
    return true;
}

// Cut at 1024 bytes without splitting a UTF-8 sequence; the counted length
// of a cut text is 1025 (so its live record ends in four zero bytes).
QByteArrayView limitText(QByteArrayView text, int& length)
{
    if (text.size() <= kMaxText) {
        length = static_cast<int>(text.size());
        return text;
    }
    int cut = kMaxText;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    length = kMaxText + 1;
    return text.first(cut);
}

void reportOpenFailure(int error)
{
    const QString text = QStringLiteral("ZEL Logfile not created!\r\n%1\r\nLogging will be disabled.")
                             .arg(QString::fromLocal8Bit(std::strerror(error)));
    auto show = [text] { zel::ui::messageBox(text, QStringLiteral("Error"), zel::ui::MB_ICONSTOP); };
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        show();
    else if (app)
        zel::ui::queueCall(app, show);
}

void WriteLogFile(char severity, int level, const char* group, QByteArrayView text, const QDateTime& time)
{
    const QDate d = time.date();
    const QTime t = time.time();
    if (severity == '0' && std::strcmp(group, "start log") == 0) {
        const QString name = QString::fromUtf8(text.data(), text.size()) + QString::asprintf("ZELLOG.%02d%02d%02d.log", d.month(), d.day(), d.year());
        {
            std::lock_guard guard(state().fileMutex);
            state().fileName = name;
            closeLogFileLocked(); // a new start opens the file afresh
        }
        zel::profile::WriteProfileString(QStringLiteral("Settings"), QStringLiteral("LastLogFile"), name);
    }

    // "%c %02d/%02d/%d %02d:%02d:%02d.%03d %d [", put together by hand: a
    // record is written for each file of a folder being read.
    char header[64];
    char* h = header;
    const auto digits = [&h](int value, int width) {
        for (int i = width - 1; i >= 0; --i, value /= 10)
            h[i] = char('0' + value % 10);
        h += width;
    };
    const auto number = [&h, &header](int value) { h = std::to_chars(h, header + sizeof header, value).ptr; };
    *h++ = severity;
    *h++ = ' ';
    digits(d.month(), 2);
    *h++ = '/';
    digits(d.day(), 2);
    *h++ = '/';
    number(d.year());
    *h++ = ' ';
    digits(t.hour(), 2);
    *h++ = ':';
    digits(t.minute(), 2);
    *h++ = ':';
    digits(t.second(), 2);
    *h++ = '.';
    digits(t.msec(), 3);
    *h++ = ' ';
    number(level);
    *h++ = ' ';
    *h++ = '[';
    // The line is put together on the stack: no allocation for a record.
    const size_t headerSize = size_t(h - header);
    const size_t groupSize = std::strlen(group);
    const size_t lineSize = headerSize + groupSize + 2 + size_t(text.size()) + 2;
    char stackLine[1536];
    std::unique_ptr<char[]> heapLine;
    char* line = stackLine;
    if (lineSize > sizeof stackLine) {
        heapLine = std::make_unique<char[]>(lineSize);
        line = heapLine.get();
    }
    char* l = line;
    std::memcpy(l, header, headerSize);
    l += headerSize;
    std::memcpy(l, group, groupSize);
    l += groupSize;
    *l++ = ']';
    *l++ = ' ';
    if (!text.isEmpty())
        std::memcpy(l, text.data(), size_t(text.size()));
    l += text.size();
    *l++ = '\r';
    *l++ = '\n';

    LogState& st = state();
    std::unique_lock guard(st.fileMutex);
    if (st.fileName.isEmpty()) {
        closeLogFileLocked();
        return;
    }
    if (st.fd < 0 || st.openName != st.fileName) {
        closeLogFileLocked();
        // One write per line in append mode keeps lines whole even against
        // another process appending.
        st.fd = ::open(QFile::encodeName(st.fileName).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (st.fd < 0) {
            const int error = errno;
            st.fileName.clear();
            guard.unlock();
            reportOpenFailure(error);
            return;
        }
        st.openName = st.fileName;
    }
    const char* p = line;
    size_t left = lineSize;
    while (left > 0) {
        const ssize_t n = ::write(st.fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        p += n;
        left -= size_t(n);
    }
    // The last line of a run leaves no descriptor behind.
    if (severity == '0' && (std::strcmp(group, "stop log") == 0 || std::strcmp(group, "exit log") == 0))
        closeLogFileLocked();
}

void SendLogToViewer(char severity, int level, const char* group, QByteArrayView text, int length,
                     const QDateTime& time)
{
    const zel::ipc::LiveTime lt = zel::ipc::liveTimeOf(time);
    const QByteArray record = zel::ipc::encodeLiveRecord(lt, severity, static_cast<std::uint32_t>(level),
                                                         QByteArray(group), text.toByteArray(), length);
    liveSender().send(zel::ipc::frameLiveRecord(record));
}

void writeRecord(char severity, int level, const char* group, QByteArrayView whole)
{
    QByteArray masked;
    if (maskSecrets(whole, masked))
        whole = masked;
    int length = 0;
    const QByteArrayView text = limitText(whole, length);
    const QDateTime time = recordTime();
    WriteLogFile(severity, level, group ? group : "", text, time);
    if (g_mode.load() != 1)
        SendLogToViewer(severity, level, group ? group : "", text, length, time);
}

// Enters the writer; false when logging is off or this thread is inside it.
bool enterWriter()
{
    if (g_mode.load() == 0 || t_inWriter)
        return false;
    t_inWriter = true;
    return true;
}

void leaveWriter()
{
    t_inWriter = false;
}

// Formats into `buffer` when the text fits, else whole into `spill` (so
// that a password across the cut is still masked); returns the text.
QByteArrayView formatText(char* buffer, size_t capacity, QByteArray& spill, const char* format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    const int needed = std::vsnprintf(buffer, capacity, format, args);
    QByteArrayView text;
    if (needed >= 0 && size_t(needed) < capacity) {
        text = QByteArrayView(buffer, needed);
    } else if (needed >= 0) {
        spill.resize(needed);
        std::vsnprintf(spill.data(), static_cast<size_t>(needed) + 1, format, copy);
        text = spill;
    }
    va_end(copy);
    return text;
}

QByteArray vformat(const char* format, va_list args)
{
    char buffer[kMaxText + 1];
    QByteArray spill;
    const QByteArrayView text = formatText(buffer, sizeof buffer, spill, format, args);
    return text.data() == spill.constData() ? spill : text.toByteArray();
}

} // namespace

namespace zel::trace {

void setLoggingMode(int mode)
{
    std::lock_guard guard(state().fileMutex);
    if (mode != g_mode.load())
        closeLogFileLocked();
    g_mode = mode;
}

int loggingMode()
{
    return g_mode;
}

int level()
{
    return g_level;
}

void setSecrets(const QStringList& secrets)
{
    LogState& st = state();
    std::lock_guard guard(st.configMutex);
    st.secrets.clear();
    for (const QString& s : secrets)
        if (!s.isEmpty())
            st.secrets.push_back(s.toUtf8());
}

void setClock(Clock clock)
{
    std::lock_guard guard(state().configMutex);
    state().clock = std::move(clock);
}

QString logFileName()
{
    std::lock_guard guard(state().fileMutex);
    return state().fileName;
}

std::uint64_t droppedLiveRecords()
{
    return liveSender().dropped();
}

void flushLiveRecords(int ms)
{
    liveSender().flush(ms);
}

void holdLiveRecords()
{
    liveSender().hold();
}

void releaseLiveRecords()
{
    liveSender().release();
}

} // namespace zel::trace

void WriteTraceText(char severity, int level, const char* group, const QString& text)
{
    if (!enterWriter())
        return;
    writeRecord(severity, level, group, text.toUtf8());
    leaveWriter();
}

void WriteTrace(char severity, int level, const char* group, const char* format, ...)
{
    if (!enterWriter())
        return;
    char buffer[kMaxText + 1];
    QByteArray spill;
    va_list args;
    va_start(args, format);
    const QByteArrayView text = formatText(buffer, sizeof buffer, spill, format, args);
    va_end(args);
    writeRecord(severity, level, group, text);
    leaveWriter();
}

void DeleteOldLogs(const QString& folder, int days)
{
    const QDateTime current = now();
    QDir dir(folder.isEmpty() ? QStringLiteral(".") : folder);
    // The old file search matched "*.log" without regard to case.
    dir.setNameFilters({QStringLiteral("*.log")});
    dir.setFilter(QDir::Files);
    for (const QString& name : dir.entryList()) {
        if (name.size() < 16 || name.left(7).compare(QStringLiteral("ZELLOG."), Qt::CaseInsensitive) != 0 ||
            name.at(15) != QLatin1Char('.'))
            continue;
        const int month = name.mid(7, 2).toInt();
        const int day = name.mid(9, 2).toInt();
        const int year = name.mid(11, 4).toInt();
        const QDate date(year, month, day);
        if (!date.isValid())
            continue;
        const QDateTime fileDate(date, QTime(0, 0), Qt::LocalTime);
        const qint64 age = fileDate.secsTo(current) / 86400;
        if (age >= days)
            QFile::remove(dir.filePath(name));
    }
}

ZELTrace::ZELTrace(const char* name, const char* group) : m_name(QString::fromUtf8(name)), m_group(QString::fromUtf8(group))
{
    const int lvl = ++g_level;
    WriteTraceText('>', lvl, group, QStringLiteral("Enter %1").arg(m_name));
}

ZELTrace::ZELTrace(const char* name, const char* group, const char* format, ...)
    : m_name(QString::fromUtf8(name)), m_group(QString::fromUtf8(group))
{
    const int lvl = ++g_level;
    if (g_mode.load() == 0)
        return;
    va_list args;
    va_start(args, format);
    const QString argText = QString::fromUtf8(vformat(format, args));
    va_end(args);
    WriteTraceText('>', lvl, group, QStringLiteral("Enter %1 (%2)").arg(m_name, argText));
}

ZELTrace::~ZELTrace()
{
    if (!m_suppressExit && g_mode.load() != 0) {
        QString text = QStringLiteral("Exit from %1").arg(m_name);
        if (!m_returnText.isEmpty())
            text += QStringLiteral(", returns %1").arg(m_returnText);
        WriteTraceText('<', g_level, m_group.toUtf8().constData(), text);
    }
    --g_level;
}

void ZELTrace::Log(char severity, const char* format, ...)
{
    if (!enterWriter())
        return;
    // Built as UTF-8 on the stack: a scope may log once per file of a folder.
    const QByteArray name = m_name.toUtf8();
    char buffer[2 * kMaxText];
    const size_t prefix = size_t(name.size()) + 2;
    const bool prefixFits = prefix < sizeof buffer / 2;
    if (prefixFits) {
        std::memcpy(buffer, name.constData(), prefix - 2);
        std::memcpy(buffer + prefix - 2, ": ", 2);
    }
    char* const msgStart = prefixFits ? buffer + prefix : buffer;
    QByteArray spill;
    va_list args;
    va_start(args, format);
    const QByteArrayView msg = formatText(msgStart, sizeof buffer - size_t(msgStart - buffer), spill, format, args);
    va_end(args);
    QByteArray joined;
    QByteArrayView text;
    if (!msg.isValidUtf8())
        // What a round trip through QString would have made of bad UTF-8.
        joined = name + ": " + QString::fromUtf8(msg).toUtf8();
    else if (prefixFits && msg.data() == msgStart)
        text = QByteArrayView(buffer, qsizetype(prefix) + msg.size());
    else
        joined = name + ": " + msg.toByteArray();
    if (text.isNull())
        text = joined;
    writeRecord(severity, g_level, m_group.toUtf8().constData(), text);
    leaveWriter();
}
