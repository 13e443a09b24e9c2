/*
 * Reads and changes the image rows of a gallery and brings them in line with the files in its
 * folder. Changes the service has to learn of are left as marks in a row's UpdateOperation, and
 * the gallery itself is marked through MarkGalleryImagesChanged. The helpers that add, update or
 * delete one row leave the gallery's mark and ImageCount to their callers, so that LocalSync can
 * settle both once for many files. LocalSync and Renumber_Images make their writes inside a Batch
 * and commit it last. A search keeps its place in m_search between FindFirstImage and the
 * FindNextImage calls after it.
 */
#include "store/db/CZELDB.h"

#include "core/trace/Trace.h"
#include "core/util/Files.h"
#include "core/util/WaitCursor.h"
#include "platform/db/Database.h"
#include "store/db/FolderScan.h"
#include "store/db/Internal.h"
#include "store/db/schema/CatalogueSchema.h"

// System
#include <algorithm>

using namespace zel::store::detail;
using zel::store::compareNoCase;
using zel::store::lessNoCase;

namespace {
const char* const kLoadImages =
    " \tSELECT ImageID,ServerImageID,SeqNumber,FileName,FileTime,FileSize,Description,"
    "Proof \tFROM GalleryImages \tWHERE GalleryID=? AND DELETED=0 ORDER BY SeqNumber ";
// Two sub-selects instead of one Max(ImageID), Max(SeqNumber): each then
// reads one index entry instead of every row of the gallery.
const char* const kMaxImageIDs = " \tSELECT (SELECT Max(ImageID) FROM GalleryImages WHERE GalleryID=?1), "
                                 "(SELECT Max(SeqNumber) FROM GalleryImages \tWHERE GalleryID=?1)";
const char* const kCountImages =
    " \tSELECT count(*) \tFROM GalleryImages  \tWHERE GalleryId=? AND Deleted=0 ";
// A live row of the name comes before soft-deleted ones.
const char* const kFindImageByName = " \tSELECT ImageID,Deleted,UpdateOperation \tFROM GalleryImages "
                                     "\tWHERE GalleryID=? AND FileName=? ORDER BY Deleted<>0";
// Deleted=0 is part of the update, so storing a file's new time and size also brings a
// soft-deleted row back to life.
const char* const kUpdateImageFile =
    "UPDATE GalleryImages SET FileTime=?, FileSize=?, Deleted=0, UpdateOperation=?, "
    "UpdateTime=? WHERE GalleryID=? AND ImageID=?";
// The seven placeholders are gallery, image id, sequence number, name, file time, file size and
// update time. A new row starts without a server id, with UpdateOperation 1.
const char* const kInsertImage =
    "INSERT INTO GalleryImages (GalleryID, ImageID, ServerImageID, SeqNumber, FileName, FileOldName, "
    "FileTime, "
    "FileSize, Description, Proof, Deleted, OrderState, UpdateDate, UpdateTime, UpdateOperation, SyncTime, "
    "UploadTime) VALUES (?,?,0,?,?,'',?,?,'',0,0,0,0,?,1,0,0)";
const char* const kDeletedNames = "SELECT FileName FROM GalleryImages WHERE GalleryID=? AND Deleted<>0";
// Soft-deleted rows are found too, since UpdateImageFile may have to revive one.
const char* const kImageDeleteState =
    "SELECT Deleted, UpdateOperation FROM GalleryImages WHERE GalleryID=? AND ImageID=?";
// The deleted mark is -1, so tests of the column must compare with 0, as the queries here do, and
// not with 1.
const char* const kSoftDeleteImage =
    "UPDATE GalleryImages SET Deleted=-1, UpdateOperation=?, UpdateTime=? WHERE GalleryID=? AND ImageID=?";
const char* const kPurgeImage = "DELETE FROM GalleryImages WHERE GalleryID=? AND ImageID=?";
const char* const kFindForRename =
    " \tSELECT ImageID, ServerImageID, FileName,FileOldName,UpdateOperation \tFROM GalleryImages "
    "\tWHERE GalleryID=? AND FileName =? AND DELETED=0 ";
// The columns must stay in the same order as in kFindForRename: renameImageRow reads the result of
// either query by position.
const char* const kFindForRenameById =
    " \tSELECT ImageID, ServerImageID, FileName,FileOldName,UpdateOperation \tFROM GalleryImages "
    "\tWHERE GalleryID=? AND ImageID =? AND DELETED=0 ";
const char* const kRenameImage = "UPDATE GalleryImages SET FileName=?, FileOldName=?, UpdateOperation=?, "
                                 "UpdateTime=? WHERE GalleryID=? AND ImageID=?";
// Soft-deleted rows are read as well; one whose name is not in the new order is logged and passed
// over.
const char* const kRenumberRows = " \tSELECT GalleryID,ImageID,SeqNumber,FileName, UpdateOperation \tFROM "
                                  "GalleryImages \tWHERE GalleryID=? ";
const char* const kRenumberImage = "UPDATE GalleryImages SET SeqNumber=?, UpdateOperation=?, UpdateTime=? "
                                   "WHERE GalleryID=? AND ImageID=?";
const char* const kListFiles =
    " \tSELECT FileName,Deleted,UpdateOperation \tFROM GalleryImages \tWHERE GalleryID=?  ";
// Rows marked deleted are left out: their files are gone, and deleted
// galleries are not loaded, so a hit in one could not be shown.
const char* const kSearchJoin =
    " \tSELECT Galleries.GalleryID, Galleries.RootID, Galleries.Name, GalleryImages.ImageID, "
    "GalleryImages.FileName \tFROM Galleries INNER JOIN GalleryImages ON Galleries.GalleryID = "
    "GalleryImages.GalleryID \tWHERE Galleries.Deleted=0 AND GalleryImages.Deleted=0";
const char* const kSearchOneGallery = " AND Galleries.GalleryID=?";
} // namespace

