/*
 * Translates the time-out, counter and chunk values of an InetSettings block to texts and back.
 * timeoutTexts() and readTimeouts() walk the same member tables, and the index in a table also
 * selects the text and the control id, which is how a failure finds its field. Times are stored as
 * milliseconds but shown mostly in seconds. Reading runs through times, counters and chunk in that
 * order and stops at the first bad text.
 */
#include "service/account/TimeoutValues.h"

// System
#include <charconv>
#include <cmath>
#include <limits>

namespace zel::account {
namespace {

constexpr double kMaxMs = std::numeric_limits<std::int32_t>::max();

// The time fields of the block, in reading order.
std::array<std::uint32_t InetSettings::*, 12> timeMembers()
{
    // The order must match kTimeFields entry by entry, because one index picks the member, the
    // text and the control id. Index 3, for example, is InetTM_LConnect and control 1256. A
    // swapped entry would still compile and would store a value under the wrong setting.
    return {&InetSettings::InetTM_SConnect,    &InetSettings::InetTM_SSend,
            &InetSettings::InetTM_SRecv,       &InetSettings::InetTM_LConnect,
            &InetSettings::InetTM_LSend,       &InetSettings::InetTM_LRecv,
            &InetSettings::Inet_SilentDelay,   &InetSettings::Inet_ShortUserDelay,
            &InetSettings::Inet_LongUserDelay, &InetSettings::Inet_FSI_UploadDelay,
            &InetSettings::Inet_Image_Indent,  &InetSettings::Inet_TimerPeriod};
}

std::array<std::uint32_t InetSettings::*, 4> counterMembers()
{
    // Paired by index with kCounterFields in the same way, so Inet_GenerErrGet belongs to control
    // 1264.
    return {&InetSettings::Inet_GenerErrGet, &InetSettings::Inet_GenerErrPost,
            &InetSettings::Inet_GenerErrSync, &InetSettings::Inet_GenerErrFSU};
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

} // namespace

QString formatTimeValue(std::int64_t ms)
{
    if (ms >= 1 && ms <= 999)
        return QString::asprintf("%d ms", static_cast<int>(ms));
    // Whole seconds drop the rest: 1500 ms shows as "1", and reading that text back gives 1000 ms.
    return QString::number(ms / 1000);
}

std::optional<std::uint32_t> parseTimeValue(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    const char* p = bytes.constData();
    const char* end = p + bytes.size();
    const char* start = p;
    while (p < end && isBlank(*p))
        ++p;
    // from_chars knows no leading '+' and reads in the C locale.
    bool negative = false;
    const char* numberStart = p;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++numberStart;
    }
    double number = 0;
    const char* rest = start;
    // The fixed format takes no exponent, so "1e3" reads as 1 and leaves "e3", which is then
    // refused as a unit.
    const auto [next, ec] = std::from_chars(numberStart, end, number, std::chars_format::fixed);
    // The test of the first character turns away what from_chars would accept by itself: a second
    // sign as in "+-5", and words such as "inf" or "nan".
    if (ec == std::errc() && next != numberStart &&
        (*numberStart == '.' || (*numberStart >= '0' && *numberStart <= '9'))) {
        rest = next;
        if (negative)
            number = -number;
    } else if (ec == std::errc::result_out_of_range) {
        return std::nullopt;
    } else {
        // As rest still points to the start of the text, "ms" alone gives 0, while a lone "-"
        // fails as an unknown unit.
        number = 0; // no number: the whole text must be a unit or nothing
    }

    double factor = 0;
    if (rest == end) {
        factor = 1000;
    } else {
        const QString unit = QString::fromUtf8(rest, end - rest).trimmed();
        if (unit.compare(QLatin1String("ms"), Qt::CaseInsensitive) == 0)
            factor = 1;
        else if (unit.isEmpty() || unit.compare(QLatin1String("s"), Qt::CaseInsensitive) == 0)
            factor = 1000;
        else
            return std::nullopt;
    }
    // "1.5" becomes 1500 and "250 ms" stays 250. The range is checked before the cast, since
    // converting a double that does not fit the integer type is undefined: "2147483" passes as
    // 2147483000, "2147484" is refused.
    const double ms = number * factor;
    if (!std::isfinite(ms) || ms < 0 || ms > kMaxMs)
        return std::nullopt;
    return static_cast<std::uint32_t>(ms); // the fraction of a millisecond is cut off
}

std::optional<std::uint32_t> parseCount(const QString& text, std::uint32_t minimum)
{
    const QByteArray bytes = text.trimmed().toUtf8();
    const char* begin = bytes.constData();
    const char* end = begin + bytes.size();
    if (begin < end && *begin == '+')
        ++begin;
    std::int64_t value = 0;
    const auto [next, ec] = std::from_chars(begin, end, value);
    // The number must use up the whole trimmed text, so "12a" and "1.5" are refused.
    if (ec != std::errc() || next != end || begin == end)
        return std::nullopt;
    if (value < static_cast<std::int64_t>(minimum) || value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

TimeoutTexts timeoutTexts(const InetSettings& inet)
{
    TimeoutTexts texts;
    const auto times = timeMembers();
    for (size_t i = 0; i < times.size(); ++i)
        texts.times[i] = formatTimeValue(inet.*times[i]);
    const auto counters = counterMembers();
    for (size_t i = 0; i < counters.size(); ++i)
        texts.counters[i] = QString::number(inet.*counters[i]);
    texts.chunk = QString::number(inet.Inet_ChunkValue);
    return texts;
}

std::optional<ReadFailure> readTimeouts(const TimeoutTexts& texts, InetSettings& inet)
{
    const auto times = timeMembers();
    for (size_t i = 0; i < times.size(); ++i) {
        const auto ms = parseTimeValue(texts.times[i]);
        if (!ms)
            return ReadFailure{kTimeFields[i], QStringLiteral("Invalid time value"), true};
        // Stored at once, so a later failure leaves the earlier times changed. A caller that wants
        // all or nothing passes a copy, as CTimeoutsDlg::accept() does.
        inet.*times[i] = *ms;
    }
    const auto counters = counterMembers();
    // Counters wait here until the chunk has been read too, so a bad counter or chunk leaves the
    // counters in the block unchanged.
    std::array<std::uint32_t, 4> counts{};
    for (size_t i = 0; i < counters.size(); ++i) {
        const auto count = parseCount(texts.counters[i], 0);
        if (!count)
            return ReadFailure{kCounterFields[i], QStringLiteral("Invalid value")};
        counts[i] = *count;
    }
    // A chunk below 100 is refused: "99" fails, "100" passes.
    const auto chunk = parseCount(texts.chunk, 100);
    if (!chunk)
        return ReadFailure{kChunkField, QStringLiteral("Invalid value")};

    for (size_t i = 0; i < counters.size(); ++i)
        inet.*counters[i] = counts[i];
    // These copies rely on the time loop above having stored the new values already.
    inet.ShortConnect = inet.InetTM_SConnect;
    inet.ShortSend = inet.InetTM_SSend;
    inet.ShortRecv = inet.InetTM_SRecv;
    inet.RetryCount = 3;
    inet.Inet_ChunkValue = *chunk;
    return std::nullopt;
}

} // namespace zel::account
