/*
 * Translates between the flags and times stored in image and gallery rows and the state bits of an
 * ImageStatusRecord, which hold one operation, one sync and one full size part plus an ordered
 * bit. Reading goes through MakeImageStatusRecord, and the text and word helpers turn its result
 * into what is shown. UpdateImageState goes the other way: it loads the row, changes it by a code
 * and writes it back. After code 3 it also checks whether the gallery's images-changed mark can
 * go, which in turn updates the gallery row and the loaded gallery.
 */
#include "store/db/CZELDB.h"

#include "core/trace/Trace.h"
#include "core/util/Files.h"
#include "platform/db/Database.h"
#include "store/db/Internal.h"

// System
#include <ctime>

using namespace zel::store::detail;

namespace {

// A column the row may lack is written as NULL.
void bindOptional(zel::db::Command& command, int pos, const std::optional<int>& v)
{
    if (v)
        command.bind(pos, *v);
    else
        command.bindNull(pos);
}
// The columns are read by position, both in readImageStatusRow and in UpdateImageState:
// ServerImageID is 0, FileOldName 3, UpdateOperation 6, UploadTime 9. Moving a column here shifts
// both readers.
const char* const kImageStateRow =
    " \tSELECT ServerImageID,Deleted,FileName,FileOldName, UpdateDate, UpdateTime, UpdateOperation, "
    "SyncTime, "
    "OrderState, UploadTime \tFROM GalleryImages \tWHERE GalleryID=? AND ImageID=?";
const char* const kWriteImageState =
    "UPDATE GalleryImages SET ServerImageID=?, FileName=?, FileOldName=?, UpdateDate=?, UpdateOperation=?, "
    "SyncTime=?, OrderState=?, UploadTime=? WHERE GalleryID=? AND ImageID=?";
// FileName is not among the columns, so a restored row keeps the file name it has at that time.
const char* const kRestoreImageState =
    "UPDATE GalleryImages SET ServerImageID=?, FileOldName=?, UpdateDate=?, UpdateOperation=?, SyncTime=?, "
    "OrderState=?, UploadTime=? WHERE GalleryID=? AND ImageID=?";
const char* const kGalleryStateRow =
    " \tSELECT \t\tServerGalleryID,Deleted,Name, \t\tUpdateTime, UpdateOperation, "
    "SyncTime \tFROM Galleries \tWHERE GalleryID=? ";
const char* const kWriteGalleryState =
    "UPDATE Galleries SET ServerGalleryID=?, UpdateOperation=?, SyncTime=? WHERE GalleryID=?";
const char* const kGalleryDoneRows = "  SELECT GalleryID, ImageID, ServerImageID, UpdateOperation,UpdateTime,"
                                     "SyncTime, UploadTime \tFROM GalleryImages \tWHERE GalleryID=? "
                                     "ORDER BY ImageID DESC";
const char* const kReportGalleries =
    " \tSELECT \t\tGalleryID,ServerGalleryID,Deleted,Name, \t\tUpdateTime, "
    "UpdateOperation, SyncTime, Proof \tFROM Galleries \tORDER BY SeqNumber ";
// ImageID comes first, so each later column sits one further than in kImageStateRow:
// UpdateOperation is 7 here and 6 there.
const char* const kReportImages =
    " \tSELECT ImageID, ServerImageID,Deleted,FileName,FileOldName, UpdateDate, UpdateTime, UpdateOperation, "
    "SyncTime, OrderState, UploadTime \tFROM GalleryImages \tWHERE GalleryID=? ORDER BY SeqNumber ";

// NULL and 0 both count as not set. This matters because UpdateImageState writes 0 to take back a
// server number or a time.
bool isSet(const std::optional<int>& v)
{
    return v && *v != 0;
}

// Local time; 0 gives an empty string. tm_mon counts from 0 and tm_year from 1900, so a month of 4
// and a year of 120 print as 05 and 2020.
QString stateDate(int32_t time)
{
    if (time == 0)
        return {};
    const std::time_t t = time;
    std::tm tm{};
    localtime_r(&t, &tm);
    return QString::asprintf("%02d/%02d/%d at %02d:%02d:%02d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900,
                             tm.tm_hour, tm.tm_min, tm.tm_sec);
}
} // namespace

