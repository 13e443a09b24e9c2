#pragma once

// Qt
#include <QString>

// System
#include <cstdint>
#include <optional>

// ImageState bits: the image's state towards the service, condensed from its row.
namespace ImageState {
inline constexpr uint32_t SyncMask = 0x3;
inline constexpr uint32_t Synced = 0x1;
inline constexpr uint32_t SyncFailed = 0x2;
inline constexpr uint32_t FullSizeMask = 0xC;
inline constexpr uint32_t FullSizeUploaded = 0x4;
inline constexpr uint32_t FullSizeFailed = 0x8;
inline constexpr uint32_t Ordered = 0x10;
inline constexpr uint32_t OperationMask = 0xE0;
inline constexpr uint32_t Updated = 0x20;
inline constexpr uint32_t Renamed = 0x40;
inline constexpr uint32_t DeletedLocally = 0x60;
inline constexpr uint32_t Queued = 0x100;
inline constexpr uint32_t AllBits = 0x1FF;
} // namespace ImageState

// GalleryState of the catalogue walk.
namespace GalleryState {
inline constexpr int Unchanged = 0;
inline constexpr int Changed = 1;
inline constexpr int DeletedLocally = 3;
inline constexpr int LocalOnly = 4;
} // namespace GalleryState

class CUploadJob;

// The image record that the catalogue walk hands to the transfers.
struct ImageStatusRecord
{
    uint32_t state = 0; // ImageState bits
    int32_t transferWord1 = 0;
    int32_t galleryId = 0;
    int32_t imageId = 0;
    int32_t serverGalleryId = 0;
    int32_t serverImageId = 0;
    int32_t syncTime = 0;
    int32_t uploadTime = 0;
    int32_t date = 0; // time of the last result, shown in the status texts
    int32_t transferWord2 = 0;
    QString filePath;    // gallery folder + file name
    QString oldFileName; // set for a renamed image
    int32_t transferWord3 = 0;
    CUploadJob* uploadJob = nullptr; // not owned
};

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
// record's state bits must be clear on entry.
void MakeImageStatusRecord(const ImageStatusRow& row, ImageStatusRecord& record);

// Styles of GetImageStateText: 0 grids, 1 the FTP upload dialog, 2 the upload
// report, 3 the image properties.
void GetImageStateText(QString& text, const ImageStatusRecord& record, int style);
