#pragma once

#include "store/db/Records.h"

// Qt
#include <QString>
#include <QStringList>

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
// with the refusal in `message`. Not on a fixed disk; equal to, holding or
// inside a loaded root's or gallery's folder (links and dots resolved, case
// ignored as the catalogue ignores it); with `mustBeEmpty`, any entry at all,
// dot files too.
int ValidateRootFolder(const QString& path, const CZELDB& db, bool mustBeEmpty, QString& message);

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
// when the move did not happen: a folder the catalogue could not record in
// its new place is moved back, and where that fails too, `error` says where
// it now is.
bool MoveGalleryToRoot(CZELDB& db, int galleryId, int rootId, QString& error);

// ---- Deleting a root ----

int CountRootGalleries(const CZELDB& db, int rootId);
// The refusal of deleting the root with `selectedRows` rows selected, or
// empty. A root whose folder is or holds another root's or gallery's folder
// is refused.
QString CheckRootDelete(const CZELDB& db, int selectedRows, int rootId);
// What the root's folder holds beyond the program's own files, by name
// (folders with a slash after), sorted.
QStringList RootFolderUserEntries(const QString& rootPath);
// "Are you sure you want to delete root folder ..." naming `userEntries`.
QString RootDeleteQuestion(const QString& rootPath, const QStringList& userEntries = {});
// Removes the root's row and the program's own files in its folder. The
// folder goes when nothing else is left; what the user keeps there goes to
// the desktop's trash with the folder, or, where no trash takes it, stays
// with the folder. Nothing of the user's is ever unlinked. When the folder
// held more than the program's files, the user is told where it is.
bool DeleteGalleryRoot(CZELDB& db, int rootId);
// The galleries folder to keep after roots changed: the current root's path,
// when the folder differs from it (ignoring case); true when it changed.
bool GalleriesFolderFollowsRoot(const CZELDB& db, QString& galleriesFolder);

} // namespace zel::galleries