bool CZELDB::LoadGalleryImages(int galleryId, std::vector<GalleryImageEntry>& images)
{
    images.clear();
    auto* q = statement(kLoadImages);
    if (!q)
        return false;
    q->bind(1, galleryId);
    while (q->next()) {
        GalleryImageEntry e;
        e.GalleryID = galleryId;
        e.ImageID = q->toInt(0);
        e.ServerImageID = q->toInt(1);
        e.SeqNumber = q->toInt(2);
        e.FileName = q->toText(3);
        e.FileTime = q->toInt(4);
        e.FileSize = q->toInt(5);
        e.Description = q->toText(6);
        images.push_back(std::move(e));
    }
    // next() returns false at the end of the rows and on an error alike; failed() tells the two
    // apart. After a failure `images` may hold the rows read so far, so the result must be checked
    // before the list is used.
    return q->failed() ? reportFailure() : true;
}

bool CZELDB::GetMaxImageIDs(int galleryId, int& imageId, int& seqNumber)
{
    auto* q = statement(kMaxImageIDs);
    if (!q)
        return false;
    q->bind(1, galleryId);
    // The query has no outer FROM and gives one row even for an empty gallery, with NULL for both
    // numbers; no row at all therefore means a failure. Soft-deleted rows count towards both
    // maxima, which keeps a new image id from colliding with theirs.
    if (!q->next())
        return reportFailure();
    imageId = q->toInt(0);
    seqNumber = q->toInt(1);
    q->reset();
    return true;
}

// Counts live rows only. A failure gives -1, so that 0 can stand for an empty gallery.
int CZELDB::CountGalleryImages(int galleryId)
{
    auto* q = statement(kCountImages);
    if (!q)
        return -1;
    q->bind(1, galleryId);
    if (!q->next()) {
        reportFailure();
        return -1;
    }
    const int count = q->toInt(0);
    q->reset();
    return count;
}

// Sets the loaded gallery's ImageCount from the table. A failed count leaves the old number
// standing, and a gallery that is not loaded is no error.
bool CZELDB::recountImages(int galleryId)
{
    const int count = CountGalleryImages(galleryId);
    if (count < 0)
        return false;
    if (auto* g = GetGallery(galleryId))
        g->ImageCount = count;
    return true;
}

