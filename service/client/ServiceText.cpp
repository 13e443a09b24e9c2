#include "service/client/ServiceText.h"

// Qt
#include <QRegularExpression>

// System
#include <climits>

namespace zel::service {

QString UrlEncode(const QString& text)
{
    static const char hex[] = "0123456789abcdef";
    const QByteArray utf8 = text.toUtf8();
    QString out;
    out.reserve(utf8.size() * 3);
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$' || c == '-' ||
            c == '.' || c == '_') {
            out += QChar(c);
        } else {
            out += '%';
            out += QChar(hex[c >> 4]);
            out += QChar(hex[c & 0xF]);
        }
    }
    return out;
}

namespace {

bool parseTime(const QString& text, int& h, int& m, int& s)
{
    static const QRegularExpression re(R"(^\s*(\d{1,2}):(\d{1,2})(?::(\d{1,2}))?\s*([AaPp][Mm])?\s*$)");
    const auto match = re.match(text);
    if (!match.hasMatch())
        return false;
    h = match.captured(1).toInt();
    m = match.captured(2).toInt();
    s = match.captured(3).isEmpty() ? 0 : match.captured(3).toInt();
    const QString ampm = match.captured(4).toLower();
    if (!ampm.isEmpty()) {
        if (h < 1 || h > 12)
            return false;
        // 12 AM is midnight, 12 PM noon.
        if (ampm == "am")
            h = h == 12 ? 0 : h;
        else
            h = h == 12 ? 12 : h + 12;
    }
    return h <= 23 && m <= 59 && s <= 59;
}

bool parseDate(const QString& text, QDate& out)
{
    static const QRegularExpression re(R"(^\s*(\d{1,2})/(\d{1,2})/(\d{1,4})\s*$)");
    const auto match = re.match(text);
    if (!match.hasMatch())
        return false;
    int year = match.captured(3).toInt();
    if (year < 100)
        year += 2000;
    out = QDate(year, match.captured(1).toInt(), match.captured(2).toInt());
    return out.isValid();
}

} // namespace

bool ParseDateAndTime(const QString& date, const QString& time, QDateTime& out)
{
    QDate d;
    int h = 0, m = 0, s = 0;
    if (!parseDate(date, d) || !parseTime(time, h, m, s))
        return false;
    out = QDateTime(d, QTime(h, m, s), Qt::LocalTime);
    return out.isValid();
}

bool ParseDateTime(const QString& text, QDateTime& out)
{
    const QString t = text.trimmed();
    const int space = t.indexOf(' ');
    if (space < 0) {
        QDate d;
        if (!parseDate(t, d))
            return false;
        out = QDateTime(d, QTime(0, 0), Qt::LocalTime);
        return true;
    }
    return ParseDateAndTime(t.left(space), t.mid(space + 1), out);
}

QString FormatSignedThousands(long long value)
{
    const bool negative = value < 0;
    QString digits = QString::number(negative ? -static_cast<unsigned long long>(value) : value);
    for (int i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, ',');
    return negative ? "-" + digits : digits;
}

QString MaskPassword(const QString& text)
{
    static const QRegularExpression re(R"(((?:^|[?&])[A-Za-z_]*password=)[^&]*)",
                                       QRegularExpression::CaseInsensitiveOption);
    QString out = text;
    out.replace(re, "\\1*****");
    return out;
}

bool ParsePositiveInt(const QString& text, int& out)
{
    bool ok = false;
    const qlonglong v = text.trimmed().toLongLong(&ok);
    if (!ok || v <= 0 || v > INT_MAX)
        return false;
    out = static_cast<int>(v);
    return true;
}

QString ExtractFileName(const QString& path)
{
    const int cut = std::max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
    return path.mid(cut + 1);
}

} // namespace zel::service
