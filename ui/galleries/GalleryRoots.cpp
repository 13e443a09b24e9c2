#include "ui/galleries/GalleryRoots.h"

#include "core/trace/Trace.h"
#include "core/util/Files.h"
#include "platform/shell/ShellOps.h"
#include "platform/ui/MessageBox.h"
#include "store/db/CZELDB.h"
#include "ui/galleries/GalleryCreation.h"

// Qt
#include <QDir>
#include <QFileInfo>

// System
#include <ctime>

namespace zel::galleries {

namespace {

const char* const kGroup = "GalleryRoot";

QString withoutSlash(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

void showError(const QString& text)
{
    WriteTraceText('E', 0, kGroup, text);
    zel::ui::messageBox(text, QStringLiteral("Error"), zel::ui::MB_OK | zel::ui::MB_ICONERROR);
}

const GalleryRootRecord* findRoot(const CZELDB& db, int rootId)
{
    for (const auto& r : db.Roots())
        if (r.RootID == rootId)
            return &r;
    return nullptr;
}

} // namespace

int ValidateRootFolder(const QString& path, const std::vector<GalleryRootRecord>& roots, bool mustBeEmpty,
                       QString& message)
{
    message.clear();
    if (!IsFixedDrive(path)) {
        message = QStringLiteral("You can only create new root on local hard drive");
        return 0;
    }
    const QString chosen = withoutSlash(path);
    for (const auto& r : roots) {
        const QString root = withoutSlash(r.RootPath);
        // Paths compare exactly here, as the file systems do.
        if (chosen == root ||
            chosen.startsWith(root == QLatin1String("/") ? root : root + QLatin1Char('/'))) {
            message = QStringLiteral("You can't create new root in old root");
            return 0;
        }
    }
    if (mustBeEmpty && !QDir(path)
                            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                            .isEmpty()) {
        message = path + QStringLiteral(" - not empty");
        return 0;
    }
    return 1;
}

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

    int existingRoot = -1;
    for (const auto& r : db.Roots())
        if (withoutSlash(r.RootPath) == path)
            existingRoot = r.RootID;

    // Every name is checked before anything is written.
    std::vector<QString> fresh;
    for (const QString& folder : folders) {
        QString name = QFileInfo(folder).fileName();
        int rootId = -1;
        if (!db.FindGalleryByName(name, rootId)) {
            fresh.push_back(QFileInfo(folder).fileName());
            continue;
        }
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

    const int remembered = db.GetCurrentRootID();
    if (existingRoot == -1) {
        if (!db.InsertGalleryRoot(path)) {
            db.SetCurrentRoot(remembered);
            return;
        }
    } else {
        db.SetCurrentRoot(existingRoot);
    }

    int added = 0;
    for (const QString& name : fresh) {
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
        if (host.addToPanel)
            host.addToPanel(id);
    }
    db.SetCurrentRoot(remembered);

    QString result;
    if (existingRoot == -1)
        result =
            folders.isEmpty()
                ? QStringLiteral("Gallery Root %1 created. Root does not contain galleries.").arg(path)
                : QStringLiteral("Gallery Root %1 with %2 galleries created.").arg(path).arg(folders.size());
    else if (added == 0)
        result = QStringLiteral("Gallery Root `%1` already exists and contains galleries.").arg(path);
    else if (added == 1)
        result = QStringLiteral("Gallery Root %1 exists. One gallery was added.").arg(path);
    else
        result = QStringLiteral("Gallery Root %1 exists. %2 galleries were added.").arg(path).arg(added);
    WriteTraceText('I', 0, kGroup, result);
    zel::ui::messageBox(result, QStringLiteral("Information"), zel::ui::MB_OK | zel::ui::MB_ICONINFORMATION);
}

QString CheckGalleryMove(CZELDB& db, const std::vector<int>& galleryIds, int targetRootId,
                         const std::function<bool(int)>& inTransfer)
{
    if (galleryIds.empty())
        return QStringLiteral("Please select gallery.");
    const GalleryRootRecord* target = findRoot(db, targetRootId);
    if (!target)
        return QStringLiteral("Please select new root folder.");
    QStringList locked;
    for (int id : galleryIds)
        if (inTransfer && inTransfer(id))
            if (const auto* g = db.GetGallery(id))
                locked << g->Name;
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
            if (QFileInfo::exists(there) || QFileInfo(there).isSymLink())
                return QStringLiteral("%1 already exists. The gallery can not be moved there.").arg(there);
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
    const QString from = db.GetGalleryPath(galleryId);
    const QString to = QDir(target->RootPath).filePath(g->Name);
    QString why;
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
    if (!db.MoveGalleryToRoot(galleryId, rootId)) {
        error = db.GetLastErrorText();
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
    return {};
}

QString RootDeleteQuestion(const QString& rootPath)
{
    return QStringLiteral("Are you sure you want to delete root folder\n%1 ?\n").arg(rootPath);
}

bool DeleteGalleryRoot(CZELDB& db, int rootId)
{
    ZELTrace trace("DeleteGalleryRoot", kGroup, "root %d", rootId);
    const GalleryRootRecord* root = findRoot(db, rootId);
    if (!root)
        return false;
    Delete_Directory(root->RootPath);
    return db.DeleteRoot(rootId);
}

bool GalleriesFolderFollowsRoot(const CZELDB& db, QString& galleriesFolder)
{
    const QString current = db.GetCurrentRootPath();
    if (current.isEmpty() || galleriesFolder.compare(current, Qt::CaseInsensitive) == 0)
        return false;
    galleriesFolder = current;
    return true;
}

} // namespace zel::galleries