// Writes one file's row without marking the gallery or touching its count. The two maxima are
// passed in and carried forward, so one GetMaxImageIDs serves a whole run of new files: with 7 and
// 12 the next insert gets image id 8 and sequence number 13, the one after it 9 and 14. With
// `knownAbsent` the look-up by name is skipped, so the caller must be sure that no row has the
// name, not even a soft-deleted one.
bool CZELDB::addOrUpdateImageRow(int galleryId, const QString& fileName, int fileTime, int fileSize,
                                 int& maxImageId, int& maxSeqNumber, bool& added, bool knownAbsent)
{
    added = false;
    if (!checkName(QStringLiteral("file name"), fileName, zel::store::columns::FileName))
        return false;
    bool found = false;
    int imageId = 0;
    bool wasDeleted = false;
    int op = 0;
    if (!knownAbsent) {
        auto* q = statement(kFindImageByName);
        if (!q)
            return false;
        q->bind(1, galleryId);
        q->bind(2, fileName);
        found = q->next();
        if (q->failed())
            return reportFailure();
        imageId = found ? q->toInt(0) : 0;
        wasDeleted = found && q->toInt(1) != 0;
        op = found ? q->toInt(2) : 0;
        q->reset();
    }

    if (found) {
        // `added` means one more live row, which is what ImageCount counts: reviving a deleted row
        // is an addition, updating a live one is not.
        added = wasDeleted;
        return updateImageFileRow(galleryId, imageId, op, fileTime, fileSize);
    }
    auto* ins = statement(kInsertImage);
    if (!ins)
        return false;
    ins->bind(1, galleryId);
    ins->bind(2, maxImageId + 1);
    ins->bind(3, maxSeqNumber + 1);
    ins->bind(4, fileName);
    ins->bind(5, fileTime);
    ins->bind(6, fileSize);
    ins->bind(7, now());
    if (!ins->execute())
        return reportFailure();
    // The maxima move only after the insert has succeeded, so a failed file uses up no number.
    ++maxImageId;
    ++maxSeqNumber;
    added = true;
    return true;
}

bool CZELDB::updateImageFileRow(int galleryId, int imageId, int op, int fileTime, int fileSize)
{
    // A file put back under a soft-deleted row's name revives the row; it
    // must lose its "deleted" mark too, or the next synchronisation would
    // delete the image on the service.
    op &= ~ImageOp::Deleted;
    // A row still marked New keeps that mark without FileChanged beside it. For a row that was
    // Renamed and Deleted, the result is Renamed and FileChanged.
    if (!(op & ImageOp::New))
        op |= ImageOp::FileChanged;
    auto* upd = statement(kUpdateImageFile);
    if (!upd)
        return false;
    upd->bind(1, fileTime);
    upd->bind(2, fileSize);
    upd->bind(3, op);
    upd->bind(4, now());
    upd->bind(5, galleryId);
    upd->bind(6, imageId);
    return upd->execute() ? true : reportFailure();
}

// Finishes a change made by addOrUpdateImageRow or updateImageFileRow. The count is raised by one
// instead of being read again, which is right only if `added` was set for a row that was not live
// before.
bool CZELDB::imageFileChanged(int galleryId, int fileTime, bool added)
{
    // The gallery's change time is the file's own time, not the clock.
    if (!MarkGalleryImagesChanged(galleryId, fileTime))
        return false;
    if (added)
        if (auto* g = GetGallery(galleryId))
            ++g->ImageCount;
    return true;
}

bool CZELDB::AddOrUpdateImage(int galleryId, const QString& fileName, int fileTime, int fileSize)
{
    int maxImage = 0;
    int maxSeq = 0;
    bool added = false;
    // The order matters: the maxima must be known before the row is written, and the gallery is
    // marked only once the row is stored. The first step that fails ends the chain.
    return GetMaxImageIDs(galleryId, maxImage, maxSeq) &&
           addOrUpdateImageRow(galleryId, fileName, fileTime, fileSize, maxImage, maxSeq, added) &&
           imageFileChanged(galleryId, fileTime, added);
}