// Fills in only what the row has: a server number or time that is not set leaves the record's
// earlier value, and state parts without a match stay as they were. The caller therefore passes a
// new record or clears the state bits first, as GetImageState does.
void MakeImageStatusRecord(const ImageStatusRow& row, ImageStatusRecord& record)
{
    record.GalleryID = row.GalleryID;
    record.ImageID = row.ImageID;
    if (isSet(row.ServerImageID))
        record.ServerImageID = *row.ServerImageID;
    const int op = row.UpdateOperation.value_or(0);
    auto setOperation = [&](uint32_t operation) {
        record.ImageState = (record.ImageState & ~ImageState_OperationMask) | operation;
    };
    // The operation part holds a single value, so the last match wins: a row flagged FileChanged,
    // Renamed and Deleted ends as DeletedLocally, though the rename has still filled OldFileName.
    if (op & ImageOp::FileChanged)
        setOperation(ImageState_Updated);
    if (op & ImageOp::Renamed) {
        setOperation(ImageState_Renamed);
        record.OldFileName = row.FileOldName;
    }
    if (op & ImageOp::Deleted)
        setOperation(ImageState_DeletedLocally);
    // Only 1 counts as ordered. The 2 that UpdateImageState stores after the upload of an ordered
    // image no longer sets the bit.
    if (row.OrderState && *row.OrderState == 1)
        record.ImageState |= ImageState_Ordered;
    // The flag is tested before the time because a failed attempt stores its time in the same
    // column; without the flag, any nonzero SyncTime means synced.
    if (op & ImageOp::SyncFailed) {
        record.ImageState = (record.ImageState & ~ImageState_SyncMask) | ImageState_SyncFailed;
        if (row.SyncTime)
            record.SyncTime = *row.SyncTime;
    } else if (isSet(row.SyncTime)) {
        record.ImageState = (record.ImageState & ~ImageState_SyncMask) | ImageState_Synced;
        record.SyncTime = *row.SyncTime;
    }
    // The same rule for uploads: UploadTime 900 with UploadFailed is an attempt that failed at
    // 900, and without the flag an upload done at 900.
    if (op & ImageOp::UploadFailed) {
        record.ImageState = (record.ImageState & ~ImageState_FullSizeMask) | ImageState_FullSizeFailed;
        if (row.UploadTime)
            record.UploadTime = *row.UploadTime;
    } else if (isSet(row.UploadTime)) {
        record.ImageState = (record.ImageState & ~ImageState_FullSizeMask) | ImageState_FullSize;
        record.UploadTime = *row.UploadTime;
    }
    record.StatusTime = row.UpdateDate.value_or(0);
}

