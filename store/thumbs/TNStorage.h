#pragma once

// Local
#include "core/util/Files.h"

// Qt
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

// System
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// The image facts a thumbnail record carries, in list order (as the folder
// scan gives them): format code, flags, width, height, bits per pixel and two
// values passed through (horizontal and vertical resolution).
using TNInfoWords = ImageFileInfo;

// One thumbnail of the store.
struct TN_Record
{
    QString name; // file name; folder + '/' + name in a memory-only store
    uint32_t fileTime = 0;
    uint32_t fileSize = 0;
    // info[0..6] are info 1 .. info 7: format, flags, width, height, the two
    // passed-through values, bits per pixel. Info 1 and 2 keep only their low
    // 16 bits in the store file.
    std::array<uint32_t, 7> info{};
    // Null for a record read from the store file until someone asks for it:
    // a folder of thousands keeps only the encoded bytes, and decodes the
    // ones shown.
    QImage thumbnail;
    // The thumbnail as the store file holds it; a save writes these bytes
    // again rather than encoding anew. Empty until the first save.
    QByteArray encoded;
    // The thumbnail's size from the header of `encoded`, for a record not
    // decoded.
    QSize encodedSize;
};

// The caller's view of a record (the head of a list item of the views).
struct TN_Header
{
    int state = 0; // 1 up to date, 2 no thumbnail, 3 file changed, 4 no file
    QString name;
    uint32_t fileTime = 0;
    uint32_t fileSize = 0;
    uint32_t id = 0; // the three words the store leaves as they are
    uint32_t galleryId = 0;
    uint32_t imageId = 0;
    TNInfoWords info{};
    int tnWidth = 0;
    int tnHeight = 0;
};

namespace zel::imaging {
struct FileInfo;
}
// The seven words of a record or list item from the imaging layer's facts.
TNInfoWords infoWords(const zel::imaging::FileInfo& info);

namespace zel::thumbs {
// Whether the encoded picture of a record can be a thumbnail made at
// `thumbnailSize`, judged from its bytes' count and its header alone:
// Success, the header's error, or imaging::ErrorTooLarge for a picture (or
// a byte count) far beyond what thumbnail creation makes. Such a record is
// damage; decoding it would take memory the folder's thumbnails never need.
// `info` receives the header's facts.
int checkStoredPicture(const QByteArray& encoded, QSize thumbnailSize, zel::imaging::FileInfo& info);
// The picture of a record, decoded only when checkStoredPicture passes it.
int decodeStoredPicture(const QByteArray& encoded, QSize thumbnailSize, QImage& picture);
} // namespace zel::thumbs

// The thumbnails of one folder's image files and the store file that keeps
// them. Shared by the user-interface thread and a worker: every public call
// takes the store's own re-entrant lock, and callers hold Lock()/Unlock()
// around a sequence that must not be interleaved. Thumbnails handed out are
// QImage copies and stay valid after the store changes.
//
// Names and folders compare byte for byte: this file system tells case apart.
class CZEL_TN_Storage
{
public:
    static constexpr uint32_t MagicNumber = 0x5A454C32;
    static constexpr const char* StoreFileName = "$$$_ZEL_TNS.$$$";

    explicit CZEL_TN_Storage(int userId);
    ~CZEL_TN_Storage();
    CZEL_TN_Storage(const CZEL_TN_Storage&) = delete;
    CZEL_TN_Storage& operator=(const CZEL_TN_Storage&) = delete;

    void Lock();
    // Does nothing for a thread that does not hold the lock.
    void Unlock();
    bool isLocked() const { return m_locked.load(); }

    void EnterFolder(const QString& folder);
    void Close();
    void Flush();
    void Clear();

    // Decodes a record read from the store file each time (it keeps no
    // decoded copy); false when there is no record or it can't be decoded.
    // A record whose bytes can't be decoded (a torn write, a bad sector) is
    // dropped, so that its thumbnail is made again from the file as for one
    // never stored.
    bool GetTN(QImage& thumbnail, const QString& name);
    // The thumbnail as the record holds it, without decoding: the image of
    // a record made here, else the encoded bytes and their image's size.
    bool GetStoredTN(const QString& name, QImage& thumbnail, QByteArray& encoded, QSize& size) const;
    // A record of the same key is replaced, never doubled.
    void AddTN(const QString& name, const QImage& thumbnail, const TN_Header& item);
    void DeleteTN(const QString& name);
    void RenameTN(const QString& oldName, const QString& newName);
    void MergeFrom(CZEL_TN_Storage& other);
    void CopyTNs(CZEL_TN_Storage& source, const QStringList& names);
    bool Refresh_TN(const QString& name, TN_Record& record);
    void Get_TN_Headers(std::vector<TN_Header>& items, bool doNotAppend);

    void setMemoryOnly(bool memoryOnly);
    bool isMemoryOnly() const;
    bool isDirty() const;
    QString folder() const;
    int count() const;
    // Copies with every thumbnail decoded.
    std::vector<TN_Record> records() const;
    // The size Refresh_TN makes thumbnails at.
    void setThumbnailSize(QSize size);

    // The store file of a folder: inside it on a fixed disk, else in the
    // central folder under the folder path flattened into one name (empty
    // while no central folder is set).
    static QString storeFilePath(const QString& folder);
    // Tests stand in for the mount table.
    static void setFixedDriveTest(std::function<bool(const QString&)> test);

private:
    using Records = std::vector<TN_Record>;
    Records::iterator lowerBound(const QString& name);
    Records::const_iterator lowerBound(const QString& name) const;
    QString key(const QString& name) const;
    const TN_Record* findRecord(const QString& name) const;
    void mergeRecord(const TN_Record& other);
    void DoRead();
    void DoSave();
    void clearRecords();

    // Guards every member below and the records.
    mutable std::recursive_mutex m_mutex;
    std::atomic<std::thread::id> m_owner{};
    int m_depth = 0;
    std::atomic<bool> m_locked{false};

    QString m_folder;
    bool m_memoryOnly = false;
    bool m_dirty = false;
    const int m_userId;
    QSize m_thumbnailSize;
    Records m_records;
};
