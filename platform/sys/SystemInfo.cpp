/*
 * Builds the log lines about the system, its memory and libcurl, using /etc/os-release, uname and
 * /proc/meminfo. The outer functions gather the text, and the two From functions only parse and
 * format it. A file that cannot be opened counts as empty text, so its line still comes out, with
 * "Unknown OS" or 0 for the missing value.
 */
#include "platform/sys/SystemInfo.h"

// Qt
#include <QFile>
#include <QLocale>
#include <QRegularExpression>

// System
#include <curl/curl.h>
#include <sys/utsname.h>

namespace zel::sys {

namespace {

QString readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QString osReleaseValue(const QString& text, const QString& key)
{
    // The multiline ^ ties the key to the start of a line, so NAME does not find PRETTY_NAME=. The
    // key goes in unescaped and must hold no regex characters.
    const QRegularExpression re(QStringLiteral("^%1=(.*)$").arg(key), QRegularExpression::MultilineOption);
    const auto m = re.match(text);
    if (!m.hasMatch())
        return {};
    QString value = m.captured(1).trimmed();
    // Strips one pair of equal quotes; the size check keeps a lone quote from counting as both
    // ends.
    if (value.size() >= 2 && (value.startsWith(QLatin1Char('"')) || value.startsWith(QLatin1Char('\''))) &&
        value.endsWith(value.front()))
        value = value.mid(1, value.size() - 2);
    return value;
}

// Kilobytes of a /proc/meminfo line, 0 when absent.
qint64 meminfoKb(const QString& text, const QString& key)
{
    const QRegularExpression re(QStringLiteral("^%1:\\s*(\\d+)\\s*kB").arg(key), QRegularExpression::MultilineOption);
    const auto m = re.match(text);
    return m.hasMatch() ? m.captured(1).toLongLong() : 0;
}

QString thousands(qint64 n)
{
    // A fixed locale keeps the log alike under every user setting: 16000 gives 16,000.
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(n);
}

} // namespace

QString osDescriptionFrom(const QString& osRelease, const QString& kernelName, const QString& kernelRelease,
                          const QString& machine)
{
    QString name = osReleaseValue(osRelease, QStringLiteral("PRETTY_NAME"));
    if (name.isEmpty())
        name = osReleaseValue(osRelease, QStringLiteral("NAME"));
    if (name.isEmpty())
        name = QStringLiteral("Unknown OS");
    // One arg call fills all four places in a single pass, so a %1 inside a value is not replaced
    // again.
    return QStringLiteral("OS: %1, %2 %3 (%4)").arg(name, kernelName, kernelRelease, machine);
}

QString memoryDescriptionFrom(const QString& meminfo)
{
    // (bytes + 1) >> 20, as the old line computed its megabytes.
    const qint64 physical = (meminfoKb(meminfo, QStringLiteral("MemTotal")) * 1024 + 1) >> 20;
    // For example, 16384000 kB gives 16000.
    const qint64 swap = (meminfoKb(meminfo, QStringLiteral("SwapTotal")) * 1024 + 1) >> 20;
    return QStringLiteral("Memory: Physical %1 Mb; PageFile %2 Mb").arg(thousands(physical), thousands(swap));
}

QString osDescription()
{
    struct utsname u = {};
    if (uname(&u) != 0)
        return QStringLiteral("Failed in call to GetOSVersion");
    return osDescriptionFrom(readFile(QStringLiteral("/etc/os-release")), QString::fromUtf8(u.sysname),
                             QString::fromUtf8(u.release), QString::fromUtf8(u.machine));
}

QString memoryDescription()
{
    return memoryDescriptionFrom(readFile(QStringLiteral("/proc/meminfo")));
}

QString internetLibraryVersion()
{
    const char* text = curl_version();
    return text ? QString::fromUtf8(text) : QStringLiteral("Not found.");
}

} // namespace zel::sys