// Builds the text from parts in a fixed order (sync, full size, operation, ordered), joined by
// commas without a space: a synced and ordered image in style 2 gives "Synced,Ordered". A local
// deletion hides all other parts.
void GetImageStateText(QString& text, const ImageStatusRecord& record, int style)
{
    text.clear();
    const uint32_t state = record.ImageState;
    if ((state & ImageState_OperationMask) == ImageState_DeletedLocally) {
        text = QStringLiteral("Deleted (locally)");
        return;
    }
    // Only the longer styles carry the date; the short one is asked for
    // every image of a gallery whenever its state word is shown.
    const QString date = style == 2 ? QString() : stateDate(record.StatusTime);
    auto append = [&](const QString& part) {
        if (!text.isEmpty())
            text += QLatin1Char(',');
        text += part;
    };
    switch (state & ImageState_SyncMask) {
    case ImageState_Synced:
        if (style == 2)
            text = QStringLiteral("Synced");
        else if (style == 3)
            text = QStringLiteral("Image has been synchronized.\r\nTag: %1").arg(record.ServerImageID);
        else
            text = QStringLiteral("Synced on ") + date;
        break;
    case ImageState_SyncFailed:
        text =
            style == 2 ? QStringLiteral("Failed SYNC.") : QStringLiteral("Failed SYNC. Attempt on ") + date;
        break;
    default:
        break;
    }
    switch (state & ImageState_FullSizeMask) {
    case ImageState_FullSize:
        append(QStringLiteral("Full Size uploaded"));
        if (record.StatusTime != 0) {
            // Style 3 replaces the text instead of adding to it, so the sync sentence and its tag
            // are dropped here.
            if (style == 3)
                text = QStringLiteral("Full Size Image has been uploaded");
            else if (style != 2)
                text += QStringLiteral(" on ") + date;
        }
        break;
    case ImageState_FullSizeFailed:
        append(QStringLiteral("Failed Full Size Upload"));
        if (record.StatusTime != 0 && style != 2)
            text += QStringLiteral(".Attempt was on ") + date;
        break;
    default:
        break;
    }
    if ((state & ImageState_OperationMask) == ImageState_Updated)
        append(QStringLiteral("Updated"));
    else if ((state & ImageState_OperationMask) == ImageState_Renamed)
        append(QStringLiteral("Renamed"));
    if (state & ImageState_Ordered)
        append(QStringLiteral("Ordered"));
    if (text.isEmpty())
        text = style == 1 ? QStringLiteral("Fresh. Image can not be uploaded, please sync it first.")
                          : QStringLiteral("Fresh");
}

// With UploadTime 1000 and an offset of 30, a file time of 1030 is unchanged and 1031 is changed.
// The sum is made in 64 bits so that it cannot overflow an int. When the file's time cannot be
// had, the file counts as unchanged.
bool FileChangedSinceUpload(const ImageStatusRecord& record, std::int64_t clockOffset)
{
    time_t fileTime = 0;
    quint32 size = 0;
    return GetFileTimeAndSize(record.FullPath, fileTime, size) &&
           std::int64_t(fileTime) > std::int64_t(record.UploadTime) + clockOffset;
}

// Marks only the record in memory; the row is not written. The state bits are tested first, so the
// disk is asked only about fully uploaded images with no operation pending.
bool NoteFileChangedSinceUpload(ImageStatusRecord& record, std::int64_t clockOffset)
{
    // A renamed or deleted image keeps its operation: the synchronisation
    // carries those out, and a renamed one is sent anew by it.
    if (record.fullSizeState() != ImageState_FullSize || (record.ImageState & ImageState_OperationMask) != 0 ||
        !FileChangedSinceUpload(record, clockOffset))
        return false;
    // Adding the bits is enough, without clearing the mask, because the operation part was just
    // found to be 0.
    record.ImageState |= ImageState_Updated;
    return true;
}

// Tells without building a string what style 2 of GetImageStateText shows, so the two must change
// together. Synced and Fresh mean the text is that one word; Failed also covers a failure with
// further parts beside it.
ImageStateWord GetImageStateWord(const ImageStatusRecord& record)
{
    const uint32_t state = record.ImageState;
    const uint32_t operation = state & ImageState_OperationMask;
    if (operation == ImageState_DeletedLocally)
        return ImageStateWord::Other;
    const uint32_t sync = state & ImageState_SyncMask;
    const uint32_t fullSize = state & ImageState_FullSizeMask;
    if (sync == ImageState_SyncFailed || fullSize == ImageState_FullSizeFailed)
        return ImageStateWord::Failed;
    // Any further part would follow the first after a comma.
    const bool alone = fullSize != ImageState_FullSize && operation != ImageState_Updated &&
                       operation != ImageState_Renamed && !(state & ImageState_Ordered);
    if (!alone)
        return ImageStateWord::Other;
    return sync == ImageState_Synced ? ImageStateWord::Synced : ImageStateWord::Fresh;
}

// The values kWriteImageState puts back. They are all loaded before a code changes some of them,
// so a column the code leaves alone returns as it was read, with NULL kept apart from 0 in the
// optional ones.
struct CZELDB::ImageRowState
{
    std::optional<int> serverImageId;
    QString fileName;
    QString fileOldName;
    std::optional<int> updateDate;
    int updateOperation = 0;
    std::optional<int> syncTime;
    std::optional<int> orderState;
    std::optional<int> uploadTime;
};