// Fetches what an update or a deletion must know of the row before it rewrites UpdateOperation, as
// those marks are changed bit by bit and not replaced. A missing row is an error, reported under
// the name given in `caller`.
bool CZELDB::imageRowState(int galleryId, int imageId, const char* caller, bool& wasDeleted, int& op)
{
    auto* q = statement(kImageDeleteState);
    if (!q)
        return false;
    q->bind(1, galleryId);
    q->bind(2, imageId);
    const bool found = q->next();
    if (q->failed())
        return reportFailure();
    wasDeleted = found && q->toInt(0) != 0;
    op = found ? q->toInt(1) : 0;
    q->reset();
    if (!found)
        return Error(0, QStringLiteral("%1: no record found").arg(QLatin1String(caller)));
    return true;
}

bool CZELDB::UpdateImageFile(int galleryId, int imageId, int fileTime, int fileSize)
{
    bool wasDeleted = false;
    int op = 0;
    if (!imageRowState(galleryId, imageId, "UpdateImageFile", wasDeleted, op))
        return false;
    // The row's earlier state is handed on as `added`: a soft-deleted row becomes live again here
    // and has to be counted.
    return updateImageFileRow(galleryId, imageId, op, fileTime, fileSize) &&
           imageFileChanged(galleryId, fileTime, wasDeleted);
}

bool CZELDB::deleteImageRow(int galleryId, int imageId, bool purge)
{
    bool wasDeleted = false;
    int op = 0;
    if (!imageRowState(galleryId, imageId, "DeleteImage", wasDeleted, op))
        return false;
    zel::db::Command* cmd = nullptr;
    // A row the service may know is kept and marked, so that the next synchronisation can delete
    // the image there too. A row still marked New has nothing to pass on and is removed outright,
    // as is any row when `purge` is set.
    if (!purge && !(op & ImageOp::New)) {
        cmd = statement(kSoftDeleteImage);
        if (!cmd)
            return false;
        cmd->bind(1, op | ImageOp::Deleted);
        cmd->bind(2, now());
        cmd->bind(3, galleryId);
        cmd->bind(4, imageId);
    } else {
        cmd = statement(kPurgeImage);
        if (!cmd)
            return false;
        cmd->bind(1, galleryId);
        cmd->bind(2, imageId);
    }
    return cmd->execute() ? true : reportFailure();
}

bool CZELDB::DeleteImage(int galleryId, int imageId, bool purge)
{
    // The images are counted afresh after the deletion instead of taking one off: the row may have
    // been soft-deleted already, and then the number of live rows does not change.
    return deleteImageRow(galleryId, imageId, purge) && MarkGalleryImagesChanged(galleryId, now()) &&
           recountImages(galleryId);
}

bool CZELDB::RenameImage(int galleryId, const QString& oldName, const QString& newName)
{
    return renameImageRow(
        kFindForRename, [&oldName](zel::db::Command& q) { q.bind(2, oldName); }, galleryId, oldName, newName);
}

bool CZELDB::RenameImage(int galleryId, int imageId, const QString& newName)
{
    return renameImageRow(
        kFindForRenameById, [imageId](zel::db::Command& q) { q.bind(2, imageId); }, galleryId,
        QStringLiteral("image %1").arg(imageId), newName);
}

