/*
 * Carries out the changes to gallery roots: creating one from a folder, moving galleries between
 * roots and deleting a root. The check functions only read disk and catalogue and hand back the
 * refusal, while CreateRoot, MoveGalleryToRoot and DeleteGalleryRoot write and do not repeat those
 * checks. A move changes the disk first and the catalogue second, so a failed record can be undone
 * by moving the folder back. A deletion drops the catalogue row first, so a failure there leaves
 * the folder untouched. CreateRoot works through the catalogue's current root and puts the earlier
 * one back before it leaves.
 */
#include "ui/galleries/GalleryRoots.h"

#include "core/trace/Trace.h"
#include "core/util/Files.h"
#include "core/util/Monitoring.h"
#include "core/util/Texts.h"
#include "platform/shell/ShellOps.h"
#include "platform/ui/MessageBox.h"
#include "store/db/CZELDB.h"
#include "store/db/FolderOverlap.h"
#include "store/thumbs/TNStorage.h"
#include "ui/galleries/GalleryCreation.h"

// Qt
#include <QDir>
#include <QFile>
#include <QFileInfo>

// System
#include <cerrno>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace zel::galleries {

namespace {

const char* const kGroup = "GalleryRoot";

QString withoutSlash(QString path)
{
    // The size test keeps the file system root: "/a//" becomes "/a", while "/" stays as it is
    // instead of becoming an empty path.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

void showError(const QString& text)
{
    WriteTraceText('E', 0, kGroup, text);
    zel::ui::messageBox(text, QStringLiteral("Error"), zel::ui::MB_OK | zel::ui::MB_ICONERROR);
}

// The result points into the list that db.Roots() hands out, so it must not be used after that
// list changes. Callers copy what they need before they write. An id that is not loaded gives
// null.
const GalleryRootRecord* findRoot(const CZELDB& db, int rootId)
{
    for (const auto& r : db.Roots())
        if (r.RootID == rootId)
            return &r;
    return nullptr;
}

// The refusal of a root folder that shares files with a catalogue folder.
QString rootClashText(const QString& path, const zel::store::FolderClash& clash)
{
    // A negative galleryId is taken as a clash with a root. When the new folder is that root or
    // lies inside it, the short text is used; a folder that holds the root, or any clash with a
    // gallery, gets the detailed text.
    if (clash.galleryId < 0 && clash.overlap != zel::store::FolderOverlap::Contains)
        return QStringLiteral("You can't create new root in old root");
    return zel::store::folderClashText(path, clash);
}

// Expects `st` from lstat, so a link or a folder that merely bears the store's name fails the
// S_ISREG test and counts as the user's. DeleteGalleryRoot unlinks exactly what this accepts, so
// widening it widens what is deleted.
bool isOwnEntry(const QString& name, const struct stat& st)
{
    // The thumbnail store of the folder, written when it was shown.
    return S_ISREG(st.st_mode) && name == QLatin1String(CZEL_TN_Storage::StoreFileName);
}

QString listed(const QStringList& entries)
{
    // Keeps the message box at a readable height: 12 entries give ten lines and then "... and 2
    // more", while exactly 10 give ten lines and no remainder.
    constexpr int shown = 10;
    QString text;
    for (int i = 0; i < entries.size() && i < shown; ++i)
        text += QStringLiteral("\t%1\n").arg(entries[i]);
    if (entries.size() > shown)
        text += QStringLiteral("\t... and %1 more\n").arg(entries.size() - shown);
    return text;
}

} // namespace

int ValidateRootFolder(const QString& path, const CZELDB& db, bool mustBeEmpty, QString& message)
{
    message.clear();
    if (!IsFixedDrive(path)) {
        message = QStringLiteral("You can only create new root on local hard drive");
        return 0;
    }
    if (const auto clash = zel::store::findFolderClash(db, path)) {
        message = rootClashText(withoutSlash(path), clash);
        return 0;
    }
    // Hidden and System are needed for dot files and dangling links, which a plain listing leaves
    // out; without them such a folder would pass as empty.
    if (mustBeEmpty && !QDir(path)
                            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                            .isEmpty()) {
        message = path + QStringLiteral(" - not empty");
        return 0;
    }
    return 1;
}

// Asks for a folder, checks all of it, then writes. `newRoot` changes only the captions and the
// demand for emptiness passed to the browser; the steps after that are shared, so both commands
// can create a root or add galleries to an existing one.
void CreateRoot(CZELDB& db, const RootHost& host, bool newRoot)
{
    ZELTrace trace("CreateRoot", kGroup);
    const QString caption = newRoot ? QStringLiteral("Set new root folder for galleries")
                                    : QStringLiteral("Batch gallery creation");
    const QString text =
        newRoot ? QStringLiteral("Create folder for new galleries root (or select empty folder)")
                : QStringLiteral("Select folder with subfolders, containing images. The top level  "
                                 "folder will be used as a new root and subfolders will be "
                                 "converted to galleries.");
    // A missing browse callback gives an empty path and so ends the same way as a cancelled
    // dialog, without a message.
    const QString path = host.browse ? withoutSlash(host.browse(caption, text, newRoot)) : QString();
    if (path.isEmpty())
        return;

    QStringList folders;
    switch (ListGalleryFolders(path, folders)) {
    case GalleryFoldersOk:
        break;
    case GalleryRootNotFolder:
        return showError(QStringLiteral("`%1` - can not be used as a folder.").arg(path));
    case GalleryRootNotFixed:
        return showError(QStringLiteral("`%1` - can not be used as a drive.").arg(path));
    default:
        return showError(QStringLiteral("`%1` can contain only one level of folders with images.").arg(path));
    }

    // The chosen folder is a root when it is that root's folder itself.
    const QString resolved = zel::store::resolvedFolder(path);
    // -1 stands for a root still to be created. Any other value means the chosen folder is already
    // a root and only its unknown subfolders are to be added.
    int existingRoot = -1;
    for (const auto& r : db.Roots())
        if (withoutSlash(r.RootPath) == path || zel::store::resolvedFolder(r.RootPath) == resolved)
            existingRoot = r.RootID;
    if (const auto clash = zel::store::findFolderClash(db, path, existingRoot, true))
        return showError(rootClashText(path, clash));

    // Every name is checked before anything is written.
    std::vector<QString> fresh;
    // A name the catalogue does not know is collected in `fresh`, and a name already in this very
    // root is passed over silently. Any other known name refuses the whole run. With root 3
    // holding gallery A, choosing its folder with subfolders A and B adds only B.
    for (const QString& folder : folders) {
        QString name = QFileInfo(folder).fileName();
        int rootId = -1;
        if (!db.FindGalleryByName(name, rootId)) {
            // A link to another root's or gallery's folder would be a second
            // name for it.
            if (const auto clash = zel::store::findFolderClash(db, folder, existingRoot))
                return showError(zel::store::folderClashText(folder, clash));
            // Taken from the folder once more, so the gallery gets exactly the spelling on disk.
            fresh.push_back(QFileInfo(folder).fileName());
            continue;
        }
        // This test has to come before the comparison with existingRoot: for a new root
        // existingRoot is -1 as well, and the deleted gallery's name would pass as one of its own.
        if (rootId == -1)
            return showError(QStringLiteral("`%1`: subfolder name is the same as locally deleted gallery.\n"
                                            "The gallery exists on Velmora already.\n"
                                            "In such situation you can not create gallery, sorry.")
                                 .arg(folder));
        if (rootId != existingRoot)
            return showError(
                QStringLiteral("`%1`: subfolder name is alredy in use. Please select another name.")
                    .arg(folder));
    }

    // The loop below takes each gallery's root from the current root, so that is switched for the
    // duration of the work. Each way out from here on, failures included, must restore the
    // remembered root.
    const int remembered = db.GetCurrentRootID();
    if (existingRoot == -1) {
        // On success the new root is expected to be the current one, since its id is read back
        // through GetCurrentRootID and not returned here.
        if (!db.InsertGalleryRoot(path)) {
            db.SetCurrentRoot(remembered);
            return;
        }
    } else {
        db.SetCurrentRoot(existingRoot);
    }

    int added = 0;
    for (const QString& name : fresh) {
        // A fresh record from the defaults for each folder, so nothing set for one gallery carries
        // over to the next.
        GalleryRecord g = NewGalleryRecord(db.Defaults());
        g.Name = name;
        g.RootID = db.GetCurrentRootID();
        g.CreationType = 1;
        g.CreationTime = std::time(nullptr);
        int id = 0;
        int seq = 0;
        // The catalogue has reported a failure; what was added stays.
        if (!db.GetNextGalleryIDs(id, seq)) {
            db.SetCurrentRoot(remembered);
            return;
        }
        g.GalleryID = id;
        g.SeqNumber = seq;
        if (!db.InsertGallery(g)) {
            db.SetCurrentRoot(remembered);
            return;
        }
        ++added;
        db.LocalSync(id);
        // Comes after the insert, so the listener can already look the gallery up by its id.
        if (host.addToPanel)
            host.addToPanel(id);
    }
    db.SetCurrentRoot(remembered);

    QString result;
    // For a new root every subfolder is fresh, because a known name would have refused the run, so
    // folders.size() equals the number added. For an existing root the two can differ and `added`
    // is reported.
    if (existingRoot == -1)
        result =
            folders.isEmpty()
                ? QStringLiteral("Gallery Root %1 created. Root does not contain galleries.").arg(path)
                : QStringLiteral("Gallery Root %1 with %2 galleries created.").arg(path, QString::number(folders.size()));
    else if (added == 0)
        result = QStringLiteral("Gallery Root `%1` already exists and contains galleries.").arg(path);
    else if (added == 1)
        result = QStringLiteral("Gallery Root %1 exists. One gallery was added.").arg(path);
    else
        result = QStringLiteral("Gallery Root %1 exists. %2 galleries were added.").arg(path, QString::number(added));
    WriteTraceText('I', 0, kGroup, result);
    zel::ui::messageBox(result, QStringLiteral("Information"), zel::ui::MB_OK | zel::ui::MB_ICONINFORMATION);
}

// The first obstacle found decides the answer, and one unsuitable gallery refuses the whole
// selection. Ids that are no longer loaded are passed over here; MoveGalleryToRoot reports them.
QString CheckGalleryMove(CZELDB& db, const std::vector<int>& galleryIds, int targetRootId,
                         const std::function<bool(int)>& inTransfer)
{
    if (galleryIds.empty())
        return QStringLiteral("Please select gallery.");
    const GalleryRootRecord* target = findRoot(db, targetRootId);
    if (!target)
        return QStringLiteral("Please select new root folder.");
    QStringList locked;
    // The transfer callback is optional, and without it no gallery counts as locked.
    for (int id : galleryIds)
        if (inTransfer && inTransfer(id))
            if (const auto* g = db.GetGallery(id))
                locked << g->Name;
    // A single locked gallery is named; with two or more the text stays general.
    if (locked.size() == 1)
        return QStringLiteral(
                   "There is running uploading process for gallery %1. It is locked untill the process "
                   "ended.")
            .arg(locked.front());
    if (locked.size() > 1)
        return QStringLiteral(
            "There is running uploading process for a gallery. It is locked untill the process "
            "ended.");
    for (int id : galleryIds)
        if (const auto* g = db.GetGallery(id); g && g->RootID == targetRootId)
            return QStringLiteral(
                "Specified new root folder is already in use. Please choose another root folder.");
    // A folder of the name in the target would take the gallery in as a merge.
    for (int id : galleryIds)
        if (const auto* g = db.GetGallery(id)) {
            const QString there = QDir(target->RootPath).filePath(g->Name);
            // exists() follows links and answers false for a dangling one, so the link itself is
            // asked about as well. Either would occupy the name in the target.
            if (QFileInfo::exists(there) || QFileInfo(there).isSymLink())
                return QStringLiteral("%1 already exists. The gallery can not be moved there.").arg(there);
            // The new place lies inside the target root by construction, so that root and the
            // moved gallery are named in the call as the overlaps to be expected.
            if (const auto clash = zel::store::findFolderClash(db, there, targetRootId, false, id))
                return zel::store::folderClashText(there, clash);
        }
    return {};
}

QString GalleryMoveQuestion(int count, const QString& rootPath)
{
    return QStringLiteral("Are you sure you want to move selected %1 to\n\t%2?")
        .arg(count == 1 ? QStringLiteral("gallery") : QStringLiteral("galleries"), rootPath);
}

bool MoveGalleryToRoot(CZELDB& db, int galleryId, int rootId, QString& error)
{
    ZELTrace trace("MoveGalleryToRoot", kGroup, "gallery %d to root %d", galleryId, rootId);
    const GalleryRecord* g = db.GetGallery(galleryId);
    const GalleryRootRecord* target = findRoot(db, rootId);
    if (!g || !target) {
        error = QStringLiteral("The gallery or the root is no longer loaded.");
        return false;
    }
    // Both paths are built before anything changes, because the way back needs them after the
    // catalogue call.
    const QString from = db.GetGalleryPath(galleryId);
    const QString to = QDir(target->RootPath).filePath(g->Name);
    QString why;
    // CheckGalleryMove looked for the name earlier, but a folder can appear between the question
    // and the move, so Exists is still handled here.
    switch (zel::shell::movePath(from, to, false, &why)) {
    case zel::shell::TransferResult::Done:
        break;
    case zel::shell::TransferResult::Exists:
        error = QStringLiteral("%1 already exists. The gallery can not be moved there.").arg(to);
        return false;
    case zel::shell::TransferResult::Failed:
        error = why.isEmpty() ? QStringLiteral("%1 could not be moved.").arg(from) : why;
        return false;
    }
    // From here the folder is already in its new place. A refusal by the catalogue must undo that,
    // or the row would point to an empty spot.
    if (!db.MoveGalleryToRoot(galleryId, rootId)) {
        // The row still names the old place: the folder goes back there.
        QString back;
        if (zel::shell::movePath(to, from, false, &back) == zel::shell::TransferResult::Done) {
            error = QStringLiteral("The catalogue could not record the move; the folder %1 stays where it was.")
                        .arg(from);
        } else {
            // The worst case: disk and catalogue disagree, so the text gives both places. The
            // second marker is filled with the reason in brackets, or with nothing when the shell
            // gave none.
            error = QStringLiteral("The catalogue could not record the move, and the folder could not be moved "
                                   "back to %1%2. It is now %3.")
                        .arg(from, back.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(back), to);
        }
        WriteTraceText('E', 0, kGroup, error);
        return false;
    }
    return true;
}

int CountRootGalleries(const CZELDB& db, int rootId)
{
    int n = 0;
    for (const auto& g : db.Galleries())
        n += g.RootID == rootId ? 1 : 0;
    return n;
}

// The tests run from the cheapest to the one that compares folders. Only an overlap of Same or
// Contains refuses: a root that lies inside another folder can go without taking anything of that
// other along.
QString CheckRootDelete(const CZELDB& db, int selectedRows, int rootId)
{
    if (selectedRows != 1)
        return QStringLiteral("Please select only one root folder.");
    if (db.Roots().size() < 2)
        return QStringLiteral("You can not delete last gallery root.");
    if (CountRootGalleries(db, rootId) > 0)
        return QStringLiteral("You can delete root folder only if it does not contain galleries.");
    if (rootId == 0)
        return QStringLiteral("You are not allowed to delete main root folder.");
    // Deleting it would take another root's or gallery's folder along.
    if (const GalleryRootRecord* root = findRoot(db, rootId))
        if (const auto clash = zel::store::findFolderClash(db, root->RootPath, rootId, true);
            clash.overlap == zel::store::FolderOverlap::Same || clash.overlap == zel::store::FolderOverlap::Contains)
            return zel::store::folderClashText(root->RootPath, clash) +
                   QStringLiteral(" The root folder can not be deleted.");
    // A root id that is not loaded also ends here without a refusal; DeleteGalleryRoot then
    // returns false for it.
    return {};
}

QStringList RootFolderUserEntries(const QString& rootPath)
{
    QStringList entries;
    const QFileInfoList infos =
        QDir(rootPath).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                     QDir::Name);
    for (const QFileInfo& info : infos) {
        struct stat st
        {
        };
        // lstat looks at the entry itself, so a dangling link is still listed and a link to a
        // folder appears without a slash. An entry that vanished since the listing is left out.
        if (::lstat(QFile::encodeName(info.filePath()).constData(), &st) != 0 || isOwnEntry(info.fileName(), st))
            continue;
        entries << info.fileName() + (S_ISDIR(st.st_mode) ? QStringLiteral("/") : QString());
    }
    return entries;
}

