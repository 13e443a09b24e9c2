#pragma once

// Qt
#include <QString>
#include <QStringList>

// System
#include <array>
#include <ctime>
#include <functional>
#include <vector>

class QMimeData;
struct stat;

// File and folder helpers. Paths use '/'. Names compare case-sensitively, as
// the Linux file systems do: "A.jpg" and "a.jpg" are two files.
//
// Windows attributes map to Linux this way: "hidden" is a leading dot in the
// name, and a name listed in its folder's ".hidden" file (which the desktop's
// file managers honour); "read-only" is a missing owner write permission.

// The image facts that lists and thumbnail records carry: seven words as the
// imaging layer reports them; words 3, 4 and 5 (indexes 2 to 4) are width,
// height and bits per pixel, the others are carried unchanged.
using ImageFileInfo = std::array<quint32, 7>;

// One JPEG file of a folder scan.
struct FolderImageItem
{
    QString name;        // file name without folder
    time_t fileTime = 0; // last write, seconds since 1970
    quint32 fileSize = 0;
    ImageFileInfo info{};
};

// True for an existing file that is not a folder (links are followed).
bool IsExistingFile(const QString& path);
// True for an existing folder; a trailing '/' is ignored.
bool IsExistingFolder(const QString& path);
// The path lies on a local fixed disk (not removable, network, RAM or optical)
// according to the mount table.
bool IsFixedDrive(const QString& path);
// The path's file system is NTFS (the kernel's ntfs or ntfs3 driver).
bool IsNTFSDrive(const QString& path);

// Hides or shows a file or folder in the file managers by adding its name to,
// or removing it from, the ".hidden" list of its folder. Nothing is written
// when the name already shows as wanted. A dot name is always hidden and
// cannot be shown without renaming it, which would break the callers' paths,
// so it is left alone. Returns whether the file now shows as wanted.
bool SetHiddenAttribute(const QString& path, bool hidden);
// Gives the owner write permission back before the program rewrites or
// deletes a file; nothing is written when the owner has it. The hidden mark
// does not stop a write on Linux, so it stays.
void ClearFileAttributes(const QString& path);

// Last-write time (seconds since 1970, UTC) and length of a file; the length
// is capped at 0xFFFFFFFF, since the records hold 32 bits. False when the
// path does not exist.
bool GetFileTimeAndSize(const QString& path, time_t& time, quint32& size);
// GetFileTimeAndSize for many files of one folder, each looked up by name
// against the folder opened once rather than by its full path.
class FolderFileTimes
{
public:
    explicit FolderFileTimes(const QString& folder);
    ~FolderFileTimes();
    FolderFileTimes(const FolderFileTimes&) = delete;
    FolderFileTimes& operator=(const FolderFileTimes&) = delete;
    bool get(const QString& name, time_t& time, quint32& size) const;
    // All the file's facts (links followed); false when it is not there.
    bool stat(const QString& name, struct stat& st) const;

private:
    QString m_folder;
    int m_fd = -1; // -1: each name is looked up by its full path
};
// A Windows file time (100 ns units since 1601-01-01 UTC) as seconds since
// 1970. NTFS keeps UTC; other file systems kept local time, which is read
// through the local calendar.
void FileTimeToTimeT(quint64 fileTime, time_t& time, bool ntfs);

// Total length of the files below a folder, recursively; symbolic links are
// not followed, so nothing outside the folder counts. 0 for a non-folder.
quint64 GetFolderSize(const QString& folder);

// Result codes of ListGalleryFolders.
enum GalleryFolderCode : int {
    GalleryFoldersOk = 0,
    GalleryRootNotFolder = 1,
    GalleryRootNotFixed = 2,
    GalleryFoldersNested = 4,
};
// Fills `folders` with the full paths of the root's sub-folders, except
// "$$$_TN_STORAGE_$$$" and hidden (dot) folders, sorted by name ignoring
// case. Galleries are flat: GalleryFoldersNested when a listed folder has a
// sub-folder of its own (the list is filled all the same).
int ListGalleryFolders(const QString& root, QStringList& folders);

// One item per JPEG file directly in the folder (dot files excluded), sorted
// by name ignoring case, with its time, length and image information. The
// list is emptied first; it stays empty when the path is not a folder.
void ScanFolderImages(const QString& folder, std::vector<FolderImageItem>& items);
// The names of the JPEG files directly in the folder, in the same order.
void ListFolderImageNames(const QString& folder, QStringList& names);

// The image information of a file, into a zeroed record; false when no reader
// is installed or the reader cannot read the file.
bool GetImageFileInfo(const QString& path, ImageFileInfo& info);

// The local file names of a drop, in drop order; the list is emptied first.
// Entries that are not local files are skipped.
void GetDroppedFiles(const QMimeData* drop, QStringList& files);

// Deletes a folder and everything in it, with folder monitoring suspended.
// A symbolic link inside (or the folder itself, when it is one) is removed as
// a link: nothing outside the folder is ever deleted. An empty path or a
// file-system root is refused with a message. Failures show the system's text.
void Delete_Directory(const QString& folder);

namespace zel::util {
// The imaging layer installs the function that reads a file's image
// information; core code cannot depend on it directly.
using ImageInfoReader = std::function<bool(const QString& path, ImageFileInfo& info)>;
void setImageInfoReader(ImageInfoReader reader);

// The root folder however written: "/", "//", "/tmp/..", a link to "/".
bool isFileSystemRoot(const QString& path);

// A leading dot, or the name listed in its folder's ".hidden" file.
bool isHidden(const QString& path);
} // namespace zel::util
