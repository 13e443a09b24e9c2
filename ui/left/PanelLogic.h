#pragma once

#include "store/db/Records.h"

// Qt
#include <QString>

// System
#include <functional>

// The left panel's rules that need no window: the start folder, which
// folders the tree leaves out, the galleries list's tool tip text, the
// gallery move rules and the Check Order blink.
namespace zel::left {

// The folders the start folder is chosen from, in order of preference.
struct StartFolderCandidates
{
    QString lastFolder; // the LastFolder setting
    QString pictures;   // the user's Pictures folder
    QString documents;  // the user's Documents folder
    QString home;       // the last resort (the old "c:\")
};
// The first candidate that names an existing directory; the home folder
// when none does. `isDirectory` replaces the file system in tests.
QString chooseStartFolder(const StartFolderCandidates& candidates,
                          const std::function<bool(const QString&)>& isDirectory = {});
// The candidates of this user: the setting, then the XDG Pictures and
// Documents folders, then home.
StartFolderCandidates userStartFolders(const QString& lastFolder);

// True when `path` is the galleries folder. Paths are compared cleaned
// (separators, trailing '/', "." and ".." parts) and exactly: case counts,
// as it does in the file system, so a folder differing only in case is
// another folder and stays listed.
bool isGalleriesFolder(const QString& path, const QString& galleriesFolder);

// The galleries list's tool tip: name and root, creation time, the
// synchronisation state and the number of images. Shown whole.
QString galleryTipText(const GalleryRecord& gallery, const QString& rootPath);

// Moving the gallery at `position` (-1: none) among `count` galleries.
inline bool canMoveGalleryUp(int position)
{
    return position >= 1;
}
inline bool canMoveGalleryDown(int position, int count)
{
    return position >= 0 && position < count - 1;
}

// Whether the profile dialog changed any field of the gallery.
bool profileDiffers(const GalleryRecord& a, const GalleryRecord& b);

// The Check Order button's blink, one tick a second. In order mode the
// button stays down and the status is empty; otherwise, with ordered
// images waiting, it is down on every second tick with the count shown.
class CheckOrderBlink
{
public:
    struct State
    {
        bool down = false;
        QString status; // status pane 1
    };
    State tick(bool orderMode, int orderedImages);
    int counter() const { return m_counter; }

private:
    int m_counter = 0;
};

} // namespace zel::left
