#include "store/db/Internal.h"

// System
#include <cmath>

namespace zel::store::detail {

int textWidth(const QString& text)
{
    int width = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        ++width;
    }
    return width;
}

QString fitText(const QString& text, int width)
{
    int count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (count == width)
            return text.left(i);
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        ++count;
    }
    return text;
}

double toOleDate(const QDateTime& dateTime)
{
    const QDateTime local = dateTime.toLocalTime();
    return static_cast<double>(QDate(1899, 12, 30).daysTo(local.date())) +
           local.time().msecsSinceStartOfDay() / 86400000.0;
}

QDateTime fromOleDate(double oleDate)
{
    const double days = std::floor(oleDate);
    const auto msecs = static_cast<int>(std::llround((oleDate - days) * 86400000.0));
    return QDateTime(QDate(1899, 12, 30).addDays(static_cast<qint64>(days)), QTime(0, 0)).addMSecs(msecs);
}

QString joinPath(const QString& folder, const QString& name)
{
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('/')))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

} // namespace zel::store::detail
