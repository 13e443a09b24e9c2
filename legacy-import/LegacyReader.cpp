#include "legacy-import/LegacyReader.h"

#include "legacy-import/JetReader.h"

// Qt
#include <QFile>
#include <QFileInfo>

// System
#include <algorithm>
#include <cerrno>

namespace zel::legacy {

std::unique_ptr<LegacyReader> openLegacyReader(const QString& path, ReaderError* error)
{
    // The old database is a Jet file unless its header says otherwise, so
    // failures before the header is known are mdbtools' to report.
    const QString source = QStringLiteral("mdbtools");
    if (!QFileInfo(path).isFile()) {
        *error = ReaderError{ENOENT, QStringLiteral("Could not find file '%1'.").arg(path), source};
        return nullptr;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = ReaderError{EACCES, QStringLiteral("Could not open '%1': %2").arg(path, file.errorString()), source};
        return nullptr;
    }
    const QByteArray head = file.read(20);
    file.close();
    // A Jet file: a page-0 header naming the engine at offset 4.
    if (head.size() >= 19 && (head.mid(4, 15) == "Standard Jet DB" || head.mid(4, 15) == "Standard ACE DB"))
        return openJetReader(path, error);
    if (head.startsWith(QByteArray("SQLite format 3\0", 16)))
        return openSqliteLegacyReader(path, error);
    *error = ReaderError{EINVAL, QStringLiteral("Unrecognized database format '%1'.").arg(path), source};
    return nullptr;
}

std::vector<Row> liveRowsInOrder(std::vector<Row> rows, int deletedColumn, int seqColumn)
{
    std::erase_if(rows, [&](const Row& r) {
        const auto* deleted = std::get_if<qint64>(&r[deletedColumn]);
        return !deleted || *deleted != 0;
    });
    // NULL sorts before every number; a real sorts by its value.
    auto key = [&](const Row& r) -> std::pair<bool, double> {
        const Value& v = r[seqColumn];
        if (const auto* i = std::get_if<qint64>(&v))
            return {true, static_cast<double>(*i)};
        if (const auto* d = std::get_if<double>(&v))
            return {true, *d};
        return {false, 0.0};
    };
    std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) { return key(a) < key(b); });
    return rows;
}

} // namespace zel::legacy
