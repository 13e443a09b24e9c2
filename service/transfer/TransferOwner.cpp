/*
 * Keeps the paths being uploaded free of duplicates and finds whether one lies below a folder, by
 * plain text prefix.
 */
#include "service/transfer/TransferOwner.h"

namespace zel::transfer {

void FilesInTransfer::Add(const QString& path)
{
    if (!m_paths.contains(path))
        m_paths.append(path);
}

void FilesInTransfer::Remove(const QString& path)
{
    const qsizetype at = m_paths.indexOf(path);
    if (at >= 0)
        m_paths.removeAt(at);
}

bool FilesInTransfer::IsFolderInTransfer(const QString& folder) const
{
    if (folder.isEmpty())
        return false;
    // Without the closing slash, "/a/cut" would also match "/a/cut2/x.jpg".
    QString prefix = folder;
    if (!prefix.endsWith('/'))
        prefix += '/';
    for (const QString& path : m_paths)
        if (path.startsWith(prefix))
            return true;
    return false;
}

} // namespace zel::transfer
