#pragma once

// Helpers shared by the catalogue's source files; not for other folders.

#include "platform/db/Database.h"
#include "store/db/schema/CatalogueSchema.h"

// Qt
#include <QDateTime>
#include <QString>

// System
#include <ctime>
#include <optional>

namespace zel::store::detail {

// Yes/No columns: true is written as -1, any non-zero reads as true.
inline constexpr int Yes = -1;
inline int yesNo(bool value)
{
    return value ? Yes : 0;
}

// "Now" of the catalogue: 32-bit seconds since 1970.
inline int now()
{
    return static_cast<int>(std::time(nullptr));
}

inline std::optional<int> optionalInt(const zel::db::Command& cmd, int col)
{
    if (cmd.isNull(col))
        return std::nullopt;
    return cmd.toInt(col);
}

// The column width rule lives with the catalogue's tables.
using zel::store::fitText;
using zel::store::textWidth;

// Event dates are stored as the old automation dates: days since 1899-12-30
// (local time), the fraction being the time of day.
double toOleDate(const QDateTime& dateTime);
QDateTime fromOleDate(double oleDate);

// Joins a folder and a name with one separator.
QString joinPath(const QString& folder, const QString& name);

} // namespace zel::store::detail
