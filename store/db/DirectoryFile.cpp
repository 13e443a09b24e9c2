#include "store/db/CZELDB.h"

#include "core/thread/Thread.h"
#include "core/trace/Trace.h"
#include "core/util/Files.h"
#include "platform/db/Database.h"
#include "platform/ui/HandOver.h"
#include "platform/ui/MessageBox.h"
#include "store/db/DirectoryFile.h"
#include "store/db/Internal.h"

// Qt
#include <QCoreApplication>
#include <QFile>
#include <QImageReader>
#include <QTimer>

// System
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <system_error>
#include <unordered_map>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zel::store::detail;

namespace {
const char* const kDirectoryRows =
    "  SELECT ServerImageID, FileName, OrderState, UpdateTime, SyncTime, UploadTime, ImageID "
    "\tFROM GalleryImages \tWHERE GalleryID=? AND Deleted=0 \tORDER BY SeqNumber";
const char* const kDirectoryRowCount =
    "SELECT count(*) FROM (SELECT 1 FROM GalleryImages WHERE GalleryID=? AND Deleted=0 LIMIT ?)";
const char* const kDirectoryRow =
    "SELECT ServerImageID, FileName, OrderState, UpdateTime, SyncTime, UploadTime, ImageID "
    "FROM GalleryImages WHERE GalleryID=? AND ImageID=? AND Deleted=0";

zel::store::DirectoryFileRow readRow(zel::db::Command& q)
{
    return zel::store::DirectoryFileRow{q.toInt(0), q.toText(1), q.toInt(2), q.toInt(3), q.toInt(4), q.toInt(5)};
}

QString fileDate(int time)
{
    if (time == 0)
        return {};
    const std::time_t t = time;
    std::tm tm{};
    localtime_r(&t, &tm);
    return QString::asprintf("%02d/%02d/%d %02d:%02d:%02d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900,
                             tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// A field is quoted; a quote inside it is doubled, or the line would split
// into other fields.
QString quoted(const QString& field)
{
    QString out = field;
    out.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

constexpr qint64 kSecondNs = 1000000000;
// A rewrite that may wait reads at most this many headers on the UI thread;
// with more, a worker makes it.
constexpr size_t kHeadersOnTheSpot = 64;
// Nor does it write a file of more lines than this (a look at each file, a
// line to format, or the whole file written again however few changed).
constexpr size_t kLinesOnTheSpot = 512;

QString directoryFileName()
{
    return QStringLiteral("$$$_ZEL_Directory.CSV");
}

qint64 nanoseconds(const timespec& t)
{
    return static_cast<qint64>(t.tv_sec) * kSecondNs + t.tv_nsec;
}

zel::store::DirectoryFileCache::FileKey fileKey(const struct stat& st)
{
    return {static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino), static_cast<qint64>(st.st_size),
            nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

// Width and height from the image file information (a JPEG's header walked
// without a decoder); Qt's reader where no reader of it is installed.
QSize imageSize(const QString& path, const std::function<void(const QString&)>& told)
{
    if (told)
        told(path);
    ImageFileInfo info{};
    if (GetImageFileInfo(path, info))
        return QSize(static_cast<int>(info[2]), static_cast<int>(info[3]));
    return QImageReader(path).size();
}

// Writes the data from the file's start over what is there, then cuts the
// file to it. Writing over the old blocks rather than truncating first spares
// the file system freeing and allocating them again on every rewrite. After a
// failure (a full disk) the file holds only what was written: never the old
// tail behind new lines.
bool writeWhole(int fd, const QByteArray& data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::pwrite(fd, data.constData() + done, static_cast<size_t>(data.size() - done), done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            (void)::ftruncate(fd, done);
            errno = error;
            return false;
        }
        done += n;
    }
    return ::ftruncate(fd, done) == 0;
}
} // namespace

namespace zel::store {

QString DirectoryFileLine(const DirectoryFileRow& row, qint64 fileSize, int width, int height)
{
    QString state;
    int date = 0;
    const bool uploaded = row.uploadTime != 0;
    if (row.serverImageId != 0) {
        state = uploaded ? QStringLiteral("Upl") : QStringLiteral("Sync");
        date = uploaded ? row.uploadTime : row.syncTime;
    } else if (row.orderState == 1 || uploaded) {
        state = row.orderState == 2 ? QStringLiteral("Fulf") : QStringLiteral("Upl");
        date = row.uploadTime;
    } else {
        state = QStringLiteral("Fresh");
        date = row.updateTime;
    }
    const QString server = row.serverImageId != 0 ? QString::number(row.serverImageId) : QString();
    return QStringList{quoted(server),
                       quoted(row.fileName),
                       quoted(state),
                       quoted(fileDate(date)),
                       quoted(QStringLiteral("%1 bytes").arg(fileSize)),
                       quoted(QStringLiteral("%1x%2").arg(width).arg(height))}
               .join(QLatin1Char(',')) +
           QStringLiteral("\r\n");
}

bool DirectoryFileCache::Settled(const FileKey& key, qint64 readNs)
{
    // Times in whole seconds tell of a coarse clock; FAT's ticks in two.
    const bool wholeSeconds = key.modifiedNs % kSecondNs == 0 && key.changedNs % kSecondNs == 0;
    const qint64 tick = wholeSeconds ? 2 * kSecondNs : kSecondNs;
    return readNs > std::numeric_limits<qint64>::min() + tick && std::max(key.modifiedNs, key.changedNs) < readNs - tick;
}

QString DirectoryFileErrorText(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
        return QStringLiteral("Access Denied");
    case EIO:
        return QStringLiteral("Hardware Error");
    case EBUSY:
    case ETXTBSY:
    case EWOULDBLOCK:
        return QStringLiteral("Sharing Violation");
    case ENOLCK:
    case EDEADLK:
        return QStringLiteral("Lock Violation");
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("Disk Full");
    default:
        return QStringLiteral("Unknown Error");
    }
}

bool ReadDirectoryFileRows(DirectoryFileRewrite& r)
{
    r.rows.clear();
    auto conn = zel::db::Connection::open(r.catalogue, nullptr);
    if (!conn)
        return false;
    zel::db::Command q = conn->prepare(QString::fromUtf8(kDirectoryRows));
    if (!q.isValid())
        return false;
    q.bind(1, r.galleryId);
    while (q.next())
        r.rows.emplace_back(q.toInt(6), readRow(q));
    if (q.failed())
        return false;
    if (r.rowsRead)
        r.rowsRead(static_cast<int>(r.rows.size()));
    return true;
}

bool RewriteDirectoryFile(DirectoryFileRewrite& r)
{
    const QString path = joinPath(r.folder, directoryFileName());
    // Written only once the lock is held: another writer's file is never
    // overwritten or cut under it. Opened before the files are looked at, so
    // that its times tell the file system's clock then.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        r.error = errno;
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        r.error = errno;
        ::close(fd);
        return false;
    }

    // Each row's file is looked at by a stat against the folder opened once
    // (a file may have changed behind the program's back), unless the
    // rewrite trusts what it knew of an unchanged row's file; the header of
    // a file is read again only when the file changed, and a line is
    // formatted again only when its row or its file did.
    QHash<QString, DirectoryFileCache::Entry> seen;
    if (r.lookAtAll)
        seen.reserve(static_cast<qsizetype>(r.rows.size()));
    const FolderFileTimes files(r.folder);
    const auto look = [&](const QString& name, struct stat& st) {
        if (!files.stat(name, st))
            return false;
        if (r.fileTimes)
            r.fileTimes(st);
        return true;
    };
    // When the files are looked at, no later than now on either clock: ours,
    // and the file system's as this file's own times show it (those of the
    // last rewrite, or of its creation just now; a server's clock may lag
    // ours).
    timespec clockNow{};
    clock_gettime(CLOCK_REALTIME, &clockNow);
    qint64 readNs = std::numeric_limits<qint64>::min();
    struct stat own
    {
    };
    if (::fstat(fd, &own) == 0) {
        if (r.fileTimes)
            r.fileTimes(own);
        readNs = std::min(r.now ? r.now(nanoseconds(clockNow)) : nanoseconds(clockNow), nanoseconds(own.st_mtim));
    }
    auto& known = r.known;
    // A row the caller named is looked at even when its columns read the
    // same: its file may have changed with it.
    const auto lineOf = [&](const DirectoryFileRow& row, bool named) -> QByteArray {
        const auto it = known.find(row.fileName);
        if (!r.lookAtAll && !named && it != known.end() && it->row == row)
            return it->line;
        struct stat st
        {
        };
        if (!look(row.fileName, st)) {
            // Not there: nothing to read, and nothing to remember.
            if (!r.lookAtAll && it != known.end())
                known.erase(it);
            return DirectoryFileLine(row, 0, 0, 0).toUtf8();
        }
        const DirectoryFileCache::FileKey key = fileKey(st);
        DirectoryFileCache::Entry entry;
        if (it != known.end() && it->key == key && it->settled) {
            entry = *it;
        } else {
            const QSize size = imageSize(joinPath(r.folder, row.fileName), r.headerRead);
            entry.key = key;
            entry.width = std::max(size.width(), 0);
            entry.height = std::max(size.height(), 0);
        }
        if (entry.line.isEmpty() || !(entry.row == row)) {
            entry.row = row;
            entry.line = DirectoryFileLine(row, key.size, entry.width, entry.height).toUtf8();
        }
        entry.settled = DirectoryFileCache::Settled(key, readNs);
        if (r.lookAtAll)
            seen.insert(row.fileName, entry);
        else
            known.insert(row.fileName, entry);
        return entry.line;
    };
    if (r.patching) {
        for (const auto& [index, row] : r.patch)
            r.written[index].line = lineOf(row, true);
    } else {
        std::vector<DirectoryFileCache::Line> lines;
        lines.reserve(r.rows.size());
        for (const auto& [imageId, row] : r.rows)
            lines.push_back({imageId, row.fileName, lineOf(row, r.named.count(imageId) > 0)});
        r.written = std::move(lines);
    }
    QByteArray content;
    content.reserve(static_cast<qsizetype>(r.written.size()) * 96);
    for (const auto& line : r.written)
        content += line.line;
    // A full look leaves only the names of the rows it wrote.
    if (r.lookAtAll)
        known = std::move(seen);

    // A short write (a full disk) is a failure, not a shorter file.
    const bool ok = writeWhole(fd, content);
    const int error = errno;
    ::close(fd);
    r.error = ok ? 0 : error;
    return ok;
}

} // namespace zel::store

QTimer* CZELDB::directoryFileTimer()
{
    if (!m_directoryFileTimer) {
        m_directoryFileTimer = std::make_unique<QTimer>();
        m_directoryFileTimer->setSingleShot(true);
        m_directoryFileTimer->setInterval(1000);
        QObject::connect(m_directoryFileTimer.get(), &QTimer::timeout, [this] {
            if (m_directoryFilesOwed.empty())
                return;
            // Each is tried once; a rewrite waiting for its folder's worker
            // stays owed.
            auto owed = std::move(m_directoryFilesOwed);
            m_directoryFilesOwed.clear();
            for (const auto& [galleryId, changed] : owed)
                writeDirectoryFile(galleryId, false, changed, true);
            // What changes within a second of this rewrite waits again.
            m_directoryFileTimer->start();
        });
    }
    return m_directoryFileTimer.get();
}

bool CZELDB::handDirectoryFileOver(int galleryId, zel::store::DirectoryFileRewrite& rewrite)
{
    if (!QCoreApplication::instance())
        return false;
    QTimer* context = directoryFileTimer();
    const QString folder = rewrite.folder;
    auto job = std::make_unique<zel::store::DirectoryFileJob>();
    zel::store::DirectoryFileJob* j = job.get();
    static std::atomic<quint64> serials{0};
    j->galleryId = galleryId;
    j->serial = ++serials;
    j->rewrite = std::move(rewrite);
    try {
        j->thread = zel::thread::makeThread([this, j, context, folder, serial = j->serial] {
            // A failed reading leaves the file as it was; the rewrite is
            // then made on the UI thread, which says why it fails.
            if (!j->rewrite.catalogue.isEmpty() && !zel::store::ReadDirectoryFileRows(j->rewrite))
                j->rewrite.rowsFailed = true;
            else
                zel::store::RewriteDirectoryFile(j->rewrite);
            // Dropped when the catalogue is gone meanwhile (with its timer);
            // a job taken in by a rewrite that waited for it is not this one.
            zel::ui::queueCall(context, [this, folder, serial] {
                const auto it = m_directoryFileJobs.find(folder);
                if (it != m_directoryFileJobs.end() && it->second->serial == serial)
                    finishDirectoryFileJob(folder, true);
            });
        });
    } catch (const std::system_error&) {
        rewrite = std::move(j->rewrite);
        return false; // no thread to spare: written here
    }
    m_directoryFileJobs.emplace(folder, std::move(job));
    return true;
}

void CZELDB::installDirectoryFileRewrite(zel::store::DirectoryFileRewrite& rewrite)
{
    zel::store::DirectoryFileCache& cache = DirectoryFiles();
    if (rewrite.known.isEmpty())
        cache.folders.erase(rewrite.folder);
    else
        cache.folders[rewrite.folder] = std::move(rewrite.known);
    if (rewrite.written.empty())
        cache.written.erase(rewrite.folder);
    else
        cache.written[rewrite.folder] = std::move(rewrite.written);
}

bool CZELDB::directoryFileFailed(int galleryId, int error)
{
    const GalleryRecord* gallery = GetGallery(galleryId);
    const QString text = QStringLiteral("ZEL Directory file for gallery %1 could not be open for following "
                                        "reason:\n%2.\nPlease, contact Velmora techsupport")
                             .arg(gallery ? gallery->Name : QString(), zel::store::DirectoryFileErrorText(error));
    WriteTraceText('E', zel::trace::level(), "ZEL_DB", text);
    zel::ui::messageBox(text, QStringLiteral("Error"), zel::ui::MB_ICONSTOP);
    return false;
}

void CZELDB::finishDirectoryFileJob(QString folder, bool writeOwed)
{
    const auto found = m_directoryFileJobs.find(folder);
    if (found == m_directoryFileJobs.end())
        return;
    std::unique_ptr<zel::store::DirectoryFileJob> job = std::move(found->second);
    m_directoryFileJobs.erase(found);
    job->thread.join();
    installDirectoryFileRewrite(job->rewrite);
    if (job->rewrite.error != 0)
        directoryFileFailed(job->galleryId, job->rewrite.error);
    // A flush that came while the worker wrote owes each of its galleries a
    // full look: a file may have changed after the worker looked at it.
    std::vector<int> flushed;
    for (auto it = m_directoryFilesAfterJob.begin(); it != m_directoryFilesAfterJob.end();) {
        if (GetGalleryPath(*it) == folder) {
            flushed.push_back(*it);
            m_directoryFilesUnchecked.insert(*it);
            it = m_directoryFilesAfterJob.erase(it);
        } else {
            ++it;
        }
    }
    if (job->rewrite.rowsFailed) {
        WriteTraceText('W', zel::trace::level(), "ZEL_DB",
                       QStringLiteral("The rows of gallery %1 could not be read for its directory file on a worker")
                           .arg(job->galleryId));
        writeDirectoryFile(job->galleryId, job->rewrite.lookAtAll, job->rewrite.named, false);
    }
    if (!writeOwed)
        return;
    for (int galleryId : flushed)
        writeDirectoryFile(galleryId, true, {0}, true);
    std::vector<std::pair<int, std::set<int>>> owed;
    for (auto it = m_directoryFilesOwed.begin(); it != m_directoryFilesOwed.end();) {
        if (GetGalleryPath(it->first) == folder) {
            owed.emplace_back(it->first, std::move(it->second));
            it = m_directoryFilesOwed.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& [galleryId, changed] : owed)
        writeDirectoryFile(galleryId, false, changed, true);
}

void CZELDB::endDirectoryFileJobs()
{
    // A worker's rewrite is let end: the file is never left half made by us.
    while (!m_directoryFileJobs.empty())
        finishDirectoryFileJob(m_directoryFileJobs.begin()->first, false);
}

zel::store::DirectoryFileCache& CZELDB::DirectoryFiles()
{
    if (!m_directoryFiles)
        m_directoryFiles = std::make_unique<zel::store::DirectoryFileCache>();
    return *m_directoryFiles;
}

bool CZELDB::DirectoryFilePending(int galleryId) const
{
    return m_directoryFilesOwed.count(galleryId) || m_directoryFilesAfterJob.count(galleryId) ||
           m_directoryFileJobs.count(GetGalleryPath(galleryId));
}

void CZELDB::DirectoryFileChanged(int galleryId, int imageId)
{
    if (!QCoreApplication::instance()) {
        WriteDirectoryFile(galleryId);
        return;
    }
    QTimer* timer = directoryFileTimer();
    // 0 stands for a change the caller did not name: every row is read.
    if (timer->isActive()) {
        m_directoryFilesOwed[galleryId].insert(std::max(imageId, 0));
        return;
    }
    // After a quiet second the file is written at once; what changes within
    // the next second waits for its end.
    writeDirectoryFile(galleryId, false, {std::max(imageId, 0)}, true);
    timer->start();
}

void CZELDB::FlushDirectoryFiles(const std::vector<int>& check) { flushDirectoryFiles(check, false); }

void CZELDB::flushDirectoryFiles(const std::vector<int>& check, bool wait)
{
    if (m_directoryFileTimer)
        m_directoryFileTimer->stop();
    if (wait)
        endDirectoryFileJobs();
    // A gallery whose folder's file a worker still writes is looked at once
    // it is done: waiting for it here would freeze the window.
    const auto later = [&](int galleryId) {
        if (m_directoryFileJobs.empty() || !m_directoryFileJobs.count(GetGalleryPath(galleryId)))
            return false;
        m_directoryFilesAfterJob.insert(galleryId);
        m_directoryFilesOwed.erase(galleryId);
        m_directoryFilesUnchecked.erase(galleryId);
        return true;
    };
    // Without `wait`, a full look at many files goes to a worker too.
    const auto lookAtAll = [&](int galleryId) {
        if (!later(galleryId))
            writeDirectoryFile(galleryId, true, {0}, !wait);
    };
    for (int galleryId : check) {
        // A gallery on the service whose file is missing lost a rewrite
        // still owed when a run was killed: it is made again.
        const QString folder = GetGalleryPath(galleryId);
        const GalleryRecord* gallery = GetGallery(galleryId);
        if (m_directoryFilesOwed.count(galleryId) || (gallery && gallery->ServerGalleryID != 0) ||
            (!folder.isEmpty() && QFile::exists(joinPath(folder, directoryFileName()))))
            lookAtAll(galleryId);
    }
    // Each write takes its gallery off the lists.
    while (!m_directoryFilesOwed.empty())
        lookAtAll(m_directoryFilesOwed.begin()->first);
    while (!m_directoryFilesUnchecked.empty())
        lookAtAll(*m_directoryFilesUnchecked.begin());
}

bool CZELDB::WriteDirectoryFile(int galleryId) { return writeDirectoryFile(galleryId, true, {0}, false); }

bool CZELDB::readDirectoryFileRows(int galleryId, zel::store::DirectoryFileRewrite& r)
{
    auto* q = statement(kDirectoryRows);
    if (!q)
        return false;
    q->bind(1, galleryId);
    while (q->next())
        r.rows.emplace_back(q->toInt(6), readRow(*q));
    if (q->failed())
        return reportFailure();
    if (r.rowsRead)
        r.rowsRead(static_cast<int>(r.rows.size()));
    return true;
}

bool CZELDB::writeDirectoryFile(int galleryId, bool lookAtAll, const std::set<int>& changed, bool handOver)
{
    const QString folder = GetGalleryPath(galleryId);
    // A rewrite that may wait while the folder's worker writes its file
    // stays owed until that is done; one that may not waits for it.
    if (handOver && !folder.isEmpty() && m_directoryFileJobs.count(folder)) {
        if (lookAtAll) {
            m_directoryFilesAfterJob.insert(galleryId);
            m_directoryFilesOwed.erase(galleryId);
            m_directoryFilesUnchecked.erase(galleryId);
        } else {
            m_directoryFilesOwed[galleryId].insert(changed.begin(), changed.end());
        }
        return true;
    }
    m_directoryFilesOwed.erase(galleryId);
    if (lookAtAll)
        m_directoryFilesUnchecked.erase(galleryId);
    else
        m_directoryFilesUnchecked.insert(galleryId);
    const GalleryRecord* gallery = GetGallery(galleryId);
    if (!gallery || folder.isEmpty())
        return false;
    if (!handOver)
        finishDirectoryFileJob(folder, false);
    zel::store::DirectoryFileCache& cache = DirectoryFiles();
    zel::store::DirectoryFileRewrite r;
    r.folder = folder;
    r.lookAtAll = lookAtAll;
    r.named = changed;
    r.fileTimes = cache.fileTimes;
    r.now = cache.now;
    r.headerRead = cache.headerRead;
    r.rowsRead = cache.rowsRead;
    const QHash<QString, zel::store::DirectoryFileCache::Entry> noFacts;
    const auto knownAt = cache.folders.find(folder);
    const auto& known = knownAt != cache.folders.end() ? knownAt->second : noFacts;
    const std::vector<zel::store::DirectoryFileCache::Line> noLines;
    const auto writtenAt = cache.written.find(folder);
    const auto& written = writtenAt != cache.written.end() ? writtenAt->second : noLines;

    // The rows are read before the file is touched, so a failed read leaves
    // the previous file as it was. A rewrite told which rows changed reads
    // only those, and takes the others' lines from the last rewrite, as long
    // as each changed row still stands there under its name; one told of
    // many reads them all, so that a worker can take it.
    r.patching = !lookAtAll && !changed.empty() && !changed.count(0) && !written.empty() &&
                 !(handOver && changed.size() > kLinesOnTheSpot);
    bool toWorker = false;
    std::unordered_map<int, size_t> places;
    if (r.patching) {
        places.reserve(written.size());
        for (size_t i = 0; i < written.size(); ++i)
            places.emplace(written[i].imageId, i);
    }
    for (auto id = changed.begin(); r.patching && id != changed.end(); ++id) {
        auto* one = statement(kDirectoryRow);
        if (!one)
            return false;
        one->bind(1, galleryId);
        one->bind(2, *id);
        const bool found = one->next();
        if (one->failed())
            return reportFailure();
        const auto at = places.find(*id);
        r.patching = found && at != places.end() && written[at->second].fileName == one->toText(1);
        if (r.patching)
            r.patch.emplace_back(at->second, readRow(*one));
        one->reset();
    }
    // A large gallery's rows are read by the worker that writes its file,
    // unless a transaction of this connection holds changes it would not
    // see.
    bool rowsOnWorker = false;
    if (!r.patching && handOver && m_batchDepth == 0) {
        rowsOnWorker = std::max(known.size(), static_cast<qsizetype>(written.size())) >
                       static_cast<qsizetype>(kLinesOnTheSpot);
        if (!rowsOnWorker) {
            auto* count = statement(kDirectoryRowCount);
            if (!count)
                return false;
            count->bind(1, galleryId);
            count->bind(2, static_cast<int>(kLinesOnTheSpot) + 1);
            if (!count->next())
                return reportFailure();
            rowsOnWorker = count->toInt(0) > static_cast<int>(kLinesOnTheSpot);
            count->reset();
        }
    }
    if (rowsOnWorker) {
        r.patch.clear();
        r.catalogue = FilePath();
        r.galleryId = galleryId;
        toWorker = true;
    } else if (!r.patching) {
        r.patch.clear();
        if (!readDirectoryFileRows(galleryId, r))
            return false;
        // Many headers to read go to a worker.
        size_t headers = 0;
        for (const auto& [imageId, row] : r.rows) {
            const auto it = known.find(row.fileName);
            if ((lookAtAll || changed.count(imageId) || it == known.end() || !(it->row == row)) &&
                (it == known.end() || !it->settled))
                ++headers;
        }
        toWorker = headers > kHeadersOnTheSpot;
    }
    // So does a large gallery's file, whatever changed: it is written whole.
    toWorker = handOver && (toWorker || std::max(r.rows.size(), written.size()) > kLinesOnTheSpot);
    // The rewrite takes what is known of the folder, and gives it back.
    if (knownAt != cache.folders.end())
        r.known = std::move(knownAt->second);
    if (writtenAt != cache.written.end())
        r.written = std::move(writtenAt->second);
    if (toWorker && handDirectoryFileOver(galleryId, r))
        return true;
    if (rowsOnWorker) {
        // No thread to spare: the rows are read here.
        r.catalogue.clear();
        if (!readDirectoryFileRows(galleryId, r)) {
            installDirectoryFileRewrite(r);
            return false;
        }
    }
    const bool ok = zel::store::RewriteDirectoryFile(r);
    // A file that could not be opened leaves what was known as it was.
    installDirectoryFileRewrite(r);
    return ok ? true : directoryFileFailed(galleryId, r.error);
}
