#pragma once

// Qt
#include <QDateTime>
#include <QString>

// System
#include <cstdint>
#include <ctime>

// Result codes of every service call.
enum ServiceResult : int { SUCCESS = 1, FAIL = 2, ABORT = 9 };

// The gallery as the catalogue loads it; the profile update sends it.
struct GalleryRecord
{
    std::int32_t GalleryID = 0;
    std::int32_t RootID = 0;
    std::int32_t ServerGalleryID = 0;
    std::int32_t SeqNumber = 0;
    QString Name;
    std::int32_t CreationType = 0;
    std::time_t CreationTime = 0;
    std::int32_t Published = 1;
    QString GalleryType;
    QDateTime EventDate;
    QString Category;
    QString Description;
    std::int32_t Security = 0;
    QString Pwd;
    std::uint8_t Searchable = 0;
    std::uint8_t ShowCaption = 0;
    std::int32_t ImagesPage = 1;
    std::int32_t Background = 0;
    std::int32_t Proof = 0;
    std::int32_t UpdateOperation = 0;
    std::int32_t ImageCount = 0;
};

// ImageState bits of an image record.
enum ImageStateBits : std::uint32_t {
    ImageState_Synced = 1,
    ImageState_SyncFailed = 2,
    ImageState_SyncMask = 3,
    ImageState_FullSize = 4,
    ImageState_FullSizeFailed = 8,
    ImageState_FullSizeMask = 12,
};

// One image of the database walk and of the upload dialogs.
struct ImageStatusRecord
{
    std::uint32_t ImageState = 0;
    std::uint32_t Mark = 0;
    std::int32_t GalleryID = 0;
    std::int32_t ImageID = 0;
    std::int32_t ServerGalleryID = 0;
    std::int32_t ServerImageID = 0; // the tag; 0 = none
    std::int32_t SyncTime = 0;
    std::int32_t UploadTime = 0;
    std::int32_t StatusTime = 0;
    std::int32_t CheckTime = 0;
    QString FullPath;
    QString OldFileName;
    std::int64_t FileSize = 0;
    void* UploadJob = nullptr;

    int syncState() const { return static_cast<int>(ImageState & ImageState_SyncMask); }
    int fullSizeState() const { return static_cast<int>(ImageState & ImageState_FullSizeMask); }
};

// One image as the service describes it.
struct ServerImageInfo
{
    QString name;
    int id = 0;
    bool flag = false;
    QDateTime time;
};

// What a form POST is doing, so that a failed attempt can ask the service
// whether it took effect anyway.
struct PostOperation
{
    enum Kind { CreateGallery = 1, DeleteGallery = 2, DeleteImage = 3, UpdateProfile = 4 };
    int kind = 0;
    QString galleryName;
    int galleryId = 0;
    int imageId = 0;
    GalleryRecord profile;
};
