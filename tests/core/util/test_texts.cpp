// Number, date, error and URL texts.

#include "core/util/Printing.h"
#include "core/util/Texts.h"

// System
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

// Test
#include <gtest/gtest.h>

namespace {

// Local-time results depend on the zone; this one has daylight saving time.
void useZone(const char* zone)
{
    // The zone belongs to the whole process and stays set after the test, so a test that needs a
    // particular one must set it itself.
    setenv("TZ", zone, 1);
    // Makes the C library take up the changed variable before the next conversion.
    tzset();
}
// Five hours behind UTC, four in summer, which runs from the second Sunday in March to the first
// Sunday in November. Spelling the rule out avoids any need for the system's zone files.
const char* const kNewYork = "EST5EDT,M3.2.0,M11.1.0";

TEST(NumberTexts, ThousandsSeparators)
{
    // The first comma appears at four digits. The largest value has 20 digits, so its leading
    // group holds only two.
    const std::pair<quint64, const char*> unsignedCases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1,000"},
        {123456, "123,456"},
        {1234567, "1,234,567"},
        {std::numeric_limits<quint64>::max(), "18,446,744,073,709,551,615"},
    };
    for (const auto& [n, text] : unsignedCases)
        EXPECT_EQ(FormatThousands(n), text);

    // The sign doesn't count as a digit, so -999 gets no comma. The smallest qint64 has no
    // positive counterpart, so its digits can't come from a plain negation.
    const std::pair<qint64, const char*> signedCases[] = {
        {0, "0"},          {-999, "-999"},
        {-1000, "-1,000"}, {-1234, "-1,234"},
        {1234, "1,234"},   {std::numeric_limits<qint64>::min(), "-9,223,372,036,854,775,808"},
    };
    for (const auto& [n, text] : signedCases)
        EXPECT_EQ(FormatSignedThousands(n), text);
}

TEST(DateTexts, TimeStampInLocalTime)
{
    useZone("UTC0");
    // Zero means no time and gives an empty text, not the first day of 1970.
    EXPECT_EQ(FormatTimeStamp(0), "");
    EXPECT_EQ(FormatTimeStamp(1079716032), "03/19/2004 at 17:07:12");
    useZone(kNewYork);
    // This stamp is 17:00 UTC, shown as noon five hours behind.
    EXPECT_EQ(FormatTimeStamp(1074186000), "01/15/2004 at 12:00:00");
}

struct DateCase
{
    const char* text;
    QDateTime expected; // invalid: the text is refused
};

// Builds a local time, the kind the parsers are expected to return.
QDateTime at(int year, int month, int day, int hour, int minute, int second)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second));
}

TEST(DateTexts, ParseDateTimeAsTheServiceWritesIt)
{
    // Two-digit years land in the 2000s, so 99 becomes 2099. The seconds are required, the blank
    // before AM or PM is not, and a slash may separate date and time. An hour above 12 is refused
    // together with PM.
    const DateCase cases[] = {
        {"3/19/04 5:07:12 PM", at(2004, 3, 19, 17, 7, 12)},
        {"3/19/04 5:07:12pm", at(2004, 3, 19, 17, 7, 12)},
        {"03/19/2004 05:07:12", at(2004, 3, 19, 5, 7, 12)},
        {"3/19/2004/5:07:12", at(2004, 3, 19, 5, 7, 12)},
        {"3/19/2004 12:30:00 PM", at(2004, 3, 19, 12, 30, 0)},
        // Half past midnight, not half past noon.
        {"3/19/2004 12:30:00 AM", at(2004, 3, 19, 0, 30, 0)},
        {"3/19/2004 11:30:00 am", at(2004, 3, 19, 11, 30, 0)},
        {"12/31/99 23:59:59", at(2099, 12, 31, 23, 59, 59)},
        {"2/29/2004 1:00:00", at(2004, 2, 29, 1, 0, 0)},
        {"3/19/2004", {}},
        {"3/19/2004 5:07", {}},
        {"3/19 5:07:12", {}},
        {"2/30/2004 1:00:00", {}},
        {"13/1/2004 1:00:00", {}},
        {"3/19/2004 13:00:00 PM", {}},
        {"3/19/2004 24:00:00", {}},
        {"x/19/2004 1:00:00", {}},
        {"3/19/2004 5:07:12x", {}},
        {"", {}},
    };
    useZone("UTC0");
    for (const DateCase& c : cases) {
        SCOPED_TRACE(c.text);
        // A value that no row expects, so a refused text that still changed the output would show
        // up below.
        const QDateTime before(QDate(1999, 1, 1), QTime(1, 2, 3));
        QDateTime parsed = before;
        ASSERT_EQ(ParseDateTime(QString::fromLatin1(c.text), parsed), c.expected.isValid());
        EXPECT_EQ(parsed, c.expected.isValid() ? c.expected : before);
    }
}

TEST(DateTexts, ParseDateAndTimeFromTwoTexts)
{
    QDateTime parsed;
    // A leading blank is accepted in both texts.
    ASSERT_TRUE(ParseDateAndTime(" 3/19/04", " 17:07:12", parsed));
    EXPECT_EQ(parsed, QDateTime(QDate(2004, 3, 19), QTime(17, 7, 12)));

    // Unlike ParseDateTime, the time text here takes no AM or PM, so 5:07:12 PM fails.
    const std::pair<const char*, const char*> failing[] = {
        {"3/19", "1:02:03"},      {"3/19/2004", "5:07"},       {"3/19/2004", "24:00:00"},
        {"2/30/2004", "1:00:00"}, {"3/19/2004", "5:07:12 PM"}, {"", ""},
    };
    for (const auto& [date, time] : failing)
        EXPECT_FALSE(ParseDateAndTime(date, time, parsed)) << date << " " << time;
}