// A missing row is not a failure here: the result is true with `found` false and `row` left as it
// was. The two callers turn that into an error.
bool CZELDB::readImageStatusRow(int galleryId, int imageId, ImageStatusRow& row, bool& found)
{
    auto* q = statement(kImageStateRow);
    if (!q)
        return false;
    q->bind(1, galleryId);
    q->bind(2, imageId);
    found = q->next();
    if (q->failed())
        return reportFailure();
    if (found) {
        row.GalleryID = galleryId;
        row.ImageID = imageId;
        row.ServerImageID = optionalInt(*q, 0);
        row.FileOldName = q->toText(3);
        row.UpdateDate = optionalInt(*q, 4);
        row.UpdateOperation = optionalInt(*q, 6);
        row.SyncTime = optionalInt(*q, 7);
        row.OrderState = optionalInt(*q, 8);
        row.UploadTime = optionalInt(*q, 9);
    }
    q->reset();
    return true;
}

bool CZELDB::GetImageState(ImageStatusRecord& record)
{
    // MakeImageStatusRecord does not clear parts the row no longer has, so without this the bits
    // of an earlier read would survive.
    record.ImageState &= ~ImageState_AllBits;
    ImageStatusRow row;
    bool found = false;
    if (!readImageStatusRow(record.GalleryID, record.ImageID, row, found))
        return false;
    if (!found)
        return Error(0,
                     QStringLiteral(
                         "GetImageState. Image not found in local DB. Please contact Velmora techsupport."));
    MakeImageStatusRecord(row, record);
    return true;
}

bool CZELDB::GetImageStatusRow(int galleryId, int imageId, ImageStatusRow& row)
{
    // Emptied first, so that a failed read leaves no values of another image behind.
    row = ImageStatusRow();
    bool found = false;
    if (!readImageStatusRow(galleryId, imageId, row, found))
        return false;
    if (!found)
        return Error(0, QStringLiteral(
                            "GetImageState. Image not found in local DB. Please contact Velmora techsupport."));
    return true;
}

// Puts back the columns as GetImageStatusRow gave them, NULL included. None of the flag rules of
// UpdateImageState apply and the gallery's mark is not checked.
bool CZELDB::RestoreImageStatusRow(const ImageStatusRow& row)
{
    auto* upd = statement(kRestoreImageState);
    if (!upd)
        return false;
    bindOptional(*upd, 1, row.ServerImageID);
    upd->bind(2, row.FileOldName);
    bindOptional(*upd, 3, row.UpdateDate);
    bindOptional(*upd, 4, row.UpdateOperation);
    bindOptional(*upd, 5, row.SyncTime);
    bindOptional(*upd, 6, row.OrderState);
    bindOptional(*upd, 7, row.UploadTime);
    upd->bind(8, row.GalleryID);
    upd->bind(9, row.ImageID);
    if (!upd->execute())
        return reportFailure();
    return true;
}