// Common part of both RenameImage overloads. `find` selects the row, with the gallery as its first
// placeholder, and `bindRow` fills the second with a name or an image id; `what` only describes
// the row in the trace.
bool CZELDB::renameImageRow(const char* find, const std::function<void(zel::db::Command&)>& bindRow,
                            int galleryId, const QString& what, const QString& newName)
{
    if (!checkName(QStringLiteral("file name"), newName, zel::store::columns::FileName))
        return false;
    auto* found = statement(find);
    if (!found)
        return false;
    zel::db::Command& q = *found;
    q.bind(1, galleryId);
    bindRow(q);
    // Finding no live row is traced and gives false, but is not reported as a database failure.
    if (!q.next()) {
        if (q.failed())
            return reportFailure();
        WriteTrace('E', zel::trace::level(), "ZEL_DB", "RenameImage: %s not found in gallery %d",
                   what.toUtf8().constData(), galleryId);
        return false;
    }
    const int imageId = q.toInt(0);
    const int serverId = q.toInt(1);
    const QString fileName = q.toText(2);
    QString oldFileName = q.toText(3);
    int op = q.toInt(4);
    q.reset();

    // Renaming a.jpg to b.jpg stores a.jpg as the old name; renaming on to c.jpg finds it there
    // and keeps it. A New row without a server id is known to nobody under its first name, so it
    // gets neither an old name nor the Renamed mark.
    if (!(op & ImageOp::New) || serverId != 0) {
        // The service knows the image by its first name until the rename is
        // synchronised, however often it is renamed meanwhile.
        if (oldFileName.trimmed().isEmpty())
            oldFileName = fileName;
        op |= ImageOp::Renamed;
    }
    const int t = now();
    auto* upd = statement(kRenameImage);
    if (!upd)
        return false;
    upd->bind(1, newName);
    upd->bind(2, oldFileName);
    upd->bind(3, op);
    upd->bind(4, t);
    upd->bind(5, galleryId);
    upd->bind(6, imageId);
    if (!upd->execute())
        return reportFailure();
    return MarkGalleryImagesChanged(galleryId, t);
}

// Gives the rows the sequence numbers listed in `order`, matched by file name without case. The
// list is taken by value because it is sorted here.
bool CZELDB::Renumber_Images(int galleryId, std::vector<RenumberEntry> order)
{
    ZELTrace trace("Renumber_Images", "ZEL_DB", "Gallery ID=%d", galleryId);
    zel::util::WaitCursor wait;
    const int t = now();
    // The binary search below needs the list in this very ordering. As the sort is stable and
    // lower_bound stops at the first match, the earliest entry given wins among names that differ
    // only in case.
    std::stable_sort(order.begin(), order.end(), [](const RenumberEntry& a, const RenumberEntry& b) {
        return lessNoCase(a.FileName, b.FileName);
    });
    struct Row
    {
        int imageId;
        int seq;
        QString fileName;
        int op;
    };
    std::vector<Row> rows;
    auto* q = statement(kRenumberRows);
    if (!q)
        return false;
    q->bind(1, galleryId);
    // The rows are read to the end before the first update, so the query is not still running over
    // a table that is being changed.
    while (q->next())
        rows.push_back({q->toInt(1), q->toInt(2), q->toText(3), q->toInt(4)});
    if (q->failed())
        return reportFailure();

    Batch batch(*this);
    if (!batch.isActive())
        return reportFailure();
    bool changed = false;
    for (const auto& row : rows) {
        auto it = std::lower_bound(
            order.begin(), order.end(), row.fileName,
            [](const RenumberEntry& e, const QString& name) { return lessNoCase(e.FileName, name); });
        // lower_bound gives the first entry not less than the name, which may be another name:
        // looking for b.jpg among a.jpg and c.jpg stops at c.jpg. Hence the second comparison.
        if (it == order.end() || compareNoCase(it->FileName, row.fileName) != 0) {
            trace.Log('E', "image %s exists in DB, do not found in vector",
                      row.fileName.toUtf8().constData());
            continue;
        }
        // A row already in its place gets no mark and no new update time; if this holds for all
        // rows, the gallery is not marked as changed either.
        if (it->SeqNumber == row.seq)
            continue;
        int op = row.op;
        if (!(op & ImageOp::New))
            op |= ImageOp::SeqChanged;
        auto* upd = statement(kRenumberImage);
        if (!upd)
            return false;
        upd->bind(1, it->SeqNumber);
        upd->bind(2, op);
        upd->bind(3, t);
        upd->bind(4, galleryId);
        upd->bind(5, row.imageId);
        if (!upd->execute())
            return reportFailure();
        changed = true;
    }
    if (changed && !MarkGalleryImagesChanged(galleryId, t))
        return false;
    // Reached only after every needed update and the gallery's mark have succeeded; the returns
    // above leave the batch uncommitted.
    return batch.commit() ? true : reportFailure();
}

