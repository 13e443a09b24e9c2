/*
 * Converts between the stored auto-fulfilment values and the texts, list index and times that a
 * dialog shows, without touching widgets. Interval texts go through leadingNumber() both when they
 * are parsed and when they are stepped, so both readings agree on which number a text holds. Start
 * times are turned into local time for display and back into clamped 32-bit seconds. The one
 * shared state is the replaceable clock behind autoFNow().
 */
#include "service/account/AutoFValues.h"

// System
#include <algorithm>
#include <limits>

namespace zel::account {

namespace {

AutoFClock g_clock;

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

struct LeadingNumber
{
    // A text without a number leaves value at 0, and stepIntervalHours() starts from that: "abc"
    // stepped by +1 gives 1, which is then raised to 2.
    bool found = false;
    std::int32_t value = 0;
    qsizetype end = 0; // first character after the number
};

// The number at the start of the text as strtol reads it in base 10, kept
// in the 32-bit range the stored value has.
LeadingNumber leadingNumber(const QString& text)
{
    LeadingNumber n;
    qsizetype i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
    std::int64_t magnitude = 0;
    const qsizetype digitsStart = i;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
        // Past 2^31 the result saturates; stop growing so nothing overflows.
        if (magnitude <= kMax)
            magnitude = magnitude * 10 + (text[i].unicode() - u'0');
        // The index moves on even after the value has stopped growing, so end lies behind the last
        // digit and a "sec" suffix is still found.
        ++i;
    }
    if (i == digitsStart)
        return n;
    n.found = true;
    n.end = i;
    // "-2147483648" keeps its exact value, while "2147483648" becomes 2147483647.
    n.value = static_cast<std::int32_t>(negative ? std::max(-magnitude, kMin) : std::min(magnitude, kMax));
    return n;
}

QString twelveHour(int hour, const char* half)
{
    return QStringLiteral("%1 %2").arg(hour).arg(QLatin1String(half));
}

} // namespace

QString formatInterval(std::uint32_t interval)
{
    const auto seconds = static_cast<std::int32_t>(interval);
    if (seconds < 60)
        return QStringLiteral("%1sec").arg(seconds);
    // The division drops the remainder: 9000 seconds shows as "2", which parseInterval() reads
    // back as 7200.
    return QString::number(seconds / 3600);
}

std::optional<std::uint32_t> parseInterval(const QString& text)
{
    const LeadingNumber n = leadingNumber(text);
    // The suffix must touch the number and be in lower case. "30sec" gives 30 seconds, but "30
    // sec" is taken as 30 hours and refused.
    if (n.found && QStringView(text).mid(n.end).startsWith(u"sec"))
        return static_cast<std::uint32_t>(n.value);
    if (!n.found || n.value < kMinIntervalHours || n.value > kMaxIntervalHours)
        return std::nullopt;
    return static_cast<std::uint32_t>(n.value) * 3600u;
}

int stepIntervalHours(const QString& text, int delta)
{
    const LeadingNumber n = leadingNumber(text);
    std::int64_t hours = n.value;
    if (n.found && QStringView(text).mid(n.end).startsWith(u"sec"))
        hours = n.value / 3600;
    // The sum is made in 64 bits, so a saturated number plus delta cannot overflow before the
    // clamp.
    return static_cast<int>(std::clamp<std::int64_t>(hours + delta, kMinIntervalHours, kMaxIntervalHours));
}

QStringList hourTexts()
{
    QStringList hours{QStringLiteral("midnigth")};
    for (int h = 1; h < 12; ++h)
        hours << twelveHour(h, "a.m.");
    // Noon lands at index 12 and "1 p.m." at 13, so an index equals the hour that startHour()
    // returns.
    hours << QStringLiteral("noon");
    for (int h = 1; h < 12; ++h)
        hours << twelveHour(h, "p.m.");
    return hours;
}

int startHour(std::uint32_t startTime)
{
    if (startTime == 0)
        return 0;
    return QDateTime::fromSecsSinceEpoch(startTime).time().hour();
}

QDateTime pickerTime(std::uint32_t startTime, std::time_t now)
{
    if (startTime != 0)
        return QDateTime::fromSecsSinceEpoch(startTime);
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(now) + 20 * 60);
}

std::uint32_t startTimeOf(const QDateTime& picked)
{
    const qint64 seconds = picked.toSecsSinceEpoch();
    // Clamping comes before the narrowing cast, which would otherwise wrap an out-of-range time to
    // an unrelated one.
    return static_cast<std::uint32_t>(
        std::clamp<qint64>(seconds, 0, std::numeric_limits<std::uint32_t>::max()));
}

void setAutoFClock(AutoFClock clock)
{
    g_clock = std::move(clock);
}

std::time_t autoFNow()
{
    return g_clock ? g_clock() : std::time(nullptr);
}

} // namespace zel::account