// The record says what happened and the row what is stored; the code chooses which of the row's
// columns follow the record. The record itself is not changed. Codes outside 3 to 9 write nothing
// and return true, but the row is read first, so a missing image is still an error for them.
bool CZELDB::UpdateImageState(ImageStatusRecord& record, int code)
{
    auto* q = statement(kImageStateRow);
    if (!q)
        return false;
    q->bind(1, record.GalleryID);
    q->bind(2, record.ImageID);
    if (!q->next()) {
        if (q->failed())
            return reportFailure();
        return Error(
            0, QStringLiteral(
                   "UpdateImageState. Image not found in local DB. Please contact Velmora techsupport."));
    }
    ImageRowState row;
    row.serverImageId = optionalInt(*q, 0);
    row.fileName = q->toText(2);
    row.fileOldName = q->toText(3);
    row.updateDate = optionalInt(*q, 4);
    row.updateOperation = q->toInt(6);
    row.syncTime = optionalInt(*q, 7);
    row.orderState = optionalInt(*q, 8);
    row.uploadTime = optionalInt(*q, 9);
    q->reset();

    const uint32_t state = record.ImageState;
    const uint32_t sync = state & ImageState_SyncMask;
    const uint32_t fullSize = state & ImageState_FullSizeMask;
    const uint32_t operation = state & ImageState_OperationMask;
    int& uo = row.updateOperation;
    // New stands only while the record shows no sync, no full size and no operation part; the
    // ordered bit does not count.
    auto newBitRule = [&] {
        if (sync == 0 && fullSize == 0 && operation == 0)
            uo |= ImageOp::New;
        else
            uo &= ~ImageOp::New;
    };

    switch (code) {
    case 3:
        // A failure keeps the other flags, while a success wipes them all together with the old
        // name. A row flagged Renamed becomes Renamed plus SyncFailed after a failure, and 0 after
        // a success.
        if (sync != ImageState_Synced) {
            uo = (uo & ~ImageOp::New) | ImageOp::SyncFailed;
            row.syncTime = record.SyncTime;
        } else {
            row.serverImageId = record.ServerImageID;
            row.syncTime = record.SyncTime;
            uo = 0;
            row.fileOldName.clear();
        }
        row.updateDate = record.StatusTime;
        break;
    case 4:
        // Back to an unsent image, as with code 7, except that the old file name is kept.
        row.serverImageId = 0;
        row.syncTime = 0;
        uo = ImageOp::New;
        row.uploadTime = 0;
        break;
    case 5:
        row.serverImageId = record.ServerImageID;
        uo &= ~ImageOp::SyncFailed;
        // A pending row left without a date gets the check's.
        if (record.StatusTime != 0)
            row.updateDate = record.StatusTime;
        // With SyncFailed just cleared, a time left in the row would be read back as synced.
        if (sync == 0)
            row.syncTime = 0;
        if (sync == ImageState_Synced)
            row.fileOldName.clear();
        // New returns only when the record has no sync part and the row holds none of the flags in
        // this mask.
        if (sync != 0 || (uo & 0xEC))
            uo &= ~ImageOp::New;
        else
            uo |= ImageOp::New;
        break;
    case 6:
        row.serverImageId = record.ServerImageID;
        uo &= ~ImageOp::UploadFailed;
        // As with the sync time in code 5: once UploadFailed is gone, a time left here would be
        // read back as a finished upload.
        if (fullSize == 0)
            row.uploadTime = 0;
        newBitRule();
        break;
    case 7:
        // The row becomes an unsent image under the name its file has now;
        // going back to the old name would point it at a file that is gone
        // (or at nothing when no old name was kept).
        row.serverImageId = 0;
        row.fileOldName.clear();
        row.syncTime = 0;
        uo = ImageOp::New;
        row.uploadTime = 0;
        break;
    case 8:
    case 9:
        // Whatever is not a full size upload counts as a failed attempt. Its time is stored
        // together with the flag that keeps it from being read as an upload, and the row's server
        // number stays.
        if (fullSize != ImageState_FullSize) {
            row.uploadTime = record.UploadTime;
            uo |= ImageOp::UploadFailed;
        } else {
            uo &= ~ImageOp::UploadFailed;
            // FileChanged is settled only if the record shows Updated. A record showing Renamed
            // leaves its flags for the synchronisation.
            if (operation == ImageState_Updated)
                uo &= ~ImageOp::FileChanged;
            row.serverImageId = record.ServerImageID;
            row.uploadTime = record.UploadTime;
            if (state & ImageState_Ordered)
                row.orderState = 2;
        }
        row.updateDate = record.StatusTime;
        newBitRule();
        break;
    default:
        return true;
    }

    auto* upd = statement(kWriteImageState);
    if (!upd)
        return false;
    bindOptional(*upd, 1, row.serverImageId);
    upd->bind(2, row.fileName);
    upd->bind(3, row.fileOldName);
    bindOptional(*upd, 4, row.updateDate);
    upd->bind(5, uo);
    bindOptional(*upd, 6, row.syncTime);
    bindOptional(*upd, 7, row.orderState);
    bindOptional(*upd, 8, row.uploadTime);
    upd->bind(9, record.GalleryID);
    upd->bind(10, record.ImageID);
    if (!upd->execute())
        return reportFailure();
    // Runs after the row is written, since the check reads the rows again and must find this
    // image's new state.
    if (code == 3)
        return CheckGalleryDone(record.GalleryID);
    return true;
}