// Appends to `items` without clearing it, so a caller can gather several galleries in one list.
bool CZELDB::ListGalleryFiles(int galleryId, std::vector<TNRequestItem>& items)
{
    auto* q = statement(kListFiles);
    if (!q)
        return false;
    q->bind(1, galleryId);
    while (q->next()) {
        TNRequestItem item;
        item.name = q->toText(0);
        // The deleted mark is tested first, because a soft-deleted row carries a non-zero
        // UpdateOperation too and would otherwise be listed as Changed.
        if (q->toInt(1) != 0)
            item.kind = TNFileKind::Deleted;
        else
            item.kind = q->toInt(2) != 0 ? TNFileKind::Changed : TNFileKind::Unchanged;
        item.galleryId = galleryId;
        items.push_back(std::move(item));
    }
    return q->failed() ? reportFailure() : true;
}

// `galleryId` works both ways: on entry 0 searches all galleries and another value just that one;
// on a hit it is overwritten with the gallery of the image found.
bool CZELDB::FindFirstImage(int& galleryId, int& rootId, QString& galleryName, int& imageId,
                            QString& fileName)
{
    // An earlier search is dropped before anything can fail, so FindNextImage cannot go on with
    // stale results after a failed start.
    m_search.reset();
    if (!m_conn)
        return Error(0, QStringLiteral("HALDORIN database is not open."));
    QString sql = QString::fromUtf8(kSearchJoin);
    if (galleryId != 0)
        sql += QString::fromUtf8(kSearchOneGallery);
    m_search = std::make_unique<zel::db::Command>(m_conn->prepare(sql));
    if (!m_search->isValid()) {
        m_search.reset();
        return reportFailure();
    }
    // The placeholder exists only when kSearchOneGallery was appended, so the same test must guard
    // both.
    if (galleryId != 0)
        m_search->bind(1, galleryId);
    return FindNextImage(galleryId, rootId, galleryName, imageId, fileName);
}

// Steps the search on by one row. The arguments are written only on a hit. At the end or after an
// error the search is released, and further calls return false until FindFirstImage starts a new
// one.
bool CZELDB::FindNextImage(int& galleryId, int& rootId, QString& galleryName, int& imageId, QString& fileName)
{
    if (!m_search)
        return false;
    if (!m_search->next()) {
        const bool failed = m_search->failed();
        if (failed)
            reportFailure();
        m_search.reset();
        return false;
    }
    galleryId = m_search->toInt(0);
    rootId = m_search->toInt(1);
    galleryName = m_search->toText(2);
    imageId = m_search->toInt(3);
    fileName = m_search->toText(4);
    return true;
}

