#pragma once

// Qt
#include <QByteArray>
#include <QHash>
#include <QString>

// System
#include <functional>
#include <map>
#include <set>
#include <thread>
#include <vector>

struct stat;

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
// modification and status-change times, and those times were settled when
// they were taken. A file system's clock may tick in whole seconds (two for
// FAT; a server's clock may lag ours), so a file rewritten in place within
// its last tick keeps its times: times not clearly older than the moment
// they were read prove nothing, and the header is read again next time.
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
        bool settled = false; // the key's times were past the clock's tick
    };
    // Whether a file's times, read no earlier than `readNs` (the file
    // system's clock), can no longer be those of a later change.
    static bool Settled(const FileKey& key, qint64 readNs);
    // Where the rewrite reads the times from: the file system's times of a
    // file, as they come, and this machine's clock. A test stands coarser
    // clocks in.
    std::function<void(struct stat&)> fileTimes;
    std::function<qint64(qint64)> now;
    // Told of every image header a rewrite reads, on the thread reading it
    // (a test counts them).
    std::function<void(const QString& path)> headerRead;
    // Told of every reading of all the rows of a gallery, with their count,
    // on the thread reading them (a test counts them).
    std::function<void(int rows)> rowsRead;
    // By folder, then by file name; each rewrite replaces its folder's map
    // with the files of the rows it wrote, so no name outlives its row.
    std::map<QString, QHash<QString, Entry>> folders;
    // The lines the last rewrite of each folder wrote, in the file's order.
    struct Line
    {
        int imageId = 0;
        QString fileName;
        QByteArray line;
    };
    std::map<QString, std::vector<Line>> written;
};

// One rewrite of a gallery folder's directory file, made on the thread that
// calls it: the UI thread for a few files, a worker of its own when it would
// look at many (a large gallery's files, seconds when they are not in the
// page cache, would freeze the window).
struct DirectoryFileRewrite
{
    QString folder;
    // Looks at every row's file; else trusts what `known` holds of the files
    // of rows unchanged since it was learnt.
    bool lookAtAll = false;
    // Every row in the file's order, with its image id; or, when `patching`,
    // only the changed rows, with their places among the `written` lines.
    std::vector<std::pair<int, DirectoryFileRow>> rows;
    std::vector<std::pair<size_t, DirectoryFileRow>> patch;
    bool patching = false;
    // The rows the caller named as changed: their files are looked at even
    // when their columns read the same.
    std::set<int> named;
    // The cache's hooks as they stood when it was asked for.
    std::function<void(struct stat&)> fileTimes;
    std::function<qint64(qint64)> now;
    std::function<void(const QString& path)> headerRead;
    std::function<void(int rows)> rowsRead;
    // What was known of the folder's files and the lines last written; the
    // rewrite leaves what it learnt and wrote (a full look only the names of
    // the rows it wrote). A file that could not be opened leaves them as
    // they were.
    QHash<QString, DirectoryFileCache::Entry> known;
    std::vector<DirectoryFileCache::Line> written;
    int error = 0; // errno of a failure; 0 once the file is written
    // The rows are read by the worker, over a connection of its own to
    // this catalogue file (a large gallery's rows would hold the window);
    // `rowsFailed` when they could not be, and the file was not touched.
    QString catalogue;
    int galleryId = 0;
    bool rowsFailed = false;
};
// Reads every row of the rewrite's gallery, in the file's order, over a
// connection of its own to `rewrite.catalogue`; false when it can't.
bool ReadDirectoryFileRows(DirectoryFileRewrite& rewrite);
// The rewrite: written whole over the old file under its lock, as it was
// before a worker made some. False with `error` set on a failure.
bool RewriteDirectoryFile(DirectoryFileRewrite& rewrite);

// A rewrite handed to a worker; the folder's other rewrites wait for it.
struct DirectoryFileJob
{
    int galleryId = 0;
    quint64 serial = 0; // tells this job from a later one of the folder
    DirectoryFileRewrite rewrite; // the worker's until it is joined
    std::thread thread;
};

} // namespace zel::store
