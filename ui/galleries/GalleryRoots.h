#pragma once

#include "store/db/Records.h"

// Qt
#include <QString>

// System
#include <functional>
#include <vector>

class CZELDB;

// The gallery roots: folders on a local fixed disk whose direct subfolders
// are galleries. Creating a root (empty, or from a folder of subfolders that
// become galleries), moving galleries to another root and deleting an empty
// root. The dialogs above ask; the steps and their refusals are here.
namespace zel::galleries {

// Classifies a folder chosen as a new root: 1 when it may be used, else 0
// with the refusal in `message`. Not on a fixed disk; inside a loaded root or
// equal to one (two roots would share the folder); with `mustBeEmpty`, any
// entry at all, dot files too.
int ValidateRootFolder(const QString& path, const std::vector<GalleryRootRecord>& roots, bool mustBeEmpty,
                       QString& message);

struct RootHost
{
    // The folder browser; the chosen folder, or empty when none was chosen.
    std::function<QString(const QString& caption, const QString& text, bool mustBeEmpty)> browse;
    // The left panel lists a new gallery.
    std::function<void(int galleryId)> addToPanel;
};

// Create Gallery Root (`newRoot`) and Batch Gallery Creation.
void CreateRoot(CZELDB& db, const RootHost& host, bool newRoot);

// ---- Moving galleries ----

// The refusal of a move of the galleries to the root, in the order the user
// meets them, or empty when the move may be asked for. `targetRootId` is -1
// when no root is selected; `inTransfer` tells a gallery being uploaded.
QString CheckGalleryMove(CZELDB& db, const std::vector<int>& galleryIds, int targetRootId,
                         const std::function<bool(int galleryId)>& inTransfer);
// "Are you sure you want to move selected ..." for the count and root.
QString GalleryMoveQuestion(int count, const QString& rootPath);
// Moves the gallery's folder into the root (verified across file systems)
// and only then records the new root. False, with the reason in `error`,
// when the folder stays where it was.
bool MoveGalleryToRoot(CZELDB& db, int galleryId, int rootId, QString& error);

// ---- Deleting a root ----

int CountRootGalleries(const CZELDB& db, int rootId);
// The refusal of deleting the root with `selectedRows` rows selected, or
// empty.
QString CheckRootDelete(const CZELDB& db, int selectedRows, int rootId);
QString RootDeleteQuestion(const QString& rootPath);
// Deletes the root's folder with everything in it and its row.
bool DeleteGalleryRoot(CZELDB& db, int rootId);
// The galleries folder to keep after roots changed: the current root's path,
// when the folder differs from it (ignoring case); true when it changed.
bool GalleriesFolderFollowsRoot(const CZELDB& db, QString& galleriesFolder);

} // namespace zel::galleries
