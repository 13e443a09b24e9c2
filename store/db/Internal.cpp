/*
 * Converts between Qt date-times and fractional day counts, and joins folder and file names into
 * paths.
 */
#include "store/db/Internal.h"

// System
#include <cmath>

namespace zel::store::detail {

double toOleDate(const QDateTime& dateTime)
{
    const QDateTime local = dateTime.toLocalTime();
    return static_cast<double>(QDate(1899, 12, 30).daysTo(local.date())) +
           local.time().msecsSinceStartOfDay() / 86400000.0;
}

QDateTime fromOleDate(double oleDate)
{
    const double days = std::floor(oleDate);
    // Rounding absorbs the error of the binary fraction: 2.25 gives 21600000 ms, 06:00 on
    // 1900-01-01. A result of 86400000 carries into the next day through addMSecs.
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
