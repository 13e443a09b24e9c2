#pragma once

// Qt
#include <QDateTime>
#include <QString>

// System
#include <cstdint>
#include <ctime>

// The catalogue's in-memory records.

struct GalleryRootRecord
{
    int RootID = 0;
    QString RootPath;
    bool operator==(const GalleryRootRecord&) const = default;
};

// The gallery as the catalogue loads it (the flags as the old record kept
// them: non-zero is true).
struct GalleryRecord
{
    std::int32_t GalleryID = 0;
    std::int32_t RootID = 0;
    std::int32_t ServerGalleryID = 0; // 0 = not on the service yet
    std::int32_t SeqNumber = 0;
    QString Name;                  // also the gallery's folder name
    std::int32_t CreationType = 0; // 0 created by the program, 1 made from an existing folder
    std::time_t CreationTime = 0;
    std::int32_t Published = 1;
    QString GalleryType;
    QDateTime EventDate; // invalid = no date
    QString Category;
    QString Description;
    std::int32_t Security = 0;
    QString Pwd;
    std::uint8_t Searchable = 0;
    std::uint8_t ShowCaption = 0;
    std::int32_t ImagesPage = 1;
    std::int32_t Background = 0;
    std::int32_t Proof = 0;
    std::int32_t UpdateOperation = 0; // GalleryOp bits
    std::int32_t ImageCount = 0;      // non-deleted image rows, counted on load
};

// The profile a new gallery starts with (the GalleryDefaultSettings row).
struct GalleryDefaults
{
    bool Published = true;
    QString GalType;
    QString Category;
    bool Security = false;
    QString Pwd;
    bool Searchable = false;
    bool ShowCaption = false;
    int ImagesPage = 1;
    int Background = 0;
    int Proof = -1;
    bool operator==(const GalleryDefaults&) const = default;
};

// One non-deleted image row, as the gallery view loads them.
struct GalleryImageEntry
{
    int GalleryID = 0;
    int ImageID = 0;
    int ServerImageID = 0;
    int SeqNumber = 0;
    QString FileName;
    int FileTime = 0;
    int FileSize = 0;
    QString Description;
    bool operator==(const GalleryImageEntry&) const = default;
};

// One entry of the renumbering list: the file and its new position.
struct RenumberEntry
{
    QString FileName;
    int SeqNumber = 0;
};

// UpdateOperation bits of a Galleries row.
namespace GalleryOp {
inline constexpr int New = 1;
inline constexpr int OrderChanged = 2;
inline constexpr int ProfileChanged = 4;
inline constexpr int Deleted = 16;
inline constexpr int ImagesChanged = 32;
inline constexpr int AnyChange = 31;
} // namespace GalleryOp

// UpdateOperation bits of a GalleryImages row.
namespace ImageOp {
inline constexpr int New = 1;
inline constexpr int SeqChanged = 2;
inline constexpr int FileChanged = 4;
inline constexpr int Renamed = 8;
inline constexpr int Deleted = 16;
inline constexpr int SyncFailed = 64;
inline constexpr int UploadFailed = 128;
} // namespace ImageOp

// The thumbnail provider's request item; the catalogue fills it for the
// gallery's file list.
struct TNRequestItem
{
    int kind = 0;
    QString name;
    int fileTime = 0;
    int fileSize = 0;
    int id = 0;
    int galleryId = 0;
    int imageId = 0;
};

// Kinds of the file items of CZELDB::ListGalleryFiles.
namespace TNFileKind {
inline constexpr int Deleted = 6;
inline constexpr int Unchanged = 7;
inline constexpr int Changed = 8;
} // namespace TNFileKind
