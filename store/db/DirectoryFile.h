#pragma once

// Qt
#include <QByteArray>
#include <QHash>
#include <QString>

// System
#include <map>

namespace zel::store {

// The columns of an image row that its directory-file line is made from
// (NULL reads as 0).
struct DirectoryFileRow
{
    int serverImageId = 0;
    QString fileName;
    int orderState = 0;
    int updateTime = 0;
    int syncTime = 0;
    int uploadTime = 0;
    bool operator==(const DirectoryFileRow&) const = default;
};

// One line of "$$$_ZEL_Directory.CSV", CR LF included.
QString DirectoryFileLine(const DirectoryFileRow& row, qint64 fileSize, int width, int height);
// The cause text shown when the file cannot be written, from errno.
QString DirectoryFileErrorText(int error);

// The facts the last rewrite of each gallery folder took from its files, so
// that a rewrite reads the header of a changed file only: a file is taken as
// unchanged while it is the same file (device, inode) with the same length,
// modification and status-change times.
class DirectoryFileCache
{
public:
    struct FileKey
    {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 modifiedNs = 0;
        qint64 changedNs = 0;
        bool operator==(const FileKey&) const = default;
    };
    struct Entry
    {
        FileKey key;
        int width = 0;
        int height = 0;
        DirectoryFileRow row;
        QByteArray line; // the row's line for these facts
    };
    // By folder, then by file name; each rewrite replaces its folder's map
    // with the files of the rows it wrote, so no name outlives its row.
    std::map<QString, QHash<QString, Entry>> folders;
};

} // namespace zel::store
