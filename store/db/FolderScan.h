#pragma once

// Qt
#include <QString>
#include <QStringList>

// System
#include <utility>
#include <vector>

namespace zel::store {

// The names of the JPEG files directly in a folder, picked as the main view's
// folder scan picks them (zel::shell::listImageFiles), without opening or
// even stat-ing most of them. Unlike that scan it tells a folder that is
// missing or cannot be read (false, with the reason) from an empty one (true).
bool listJpegNames(const QString& folder, QStringList& names, QString& error);

// How the files of a gallery folder meet the gallery's rows. The catalogue
// compares names without case, but the folder may hold names that differ
// only in case (case twins). A file meets the row of exactly its name; a file
// without a twin also meets the row of its name in another case. Of twins
// of which none has a row of its own, the first in byte order stands for the
// name; a twin without a row of its own is left out, since it would
// otherwise take another file's row (its server id, its upload marks).
// Indexes are those of the two lists given.
struct FolderRowMatch
{
    std::vector<std::pair<int, int>> matched; // file, row
    std::vector<int> newFiles;                // files without a row, in name order
    std::vector<int> goneRows;                // rows without a file
    std::vector<std::pair<int, int>> leftOut; // the twin left out, the file that keeps the name
};
FolderRowMatch matchFilesToRows(const QStringList& files, const QStringList& rows);

} // namespace zel::store