bool CZELDB::RecordFullSizeCheck(ImageStatusRecord& record)
{
    // Whether a reply came or was lost, one upload leaves one row.
    const bool stored = record.fullSizeState() == ImageState_FullSize;
    // Code 8 stores the server number and the upload time. Code 6 takes UploadFailed away, so a
    // check that finds no full size image leaves no failure mark.
    if (!UpdateImageState(record, stored ? 8 : 6))
        return false;
    // Code 8 has removed FileChanged from the row, so the record drops its operation too, and only
    // once the write has succeeded.
    if (stored && (record.ImageState & ImageState_OperationMask) == ImageState_Updated)
        record.ImageState &= ~ImageState_OperationMask;
    return true;
}

// Code 0 stores the server number and the current time and drops New and ProfileChanged, code 1
// drops ProfileChanged, and code 2 drops ImagesChanged. Other codes return true before anything is
// read. Only code 0 uses serverGalleryId.
bool CZELDB::UpdateGalleryState(const GalleryStateUpdate& gallery, int code)
{
    if (code < 0 || code > 2)
        return true;
    auto* q = statement(kGalleryStateRow);
    if (!q)
        return false;
    q->bind(1, gallery.galleryId);
    if (!q->next()) {
        if (q->failed())
            return reportFailure();
        return Error(
            0, QStringLiteral(
                   "UpdateGalleryState. Gallery not found in local DB. Please contact Velmora techsupport."));
    }
    std::optional<int> serverId = optionalInt(*q, 0);
    int uo = q->toInt(4);
    std::optional<int> syncTime = optionalInt(*q, 5);
    q->reset();
    switch (code) {
    case 0:
        serverId = gallery.serverGalleryId;
        uo &= ~(GalleryOp::New | GalleryOp::ProfileChanged);
        syncTime = now();
        break;
    case 1:
        uo &= ~GalleryOp::ProfileChanged;
        break;
    case 2:
        uo &= ~GalleryOp::ImagesChanged;
        break;
    }
    auto* upd = statement(kWriteGalleryState);
    if (!upd)
        return false;
    if (serverId)
        upd->bind(1, *serverId);
    else
        upd->bindNull(1);
    upd->bind(2, uo);
    if (syncTime)
        upd->bind(3, *syncTime);
    else
        upd->bindNull(3);
    upd->bind(4, gallery.galleryId);
    if (!upd->execute())
        return reportFailure();
    // The loaded gallery follows the row, not the other way round, so a failed write leaves it as
    // it was. A NULL server number becomes 0 in it.
    if (auto* g = GetGallery(gallery.galleryId)) {
        g->ServerGalleryID = serverId.value_or(0);
        g->UpdateOperation = uo;
    }
    return true;
}

// Takes back the gallery's ImagesChanged mark once each of its images is synced or uploaded. The
// first image still to be done ends the scan with the mark in place; a gallery without image rows
// counts as done.
bool CZELDB::CheckGalleryDone(int galleryId)
{
    // A gallery whose images were all done when last checked has no mark to
    // take back: a run's every upload would otherwise read all its rows.
    int op = 0;
    bool found = false;
    if (!readGalleryOp(galleryId, op, found))
        return false;
    if (found && !(op & GalleryOp::ImagesChanged))
        return true;
    // Newest first: the images still to be done are most often the latest
    // added, so a gallery not yet done is told after a row or two.
    auto* q = statement(kGalleryDoneRows);
    if (!q)
        return false;
    q->bind(1, galleryId);
    while (q->next()) {
        const int uo = q->toInt(3);
        const bool synced = !(uo & ImageOp::SyncFailed) && q->toInt(5) != 0;
        // Either result is enough for a row. The flags are compared as a whole number, so
        // UploadFailed or any higher flag rules the upload out, while lower ones do not: a row
        // with only lower flags, a server number and an upload time counts as uploaded.
        const bool uploaded = uo < ImageOp::UploadFailed && q->toInt(2) != 0 && q->toInt(6) != 0;
        if (!synced && !uploaded) {
            q->reset();
            return true;
        }
    }
    if (q->failed())
        return reportFailure();
    // The 0 is not stored as a server number, since code 2 does not read that field.
    return UpdateGalleryState({galleryId, 0}, 2);
}