// Brings the rows in line with the folder's files: rows without a file are deleted, files without
// a row are added or revive a deleted one. Files that met a row are left alone, so a changed time
// or size is not picked up here. One file's failure is logged and the others go on; the calls that
// concern the whole gallery end the run.
bool CZELDB::LocalSync(int galleryId)
{
    ZELTrace trace("Synchronize Gallery Images with Folder", "LocalSync", "gallery ID %d", galleryId);
    // Set first so that each early return is traced as false; it becomes true only after the
    // commit.
    trace.m_returnText = QStringLiteral("false");
    const GalleryRecord* gallery = GetGallery(galleryId);
    if (!gallery) {
        trace.Log('E', "gallery %d is not loaded", galleryId);
        return false;
    }
    // A gallery without a root path would name a folder relative to
    // wherever the program runs.
    if (GetGalleryRootPath(*gallery).isEmpty()) {
        trace.Log('E', "gallery %s has no root folder", gallery->Name.toUtf8().constData());
        return false;
    }
    const QString folder = GetGalleryPath(galleryId);

    // A missing or unreadable folder (a lost mount) must not read as "every
    // file was deleted": that would delete every image on the service.
    QStringList files;
    QString why;
    if (!zel::store::listJpegNames(folder, files, why)) {
        trace.Log('E', "folder %s cannot be listed: %s", folder.toUtf8().constData(),
                  why.toUtf8().constData());
        return false;
    }
    std::vector<GalleryImageEntry> rows;
    if (!LoadGalleryImages(galleryId, rows))
        return false;
    // A new file needs no look-up of its row unless a soft-deleted row
    // carries its name (then the row is revived).
    QStringList deletedNames;
    if (auto* q = statement(kDeletedNames)) {
        q->bind(1, galleryId);
        while (q->next())
            deletedNames.append(q->toText(0));
        if (q->failed())
            return reportFailure();
    } else {
        return false;
    }
    // The binary_search further down relies on this ordering and must use the same comparison.
    std::sort(deletedNames.begin(), deletedNames.end(), lessNoCase);

    QStringList rowNames;
    rowNames.reserve(qsizetype(rows.size()));
    for (const GalleryImageEntry& row : rows)
        rowNames.append(row.FileName);
    const zel::store::FolderRowMatch match = zel::store::matchFilesToRows(files, rowNames);

    int maxImage = 0;
    int maxSeq = 0;
    // Taken before rows are deleted: if the row with the highest id, say 9, is removed below, the
    // first new file still gets 10 and the id is not used again in this run.
    if (!GetMaxImageIDs(galleryId, maxImage, maxSeq))
        return false;

    Batch batch(*this);
    if (!batch.isActive())
        return reportFailure();
    // Only one row can carry a name; a twin would take the other's row.
    for (const auto& [twin, keeper] : match.leftOut)
        trace.Log('W', "file %s differs from %s only in case, skipped", files[twin].toUtf8().constData(),
                  files[keeper].toUtf8().constData());
    // The gallery is marked once, with the time the last change would have
    // given it.
    std::optional<int> markTime;
    for (int r : match.goneRows) {
        const QByteArray name = rows[size_t(r)].FileName.toUtf8();
        trace.Log('I', "file %s was deleted from folder, now delete from DB", name.constData());
        if (deleteImageRow(galleryId, rows[size_t(r)].ImageID, false))
            markTime = now();
        else
            trace.Log('E', "DeleteImage %s failed.", name.constData());
    }
    const FolderFileTimes times(folder);
    const bool logging = zel::trace::loggingMode() != 0;
    for (int f : match.newFiles) {
        const QString& file = files[f];
        // The test spares converting each name to UTF-8 when nothing is logged, which adds up for
        // a folder with many new files.
        if (logging)
            trace.Log('I', "file %s was added to folder, now add to DB", file.toUtf8().constData());
        time_t fileTime = 0;
        quint32 fileSize = 0;
        bool added = false;
        // matchFilesToRows puts a file among the new ones only when no live row has its name in
        // any case, so just the soft-deleted names are left to check. The time and size must be
        // read first, as the row is written from them.
        if (times.get(file, fileTime, fileSize) &&
            addOrUpdateImageRow(
                galleryId, file, static_cast<int>(fileTime), static_cast<int>(fileSize), maxImage, maxSeq, added,
                !std::binary_search(deletedNames.begin(), deletedNames.end(), file, lessNoCase)))
            markTime = static_cast<int>(fileTime);
        else
            trace.Log('E', "AddOrUpdateImage %s failed.", file.toUtf8().constData());
    }
    // `markTime` is empty when no row was changed, and the gallery then keeps its mark and count.
    // Additions run after deletions, so the time of the last file added replaces that of a
    // deletion. One recount covers all the changes.
    if (markTime && (!MarkGalleryImagesChanged(galleryId, *markTime) || !recountImages(galleryId)))
        return false;
    if (!batch.commit())
        return reportFailure();
    trace.m_returnText = QStringLiteral("true");
    return true;
}
