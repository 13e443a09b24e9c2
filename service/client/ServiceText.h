#pragma once

// Qt
#include <QDateTime>
#include <QString>

// Text helpers of the service client.
namespace zel::service {

// Letters, digits and "$-._" stay; every other UTF-8 byte becomes "%xx".
// A '+' is encoded too: the service reads a bare '+' as a blank.
QString UrlEncode(const QString& text);

// "month/day/year hour:minute:second" with an optional "am"/"pm", as the
// service writes times; a year below 100 is in 2000. Local time.
bool ParseDateTime(const QString& text, QDateTime& out);
bool ParseDateAndTime(const QString& date, const QString& time, QDateTime& out);

// 1234567 -> "1,234,567"; negative numbers keep their '-'.
QString FormatSignedThousands(long long value);

// A URL or form with the value of every "password" parameter replaced by
// asterisks, for log lines.
QString MaskPassword(const QString& text);

// A whole, positive 32-bit number or nothing: ids and counts from the
// service are checked before use.
bool ParsePositiveInt(const QString& text, int& out);

// The text after the last path separator ('/' or '\').
QString ExtractFileName(const QString& path);

} // namespace zel::service
