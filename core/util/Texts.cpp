#include "core/util/Texts.h"

// System
#include <cstring>

namespace {

QString groupThousands(quint64 number)
{
    QString digits = QString::number(number);
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, QLatin1Char(','));
    return digits;
}

// A cursor over a date or time text. Blanks before a field are skipped.
class FieldReader
{
public:
    explicit FieldReader(const QString& text) : m_text(text) {}

    // Reads one number; false when no digit is there.
    bool number(int& value)
    {
        skipBlanks();
        const qsizetype start = m_pos;
        qint64 v = 0;
        while (m_pos < m_text.size() && m_text[m_pos].isDigit() && m_pos - start < 9)
            v = v * 10 + m_text[m_pos++].digitValue();
        value = int(v);
        return m_pos > start;
    }

    // Takes one of the separators; false when the next character is none of them.
    bool separator(QStringView separators)
    {
        if (m_pos < m_text.size() && separators.contains(m_text[m_pos])) {
            ++m_pos;
            return true;
        }
        return false;
    }

    bool atEnd()
    {
        skipBlanks();
        return m_pos >= m_text.size();
    }

    // True, and the two letters taken, when the rest begins with `word` in any case.
    bool word(QLatin1String word)
    {
        skipBlanks();
        if (QStringView(m_text).mid(m_pos).startsWith(word, Qt::CaseInsensitive)) {
            m_pos += word.size();
            return true;
        }
        return false;
    }

    QChar peek() const { return m_pos < m_text.size() ? m_text[m_pos] : QChar(); }

private:
    void skipBlanks()
    {
        while (m_pos < m_text.size() && m_text[m_pos] == QLatin1Char(' '))
            ++m_pos;
    }

    const QString& m_text;
    qsizetype m_pos = 0;
};

bool makeDateTime(int year, int month, int day, int hour, int minute, int second, QDateTime& out)
{
    if (year < 100)
        year += 2000;
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    // The old date type covered the years 100 to 9999.
    if (year > 9999 || !date.isValid() || !time.isValid())
        return false;
    out = QDateTime(date, time);
    return true;
}

bool readDate(FieldReader& r, int& month, int& day, int& year)
{
    return r.number(month) && r.separator(u"/") && r.number(day) && r.separator(u"/") && r.number(year);
}

bool readTime(FieldReader& r, int& hour, int& minute, int& second)
{
    return r.number(hour) && r.separator(u":") && r.number(minute) && r.separator(u":") && r.number(second);
}

} // namespace

QString FormatThousands(quint64 number)
{
    return groupThousands(number);
}

QString FormatSignedThousands(qint64 number)
{
    // Negating in unsigned arithmetic keeps the smallest 64-bit number exact.
    if (number < 0)
        return QLatin1Char('-') + groupThousands(0 - quint64(number));
    return groupThousands(quint64(number));
}

QString FormatTimeStamp(time_t time)
{
    if (time == 0)
        return QString();
    struct tm local
    {
    };
    if (!localtime_r(&time, &local))
        return QString();
    return QString::asprintf("%02d/%02d/%d at %02d:%02d:%02d", local.tm_mon + 1, local.tm_mday,
                             local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
}

bool ParseDateTime(const QString& text, QDateTime& out)
{
    FieldReader r(text);
    int month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
    if (!readDate(r, month, day, year) || !r.separator(u"/ ") || !readTime(r, hour, minute, second))
        return false;
    // The seconds end the text or are followed by ':', a blank or the am/pm mark.
    const QChar next = r.peek();
    if (!next.isNull() && !QStringView(u": aApP").contains(next))
        return false;
    r.separator(u":");
    if (r.word(QLatin1String("pm"))) {
        if (hour != 12)
            hour += 12;
    } else if (r.word(QLatin1String("am"))) {
        // 12:30 am is half past midnight.
        if (hour == 12)
            hour = 0;
    }
    return makeDateTime(year, month, day, hour, minute, second, out);
}

bool ParseDateAndTime(const QString& dateText, const QString& timeText, QDateTime& out)
{
    FieldReader date(dateText);
    FieldReader time(timeText);
    int month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
    if (!readDate(date, month, day, year) || !date.atEnd())
        return false;
    if (!readTime(time, hour, minute, second) || !time.atEnd())
        return false;
    return makeDateTime(year, month, day, hour, minute, second, out);
}

time_t OleDateToTimeT(const QDateTime& dateTime)
{
    const QDate date = dateTime.date();
    const QTime time = dateTime.time();
    struct tm fields
    {
    };
    fields.tm_year = date.year() - 1900;
    fields.tm_mon = date.month() - 1;
    fields.tm_mday = date.day();
    fields.tm_hour = time.hour();
    fields.tm_min = time.minute();
    fields.tm_sec = time.second();
    // Fixing the flag at 0 would put every summer time an hour late.
    fields.tm_isdst = -1;
    return mktime(&fields);
}

QString GetErrorText(int code)
{
    // strerror() makes up "Unknown error N" itself; the description table
    // tells the codes it really knows.
    const char* text = strerrordesc_np(code);
    if (!text || !*text)
        return QString::asprintf("Unknown error code %08x (%d)", unsigned(code), code & 0xFFFF);
    QString result = QString::fromUtf8(text);
    for (qsizetype i = 0; i < result.size(); ++i) {
        if (result[i] == QLatin1Char('\r') || result[i] == QLatin1Char('\n'))
            return result.left(i);
    }
    return result;
}

QString UrlEncode(const QString& text)
{
    return QString::fromLatin1(zel::util::urlEncodeBytes(text.toUtf8()));
}

namespace zel::util {

QByteArray urlEncodeBytes(const QByteArray& bytes)
{
    static const char hex[] = "0123456789abcdef";
    QByteArray out;
    out.reserve(bytes.size() * 3);
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        const bool keep = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                          b == '$' || b == '-' || b == '.' || b == '_';
        if (keep) {
            out.append(c);
        } else {
            out.append('%');
            out.append(hex[b >> 4]);
            out.append(hex[b & 0xF]);
        }
    }
    return out;
}

} // namespace zel::util
