#pragma once

// Qt
#include <QString>

class CZELDB;

// Whether one catalogue folder (a root's or a gallery's) would share its
// files with another: deleting or moving one of two folders that are the
// same, or one inside the other, takes the other's content with it.
namespace zel::store {

// The folder as the file system reaches it: absolute, links resolved as far
// as the path exists, "." and ".." taken, no trailing slash.
QString resolvedFolder(const QString& path);

enum class FolderOverlap {
    None,
    Same,
    Contains, // the first folder holds the second
    Inside,   // the first folder lies inside the second
};

// How folder `a` lies to folder `b`, both resolved, compared without case
// as the catalogue compares paths.
FolderOverlap folderOverlap(const QString& a, const QString& b);

struct FolderClash
{
    FolderOverlap overlap = FolderOverlap::None;
    int rootId = -1;    // the root, or the gallery's root
    int galleryId = -1; // -1 when the other folder is a root's own
    QString name;       // the root's path or the gallery's name
    explicit operator bool() const { return overlap != FolderOverlap::None; }
};

// The first loaded root, then gallery, whose folder is, holds or lies inside
// `folder`. The root `skipRoot` is passed over, and so are its galleries
// when `skipRootGalleries`; the gallery `skipGallery` is passed over.
FolderClash findFolderClash(const CZELDB& db, const QString& folder, int skipRoot = -1,
                            bool skipRootGalleries = false, int skipGallery = -1);

// "`<folder>` is the folder of gallery root /x." and the like.
QString folderClashText(const QString& folder, const FolderClash& clash);

} // namespace zel::store
