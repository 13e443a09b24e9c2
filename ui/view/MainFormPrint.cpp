#include "ui/view/MainForm.h"

// Local
#include "store/thumbs/TNStorage.h"

// Qt
#include <QImage>

// The main view's side of index printing: the listed files and their stored
// thumbnails.

QStringList CMainForm::PrintFiles(int listKind) const
{
    QStringList files;
    if (const Block* block = blockOfKind(listKind)) {
        files.reserve(qsizetype(block->items.size()));
        // Each item's own path: the order check lists files of several
        // galleries, so no one folder serves them all.
        for (const auto& item : block->items)
            files << item->m_path;
    }
    return files;
}

bool CMainForm::PrintThumbnail(int listKind, const QString& path, QSize atLeast, QImage& image) const
{
    const Block* block = blockOfKind(listKind);
    if (!block)
        return false;
    for (const auto& item : block->items) {
        if (item->m_path != path)
            continue;
        QImage stored;
        // The order check's items come from several galleries under names
        // that may repeat; their own thumbnails are the ones that match.
        if (m_shownKind == 3) {
            if (!item->m_hasThumbnail)
                return false;
            stored = item->thumbnail();
        } else if (!const_cast<CZEL_TN_Storage&>(block->store).GetTN(stored, item->fileName())) {
            // A record that can't be decoded is dropped on the way; the
            // sheet reads the file instead.
            return false;
        }
        if (stored.width() < atLeast.width() || stored.height() < atLeast.height())
            return false;
        image = stored;
        return true;
    }
    return false;
}
