#pragma once

#include "core/settings/Settings.h"

// Qt
#include <QString>

// System
#include <array>
#include <cstdint>
#include <optional>

// What the time-outs dialog shows and reads, without its widgets. Numbers are
// read in the C locale whatever the user's locale says, so "1.5" is one and a
// half everywhere.
namespace zel::account {

// A time value as the dialog shows it: "%d ms" from 1 to 999, otherwise whole
// seconds (0 and below show as 0 or a negative number of seconds).
QString formatTimeValue(std::int64_t ms);

// A time text as milliseconds: a number (a fraction allowed) followed by
// nothing or "s" (seconds) or "ms" (milliseconds), either case, blanks around
// the unit allowed. An empty text is 0. Empty for anything else, for a
// negative result and for one above 2^31-1 ms, which no time-out may hold.
std::optional<std::uint32_t> parseTimeValue(const QString& text);

// A whole number of at least `minimum` up to 2^31-1; empty for anything else.
std::optional<std::uint32_t> parseCount(const QString& text, std::uint32_t minimum);

// The time fields in the order they are read, by control id.
inline constexpr std::array<int, 12> kTimeFields = {1250, 1251, 1252, 1256, 1257, 1258,
                                                    1259, 1261, 1262, 1268, 1269, 1263};
inline constexpr std::array<int, 4> kCounterFields = {1264, 1265, 1266, 1267};
inline constexpr int kChunkField = 1249;

// The dialog's texts, indexed like the arrays above.
struct TimeoutTexts
{
    std::array<QString, 12> times;
    std::array<QString, 4> counters;
    QString chunk;
};

// The texts of a settings block.
TimeoutTexts timeoutTexts(const InetSettings& inet);

// Reads the texts into `inet` field by field. Returns 0 when all were valid:
// the short time-outs are then in both places that hold them and the retry
// count is 3. Otherwise returns the control id of the first invalid field
// with its message ("Invalid time value" or "Invalid value"); the fields read
// before it are already in `inet`, the rest untouched.
struct ReadFailure
{
    int field = 0;
    QString message;
    bool timeField = false; // shown with the error icon
};
std::optional<ReadFailure> readTimeouts(const TimeoutTexts& texts, InetSettings& inet);

} // namespace zel::account