// Runs on the main catalogue after the writer thread's batch. CheckGalleryDone may have cleared
// ImagesChanged there through the other connection, so the flags of the loaded galleries are read
// again from their rows. A gallery that is not loaded is skipped, and one whose row cannot be read
// keeps its flags.
void CZELDB::ImageStatesWrittenElsewhere(const std::vector<int>& galleryIds)
{
    // The writes were not this connection's: the next refresh reads again.
    m_orderCountChanges = -2;
    for (int galleryId : galleryIds) {
        GalleryRecord* gallery = GetGallery(galleryId);
        int op = 0;
        bool found = false;
        if (gallery && readGalleryOp(galleryId, op, found) && found)
            gallery->UpdateOperation = op;
    }
}

bool CZELDB::ReportGalleryStates(ITakeStatus& sink)
{
    struct GalleryRow
    {
        GalleryStatusRecord record;
        bool deleted;
        int op;
    };
    // The galleries are read to the end before the sink is called, so a failure in this query
    // reports nothing. A failure in a later image query comes when part of the report has already
    // been handed over.
    std::vector<GalleryRow> galleries;
    auto* q = statement(kReportGalleries);
    if (!q)
        return false;
    while (q->next()) {
        GalleryRow g;
        g.record.galleryId = q->toInt(0);
        g.record.serverGalleryId = q->toInt(1);
        g.deleted = q->toInt(2) != 0;
        g.record.name = q->toText(3);
        g.op = q->toInt(5);
        g.record.proof = q->toInt(7);
        galleries.push_back(std::move(g));
    }
    if (q->failed())
        return reportFailure();

    for (auto& g : galleries) {
        // A deleted gallery is reported without a folder, and its images are not reported.
        if (g.deleted) {
            g.record.state = GalleryState::DeletedLocally;
            sink.TakeGalleryStatus(g.record);
            continue;
        }
        const QString path = GetGalleryPath(g.record.galleryId);
        g.record.folder = path.isEmpty() ? QString() : joinPath(path, QString());
        // New is tested first, so a gallery that is both new and changed is reported as LocalOnly.
        if (g.op & GalleryOp::New)
            g.record.state = GalleryState::LocalOnly;
        else if (g.op & GalleryOp::AnyChange)
            g.record.state = GalleryState::Changed;
        else
            g.record.state = GalleryState::Unchanged;
        sink.TakeGalleryStatus(g.record);

        auto* images = statement(kReportImages);
        if (!images)
            return false;
        images->bind(1, g.record.galleryId);
        while (images->next()) {
            ImageStatusRow row;
            row.GalleryID = g.record.galleryId;
            row.ImageID = images->toInt(0);
            row.ServerImageID = optionalInt(*images, 1);
            row.FileOldName = images->toText(4);
            row.UpdateDate = optionalInt(*images, 5);
            row.UpdateOperation = optionalInt(*images, 7);
            row.SyncTime = optionalInt(*images, 8);
            row.OrderState = optionalInt(*images, 9);
            row.UploadTime = optionalInt(*images, 10);
            // A new record for each row: MakeImageStatusRecord leaves unset fields alone, so a
            // reused one would carry values over from the image before.
            auto record = std::make_unique<ImageStatusRecord>();
            MakeImageStatusRecord(row, *record);
            // The name is appended directly, so the folder has to bring its own separator. Without
            // a gallery path the result is the bare file name.
            record->FullPath = g.record.folder + images->toText(3);
            record->ServerGalleryID = g.record.serverGalleryId;
            sink.TakeImageStatus(*record);
        }
        if (images->failed())
            return reportFailure();
    }
    return true;
}