// With no user entries only the plain question is asked; otherwise the entries, shortened by
// listed(), stand between it and the note about the trash.
QString RootDeleteQuestion(const QString& rootPath, const QStringList& userEntries)
{
    QString question = QStringLiteral("Are you sure you want to delete root folder\n%1 ?\n").arg(rootPath);
    if (!userEntries.isEmpty())
        question += QStringLiteral("\nThe folder also holds files and folders that are not the program's "
                                   "own:\n%1They will be moved to the trash with the folder.\n")
                        .arg(listed(userEntries));
    return question;
}

// The result speaks of the catalogue: true once the row is gone, whatever became of the folder.
// The tests of CheckRootDelete are not repeated here, so they must have passed before the call.
bool DeleteGalleryRoot(CZELDB& db, int rootId)
{
    ZELTrace trace("DeleteGalleryRoot", kGroup, "root %d", rootId);
    const GalleryRootRecord* root = findRoot(db, rootId);
    if (!root)
        return false;
    // Copied now, because `root` points into the list that DeleteRoot changes.
    const QString folder = withoutSlash(root->RootPath);
    if (!db.DeleteRoot(rootId))
        return false;

    // Lives until the function returns, so the unlinking, the rmdir and the move to the trash all
    // happen under it.
    SuspendMonitoring suspend;
    // The path has no slash at its end, which matters to lstat: with one, a link would be followed
    // and its target examined instead.
    const QByteArray native = QFile::encodeName(folder);
    struct stat st
    {
    };
    if (::lstat(native.constData(), &st) != 0)
        return true; // the folder has gone already
    // Only a real folder is emptied. If the path is a link or a file, it skips this part and goes
    // to the trash as it is.
    if (S_ISDIR(st.st_mode)) {
        const QFileInfoList infos =
            QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo& info : infos) {
            struct stat est
            {
            };
            if (::lstat(QFile::encodeName(info.filePath()).constData(), &est) == 0 && isOwnEntry(info.fileName(), est))
                ::unlink(QFile::encodeName(info.filePath()).constData());
        }
        // rmdir succeeds only on an empty folder, so it is both the test for user files and the
        // removal, with no gap between them in which a new file could be lost.
        if (::rmdir(native.constData()) == 0)
            return true;
    }

    // What is left is the user's: it goes to the trash, never away.
    const QStringList entries = S_ISDIR(st.st_mode) ? RootFolderUserEntries(folder) : QStringList();
    QString why;
    QString inTrash;
    QString text;
    unsigned icon = zel::ui::MB_ICONINFORMATION;
    if (zel::shell::moveToTrash(folder, &why, &inTrash)) {
        // All values go into one arg() call, so a percent sign with a digit in a file name is not
        // mistaken for a place marker.
        text = QStringLiteral("The root folder %1 held files and folders of yours:\n%2It was moved to the trash "
                              "with them, from where it can be restored:\n\t%3")
                   .arg(folder, listed(entries), inTrash);
    } else {
        text = QStringLiteral("The root folder %1 holds files and folders of yours:\n%2They could not be moved "
                              "to the trash (%3), so the folder stays where it is with them.")
                   .arg(folder, listed(entries), why);
        // The icon also selects the trace level below: a warning is written as W, the successful
        // move to the trash as I.
        icon = zel::ui::MB_ICONWARNING;
    }
    WriteTraceText(icon == zel::ui::MB_ICONWARNING ? 'W' : 'I', 0, kGroup, text);
    zel::ui::messageBox(text, QStringLiteral("Information"), zel::ui::MB_OK | icon);
    // A folder that could not be moved is still a success here, as its root has left the catalogue
    // and the user has been told.
    return true;
}

bool GalleriesFolderFollowsRoot(const CZELDB& db, QString& galleriesFolder)
{
    const QString current = db.GetCurrentRootPath();
    // An empty current path leaves the setting alone. A difference in case only, such as
    // "/Data/Gal" against "/data/gal", keeps the old spelling and reports no change.
    if (current.isEmpty() || galleriesFolder.compare(current, Qt::CaseInsensitive) == 0)
        return false;
    galleriesFolder = current;
    return true;
}

} // namespace zel::galleries
