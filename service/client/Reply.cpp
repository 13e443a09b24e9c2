#include "service/client/Reply.h"

#include "core/util/Paths.h"
#include "core/util/Texts.h"
#include "service/client/ServiceText.h"

bool ParseReplyLines(const QString& reply, QStringList& lines)
{
    QString text = reply;
    QString lower = reply.toLower();
    const int open = lower.indexOf("<body>");
    if (open < 0)
        return false;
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
