#pragma once

// Qt
#include <QByteArray>
#include <QDateTime>
#include <QString>

// System
#include <ctime>

// Numbers, dates and error codes as the program shows, logs and sends them.

// "1,234,567": a comma before every group of three digits from the right.
QString FormatThousands(quint64 number);
// The same for the absolute value, with '-' in front of a negative number.
QString FormatSignedThousands(qint64 number);
// "MM/DD/YYYY at hh:mm:ss" in local time; empty for 0.
QString FormatTimeStamp(time_t time);

// Reads "month/day/year hour:minute:second" with an optional "am" or "pm"
// after the seconds, as the service writes it. A year below 100 is taken as
// 2000 + year. False, and `out` unchanged, when a field is missing or the
// date-time is not a valid one. The result is a local date-time.
bool ParseDateTime(const QString& text, QDateTime& out);
// The same with the date ("month/day/year") and the time ("hour:minute:second",
// 24-hour) given as two texts.
bool ParseDateAndTime(const QString& dateText, const QString& timeText, QDateTime& out);
// The local moment of the date-time's fields as seconds since 1970; the C
// library decides whether daylight saving time applies.
time_t OleDateToTimeT(const QDateTime& dateTime);

// The system's text for an errno value, cut at its first line end, or
// "Unknown error code %08x (%d)" when the system has none.
QString GetErrorText(int code);

// Letters, digits and $ - . _ stay; every other byte of the text's UTF-8
// form becomes '%' and two lower-case hex digits. A '+' is encoded too: the
// service reads a bare '+' in a query or form as a blank.
QString UrlEncode(const QString& text);

namespace zel::util {
// UrlEncode of raw bytes, for texts already in the form the receiver expects.
QByteArray urlEncodeBytes(const QByteArray& bytes);
} // namespace zel::util
