#pragma once

// Qt
#include <QDateTime>
#include <QString>
#include <QStringList>

// System
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>

// What the auto-fulfilment settings dialog shows and reads, without its
// widgets: the interval text, the hour list and the start time the picker
// shows. Times are seconds since 1970; the picker works in local time.
namespace zel::account {

// The interval as the dialog writes it: below 60 seconds "%dsec" with the
// seconds, otherwise the whole hours ("%d", interval / 3600), so 90 seconds
// shows as "0". The stored value is read as a signed 32-bit number: a
// negative one kept in the registry shows as e.g. "-5sec".
QString formatInterval(std::uint32_t interval);

// The interval text read as OK reads it: a base-10 number (leading blanks
// and a sign allowed, as strtol takes it, saturating at the 32-bit limits).
// When the text right after the number begins with "sec", the number is
// seconds, taken without a range check ("0sec" is 0, "-5sec" is stored as
// its 32-bit pattern); otherwise it is hours and must lie in 2..24, giving
// hours x 3600. Empty when the hours are out of range; a text with no number
// reads as 0 hours, so it is refused too.
std::optional<std::uint32_t> parseInterval(const QString& text);

// Where the up-down beside the interval steps to from the edit's text by
// `delta` hours: the hours it names (a seconds text counts as its whole
// hours), moved and kept in 2..24.
int stepIntervalHours(const QString& text, int delta);

inline constexpr int kMinIntervalHours = 2;
inline constexpr int kMaxIntervalHours = 24;

// The 24 entries of the hour list, midnight first.
QStringList hourTexts();

// The index in the hour list of the start time's local hour; 0 without a
// start time.
int startHour(std::uint32_t startTime);

// What the picker shows: the start time in local time, or with no start
// time (0) `now` plus 20 minutes.
QDateTime pickerTime(std::uint32_t startTime, std::time_t now);

// The picker's time as a start time: seconds since 1970, clamped to what the
// stored 32-bit value can hold (a time before 1970 becomes 0, "none").
std::uint32_t startTimeOf(const QDateTime& picked);

// "Now" for the picker's default; tests fix it. An empty clock restores the
// system's.
using AutoFClock = std::function<std::time_t()>;
void setAutoFClock(AutoFClock clock);
std::time_t autoFNow();

} // namespace zel::account
