/*
 * Cuts a reply page into lines and reads ids, times and sizes out of them. ParseReplyLines comes
 * first, and the other parsers take its lines singly or as a list. ParseImageInfoLine,
 * ParseOrderList and ParseStorageLine fill local values and copy them out at the end, so a false
 * return leaves the caller's values as they were.
 */
#include "service/client/Reply.h"

#include "core/util/Paths.h"
#include "core/util/Texts.h"
#include "service/client/ServiceText.h"

// System
#include <algorithm>
#include <cmath>

bool ParseReplyLines(const QString& reply, QStringList& lines)
{
    QString text = reply;
    // Tags are looked up in this lower-case copy, so <BODY> and <Br> match too, while the lines
    // are cut from the original. Each cut below is made on both copies.
    QString lower = reply.toLower();
    const int open = lower.indexOf("<body>");
    if (open < 0)
        return false;
    // 6 is the length of "<body>". A body tag with attributes is not matched, and such a page
    // counts as having no body.
    text = text.mid(open + 6);
    lower = lower.mid(open + 6);
    const int close = lower.indexOf("</body>");
    if (close < 0)
        return false;
    text.truncate(close);
    lower.truncate(close);
    for (const char* eol : {"\n", "\r"}) {
        text.remove(eol);
        lower.remove(eol);
    }
    lines.clear();
    int from = 0;
    for (int br = lower.indexOf("<br>"); br >= 0; br = lower.indexOf("<br>", from)) {
        lines.append(text.mid(from, br - from));
        from = br + 4;
    }
    // "5<br>7<br>" gives two lines, since nothing follows the last tag; "5<br><br>7" gives three,
    // the middle one empty.
    if (from < text.size())
        lines.append(text.mid(from));
    return true;
}

QString ReplyBodyText(const QString& reply)
{
    QStringList lines;
    if (ParseReplyLines(reply, lines))
        return lines.join('\n');
    return reply;
}

bool SplitPair(const QString& text, QChar separator, QString& left, QString& right)
{
    const int at = text.indexOf(separator);
    if (at < 0)
        return false;
    left = text.left(at).trimmed();
    right = text.mid(at + 1).trimmed();
    return true;
}

bool SplitNameValue(const QString& text, QString& name, QString& value) { return SplitPair(text, '=', name, value); }

bool ParseImageInfoLine(const QString& line, ServerImageInfo& info)
{
    // An empty field vanishes instead of holding its place: "5,,true,x" has three fields and is
    // refused.
    const QStringList fields = line.split(',', Qt::SkipEmptyParts);
    if (fields.size() < 4)
        return false;
    ServerImageInfo parsed;
    if (!zel::service::ParsePositiveInt(fields[0], parsed.id))
        return false;
    if (!ParseDateTime(fields[1], parsed.time))
        return false;
    parsed.flag = fields[2].trimmed().compare("true", Qt::CaseInsensitive) == 0;
    // A name may itself hold commas: it is the rest of the line.
    parsed.name = fields.mid(3).join(',').trimmed();
    info = parsed;
    return true;
}

bool ParseOrderList(const QStringList& lines, std::vector<int>& ids)
{
    if (lines.isEmpty())
        return false;
    bool countOk = false;
    const qlonglong count = lines.first().trimmed().toLongLong(&countOk);
    // The count must match the lines that follow: "2", "15", "18" passes, and a lone "0" is a
    // valid empty list. This also bounds the reserve below by the size of the reply.
    if (!countOk || count < 0 || count + 1 != lines.size())
        return false;
    std::vector<int> found;
    found.reserve(static_cast<size_t>(count));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        int id = 0;
        if (!zel::service::ParsePositiveInt(lines[i], id))
            return false;
        found.push_back(id);
    }
    ids = std::move(found);
    return true;
}

bool ParseStorageLine(const QString& line, double& spaceMB, double& usedMB)
{
    const qsizetype comma = line.indexOf(QLatin1Char(','));
    if (comma <= 0)
        return false;
    bool okA = false, okB = false;
    const double a = line.left(comma).trimmed().toDouble(&okA);
    const double b = line.mid(comma + 1).trimmed().toDouble(&okB);
    if (!okA || !okB || !std::isfinite(a) || !std::isfinite(b) || a <= 0 || b < 0)
        return false;
    spaceMB = a;
    usedMB = b;
    return true;
}

bool ParseServerTimeLines(const QStringList& lines, QDateTime& out)
{
    if (lines.size() < 2 || lines[0].left(5).compare(QLatin1String("Date:"), Qt::CaseInsensitive) != 0 ||
        lines[1].left(5).compare(QLatin1String("Time:"), Qt::CaseInsensitive) != 0)
        return false;
    return ParseDateTime(lines[0].mid(5).trimmed() + QLatin1Char(' ') + lines[1].mid(5).trimmed(), out);
}

bool ParseModificationTimes(const QString& line, QDateTime& out)
{
    const qsizetype c1 = line.indexOf(QLatin1Char(','));
    // Without a first comma c2 stays -1 and the line is refused. All three times must parse; one
    // bad field fails the line.
    const qsizetype c2 = c1 < 0 ? -1 : line.indexOf(QLatin1Char(','), c1 + 1);
    QDateTime t[3];
    if (c2 <= 0 || !ParseDateTime(line.left(c1), t[0]) ||
        !ParseDateTime(line.mid(c1 + 1, c2 - c1 - 1), t[1]) || !ParseDateTime(line.mid(c2 + 1), t[2]))
        return false;
    out = std::max({t[0], t[1], t[2]});
    return true;
}