TEST(DateTexts, LocalDateTimeToSecondsHonoursDaylightSaving)
{
    useZone(kNewYork);
    // The same stamp that FormatTimeStamp shows as noon above, so the two conversions agree in
    // this zone.
    EXPECT_EQ(OleDateToTimeT(QDateTime(QDate(2004, 1, 15), QTime(12, 0))), 1074186000); // EST, 17:00 UTC
    EXPECT_EQ(OleDateToTimeT(QDateTime(QDate(2004, 7, 1), QTime(12, 0))), 1088697600);  // EDT, 16:00 UTC
}

TEST(ErrorTexts, SystemTextOrUnknownCode)
{
    EXPECT_EQ(GetErrorText(ENOENT), "No such file or directory");
    EXPECT_EQ(GetErrorText(EACCES), "Permission denied");
    // The code is printed as eight hexadecimal digits, padded with zeros, then in decimal: 12345
    // is 0x3039.
    EXPECT_EQ(GetErrorText(12345), "Unknown error code 00003039 (12345)");
    // The decimal part is the code's low 16 bits.
    EXPECT_EQ(GetErrorText(0x12345), "Unknown error code 00012345 (9029)");
    EXPECT_EQ(GetErrorText(-1), "Unknown error code ffffffff (65535)");
}

TEST(UrlTexts, EncodeEveryByteButTheSafeOnes)
{
    EXPECT_EQ(UrlEncode("a b&c.jpg"), "a%20b%26c.jpg");
    EXPECT_EQ(UrlEncode("AZaz09$-._"), "AZaz09$-._");
    // A bare '+' would reach the service as a blank.
    EXPECT_EQ(UrlEncode("a+b"), "a%2bb");
    // Hexadecimal digits are lower case, and the tilde is escaped although many encoders leave it
    // alone.
    EXPECT_EQ(UrlEncode("/~%?=\""), "%2f%7e%25%3f%3d%22");
    EXPECT_EQ(UrlEncode(QString::fromUtf8("é")), "%c3%a9");
    // The explicit length keeps the final zero byte. A lone E9 is not valid UTF-8, so this form
    // must encode raw bytes without converting text first.
    EXPECT_EQ(zel::util::urlEncodeBytes(QByteArray("\xE9\x7F\x00", 3)), "%e9%7f%00");
    EXPECT_EQ(UrlEncode(""), "");
}

TEST(Lengths, UnitNamesIgnoreCase)
{
    // Empty and unknown names fall back to 0, the pixel unit. The spelling millimeter is among the
    // unknown ones.
    const std::pair<const char*, int> cases[] = {
        {"pixel", 0}, {"Pixels", 0},  {"PIX", 0},        {"inch", 1}, {"Inches", 1},
        {"mm", 2},    {"MM", 2},      {"millimetre", 2}, {"cm", 3},   {"Centimetre", 3},
        {"", 0},      {"furlong", 0}, {"millimeter", 0},
    };
    for (const auto& [name, unit] : cases)
        EXPECT_EQ(CLengthValue(1.0, QString::fromLatin1(name)).m_unit, unit) << name;
}

TEST(Lengths, ConvertThroughPixelsPerMillimetre)
{
    const double p = 10; // pixels per millimetre
    // One inch is 25.4 mm, and at 10 pixels per millimetre that makes 254 pixels.
    EXPECT_DOUBLE_EQ(CLengthValue(1, CLengthValue::Inch).ConvertTo(CLengthValue::Pixel, p), 254);
    EXPECT_DOUBLE_EQ(CLengthValue(254, CLengthValue::Pixel).ConvertTo(CLengthValue::Inch, p), 1);
    EXPECT_DOUBLE_EQ(CLengthValue(2, CLengthValue::Centimetre).ConvertTo(CLengthValue::Millimetre, p), 20);
    // With equal units the value comes back unchanged, so a resolution of 0 must not enter the
    // calculation.
    EXPECT_DOUBLE_EQ(CLengthValue(7, CLengthValue::Millimetre).ConvertTo(CLengthValue::Millimetre, 0), 7);
    // Through the default printer (or the fallback resolution without one).
    EXPECT_NEAR(CLengthValue(1, "inch").ConvertTo(CLengthValue::Millimetre), 25.4, 1e-9);
    // The pixel count depends on the printer's resolution, so only a lower bound can be checked.
    // Between inches and millimetres above, the resolution cancels out.
    EXPECT_GT(CLengthValue(1, "mm").ConvertTo(CLengthValue::Pixel), 1.0);

    CLengthValue length;
    length.SetText("12.5mm", CLengthValue::Millimetre);
    EXPECT_DOUBLE_EQ(length.m_value, 12.5);
    EXPECT_EQ(length.m_unit, CLengthValue::Millimetre);
    // A text without a number sets the value to 0 and doesn't keep the earlier 12.5.
    length.SetText("wide", CLengthValue::Inch);
    EXPECT_DOUBLE_EQ(length.m_value, 0);
}

} // namespace
