#pragma once

// Qt
#include <QString>

// System
#include <cstdint>
#include <optional>

// ImageState bits: the image's state towards the service, condensed from its
// row. No bit set: fresh.
enum ImageStateBits : std::uint32_t {
    ImageState_Synced = 1,
    ImageState_SyncFailed = 2,
    ImageState_SyncMask = 3,
    ImageState_FullSize = 4,
    ImageState_FullSizeFailed = 8,
    ImageState_FullSizeMask = 12,
    ImageState_Ordered = 0x10,
    ImageState_Updated = 0x20,
    ImageState_Renamed = 0x40,
    ImageState_DeletedLocally = 0x60,
    ImageState_Done = 0xA0, // set by the synchronisation for an image it has finished with
    ImageState_OperationMask = 0xE0,
    ImageState_Queued = 0x100,
    ImageState_AllBits = 0x1FF,
};

// GalleryState of the catalogue walk.
namespace GalleryState {
inline constexpr int Unchanged = 0;
inline constexpr int Changed = 1;
inline constexpr int DeletedLocally = 3;
inline constexpr int LocalOnly = 4;
} // namespace GalleryState

// One image of the catalogue walk and of the upload dialogs.
struct ImageStatusRecord
{
    std::uint32_t ImageState = 0;
    std::uint32_t Mark = 0; // the full-size upload dialog's no-room mark
    std::int32_t GalleryID = 0;
    std::int32_t ImageID = 0;
    std::int32_t ServerGalleryID = 0;
    std::int32_t ServerImageID = 0; // the tag; 0 = none
    std::int32_t SyncTime = 0;
    std::int32_t UploadTime = 0;
    std::int32_t StatusTime = 0; // time of the last result, shown in the status texts
    std::int32_t CheckTime = 0;  // set by the upload dialogs when they queue the image
    QString FullPath;            // gallery folder + file name
    QString OldFileName;         // set for a renamed image
    std::int64_t FileSize = 0;
    void* UploadJob = nullptr; // the HTTP upload's job, not owned

    int syncState() const { return static_cast<int>(ImageState & ImageState_SyncMask); }
    int fullSizeState() const { return static_cast<int>(ImageState & ImageState_FullSizeMask); }

    // A customer's order waits on the image the service holds under this
    // tag. A rename is carried out on the service by deleting that image
    // and sending the file again under a new tag, which would take the
    // ordered image from under its order: a renamed image keeps its tag
    // until its full size is delivered, and its rename follows later.
    bool keepsItsTagForItsOrder() const
    {
        return (ImageState & ImageState_Ordered) && ServerImageID != 0 &&
               (ImageState & ImageState_OperationMask) == ImageState_Renamed;
    }
};

// Whether the image's file was written after its full size went up: another
// program saved over the photo, and the service holds the earlier version.
// `clockOffset` brings the upload time to the local clock (the local clock
// minus the clock the upload time was taken from). False when the file is
// gone.
bool FileChangedSinceUpload(const ImageStatusRecord& record, std::int64_t clockOffset);
// Marks an uploaded image whose file changed since (FileChangedSinceUpload)
// as updated, as the program's own edits mark it, so that both uploads send
// it and its row says so. True when the mark was set.
bool NoteFileChangedSinceUpload(ImageStatusRecord& record, std::int64_t clockOffset);

// The gallery record of the catalogue walk.
struct GalleryStatusRecord
{
    int galleryId = 0;
    int serverGalleryId = 0;
    int state = GalleryState::Unchanged;
    QString name;
    QString folder; // with a trailing separator; empty for a deleted gallery
    int proof = 0;
};

// What CZELDB::UpdateGalleryState reads of a gallery.
struct GalleryStateUpdate
{
    int galleryId = 0;
    int serverGalleryId = 0;
};

// The columns of an image row that its state is made from; NULL columns are
// empty optionals.
struct ImageStatusRow
{
    int GalleryID = 0;
    int ImageID = 0;
    std::optional<int> ServerImageID;
    std::optional<int> UpdateOperation;
    QString FileOldName;
    std::optional<int> OrderState;
    std::optional<int> SyncTime;
    std::optional<int> UploadTime;
    std::optional<int> UpdateDate;
};

// The sink of the catalogue walk. The walk owns each record and destroys it
// after the call: keep a copy, never the reference.
class ITakeStatus
{
public:
    virtual ~ITakeStatus() = default;
    virtual void TakeGalleryStatus(const GalleryStatusRecord& gallery) = 0;
    virtual void TakeImageStatus(const ImageStatusRecord& image) = 0;
};

// Derives the record's state, ids, times and old name from its row; the
// record's ImageState bits must be clear on entry.
void MakeImageStatusRecord(const ImageStatusRow& row, ImageStatusRecord& record);

// Styles of GetImageStateText: 0 grids, 1 the FTP upload dialog, 2 the upload
// report, 3 the image properties.
void GetImageStateText(QString& text, const ImageStatusRecord& record, int style);
// What the short (style 2) text says of the image, told from its bits
// alone: exactly "Synced", exactly "Fresh", a text naming a failure, or
// another. For counts over every image of a gallery.
enum class ImageStateWord { Synced, Fresh, Failed, Other };
ImageStateWord GetImageStateWord(const ImageStatusRecord& record);
