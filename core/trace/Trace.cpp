#include "core/trace/Trace.h"

// System
#include <cstdarg>
#include <cstdio>

// A first writer: the full log (daily file, live copy to the viewer) lives
// in the log writer; this keeps every caller linking meanwhile.

namespace {
std::atomic<int> g_mode{1};
std::atomic<int> g_level{0};

QString vformat(const char* format, va_list args)
{
    char buffer[1025];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    return QString::fromUtf8(buffer);
}
} // namespace

namespace zel::trace {
void setLoggingMode(int mode) { g_mode = mode; }
int loggingMode() { return g_mode; }
int level() { return g_level; }
} // namespace zel::trace

void WriteTraceText(char, int, const char*, const QString&)
{
}

void WriteTrace(char severity, int level, const char* group, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const QString text = vformat(format, args);
    va_end(args);
    WriteTraceText(severity, level, group, text);
}

ZELTrace::ZELTrace(const char* name, const char* group) : m_name(QString::fromUtf8(name)), m_group(QString::fromUtf8(group))
{
    const int lvl = ++g_level;
    WriteTraceText('>', lvl, group, QStringLiteral("Enter %1").arg(m_name));
}

ZELTrace::ZELTrace(const char* name, const char* group, const char* format, ...)
    : m_name(QString::fromUtf8(name)), m_group(QString::fromUtf8(group))
{
    va_list args;
    va_start(args, format);
    const QString argText = vformat(format, args);
    va_end(args);
    const int lvl = ++g_level;
    WriteTraceText('>', lvl, group, QStringLiteral("Enter %1 (%2)").arg(m_name, argText));
}

ZELTrace::~ZELTrace()
{
    if (!m_suppressExit) {
        QString text = QStringLiteral("Exit from %1").arg(m_name);
        if (!m_returnText.isEmpty())
            text += QStringLiteral(", returns %1").arg(m_returnText);
        WriteTraceText('<', g_level, m_group.toUtf8().constData(), text);
    }
    --g_level;
}

void ZELTrace::Log(char severity, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const QString msg = vformat(format, args);
    va_end(args);
    WriteTraceText(severity, g_level, m_group.toUtf8().constData(), m_name + QStringLiteral(": ") + msg);
}
