#pragma once

// Qt
#include <QString>
#include <QStringList>

struct ImageStatusRecord;

namespace zel::transfer {

// What the transfer dialogs ask of the main view that owns them. The main
// view implements it; tests fake it. UI thread only.
class ITransferOwner
{
public:
    virtual ~ITransferOwner() = default;
    // The main view's list of files in transfer: a path is added when its
    // upload starts and removed when it ends; a dropped run or a closed
    // dialog empties the list.
    virtual void AddFileInTransfer(const QString& path) = 0;
    virtual void RemoveFileInTransfer(const QString& path) = 0;
    virtual void ClearFilesInTransfer() = 0;
    // Redraws the image while the order check is shown; nothing otherwise.
    virtual void RedrawOrderImage(const ImageStatusRecord& record) = 0;
    // Deletes the gallery in the catalogue and its folder on disk and
    // removes it from the panels; false after a failure already shown.
    virtual bool DeleteLocalGallery(int galleryId, bool purge) = 0;
};

// The list of files in transfer: full paths, each at most once, compared
// as exact text.
class FilesInTransfer
{
public:
    // Appends the path unless the list already holds it.
    void Add(const QString& path);
    // Removes the first equal entry, if any.
    void Remove(const QString& path);
    void Clear() { m_paths.clear(); }
    bool Contains(const QString& path) const { return m_paths.contains(path); }
    bool IsEmpty() const { return m_paths.isEmpty(); }
    const QStringList& Paths() const { return m_paths; }
    // True when a listed path lies inside the folder (with or without its
    // trailing separator): a gallery with an upload running is locked.
    bool IsFolderInTransfer(const QString& folder) const;

private:
    QStringList m_paths;
};

} // namespace zel::transfer
