#include "store/db/CZELDB.h"

#include "core/thread/Thread.h"
#include "core/trace/Trace.h"
#include "core/util/Files.h"
#include "platform/db/Database.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/HandOver.h"
#include "store/db/DirectoryFile.h"
#include "store/db/Internal.h"

// Qt
#include <QCoreApplication>
#include <QFile>
#include <QImageReader>
#include <QTimer>

// System
#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <system_error>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zel::store::detail;

namespace {
const char* const kDirectoryRows =
    "  SELECT ServerImageID, FileName, OrderState, UpdateTime, SyncTime, UploadTime, ImageID "
    "\tFROM GalleryImages \tWHERE GalleryID=? AND Deleted=0 \tORDER BY SeqNumber";
const char* const kDirectoryRow =
    "SELECT ServerImageID, FileName, OrderState, UpdateTime, SyncTime, UploadTime, ImageID "
    "FROM GalleryImages WHERE GalleryID=? AND ImageID=? AND Deleted=0";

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
// A run's rewrite reads at most this many headers on the UI thread; more go
// to a worker first.
constexpr size_t kHeadersOnTheSpot = 64;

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

void GatherDirectoryFileFacts(DirectoryFileWarmup& warmup)
{
    const auto look = [&](const QString& path, struct stat& st) {
        if (::stat(QFile::encodeName(path).constData(), &st) != 0)
            return false;
        if (warmup.fileTimes)
            warmup.fileTimes(st);
        return true;
    };
    // The facts are read no earlier than now on either clock: ours, and the
    // file system's as the directory file's times show it (else the
    // folder's, which are no later).
    timespec clockNow{};
    clock_gettime(CLOCK_REALTIME, &clockNow);
    qint64 readNs = warmup.now ? warmup.now(nanoseconds(clockNow)) : nanoseconds(clockNow);
    struct stat own
    {
    };
    if (look(joinPath(warmup.folder, directoryFileName()), own) || look(warmup.folder, own))
        readNs = std::min(readNs, nanoseconds(own.st_mtim));
    else
        return; // no clock of the file system to trust the times by
    const FolderFileTimes files(warmup.folder);
    for (const QString& name : warmup.names) {
        if (warmup.cancel.load())
            return;
        struct stat st
        {
        };
        if (!files.stat(name, st))
            continue;
        if (warmup.fileTimes)
            warmup.fileTimes(st);
        DirectoryFileCache::Entry entry;
        entry.key = fileKey(st);
        const QSize size = imageSize(joinPath(warmup.folder, name), warmup.headerRead);
        entry.width = std::max(size.width(), 0);
        entry.height = std::max(size.height(), 0);
        entry.settled = DirectoryFileCache::Settled(entry.key, readNs);
        warmup.facts.insert(name, entry);
    }
}

} // namespace zel::store

bool CZELDB::deferDirectoryFile(int galleryId, const QString& folder, const std::vector<QString>& names,
                                const std::set<int>& changed)
{
    if (!QCoreApplication::instance() || !m_directoryFileTimer)
        return false;
    const auto owe = [&] {
        m_directoryFilesOwed[galleryId].insert(changed.begin(), changed.end());
        return true;
    };
    if (m_directoryFileWarmups.count(folder))
        return owe();
    const zel::store::DirectoryFileCache& cache = DirectoryFiles();
    const auto known = cache.folders.find(folder);
    std::vector<QString> unknown;
    for (const QString& name : names) {
        if (known != cache.folders.end()) {
            const auto it = known->second.find(name);
            if (it != known->second.end() && it->settled)
                continue;
        }
        unknown.push_back(name);
    }
    if (unknown.size() <= kHeadersOnTheSpot)
        return false;
    auto warmup = std::make_unique<zel::store::DirectoryFileWarmup>();
    zel::store::DirectoryFileWarmup* w = warmup.get();
    w->folder = folder;
    w->names = std::move(unknown);
    w->fileTimes = cache.fileTimes;
    w->now = cache.now;
    w->headerRead = cache.headerRead;
    static std::atomic<quint64> serials{0};
    w->serial = ++serials;
    QTimer* context = m_directoryFileTimer.get();
    try {
        w->thread = zel::thread::makeThread([this, w, context, folder, serial = w->serial] {
            zel::store::GatherDirectoryFileFacts(*w);
            // Dropped when the catalogue is gone meanwhile (with its timer);
            // a warm-up taken in by a full rewrite meanwhile is not this one.
            zel::ui::queueCall(context, [this, folder, serial] {
                const auto it = m_directoryFileWarmups.find(folder);
                if (it != m_directoryFileWarmups.end() && it->second->serial == serial)
                    finishDirectoryFileWarmup(folder, true);
            });
        });
    } catch (const std::system_error&) {
        return false; // no thread to spare: read here
    }
    m_directoryFileWarmups.emplace(folder, std::move(warmup));
    return owe();
}

void CZELDB::finishDirectoryFileWarmup(QString folder, bool writeOwed)
{
    const auto found = m_directoryFileWarmups.find(folder);
    if (found == m_directoryFileWarmups.end())
        return;
    std::unique_ptr<zel::store::DirectoryFileWarmup> warmup = std::move(found->second);
    m_directoryFileWarmups.erase(found);
    warmup->thread.join();
    // What a rewrite learnt meanwhile is as good, unless unsettled.
    auto& known = DirectoryFiles().folders[folder];
    for (auto it = warmup->facts.cbegin(); it != warmup->facts.cend(); ++it) {
        const auto at = known.find(it.key());
        if (at == known.end() || !at->settled)
            known.insert(it.key(), it.value());
    }
    if (known.isEmpty())
        DirectoryFiles().folders.erase(folder);
    // A flush that waited for these facts owes each of its galleries a full
    // look.
    std::vector<int> flushed;
    for (auto it = m_directoryFilesAfterWarmup.begin(); it != m_directoryFilesAfterWarmup.end();) {
        if (GetGalleryPath(*it) == folder) {
            flushed.push_back(*it);
            m_directoryFilesUnchecked.insert(*it);
            it = m_directoryFilesAfterWarmup.erase(it);
        } else {
            ++it;
        }
    }
    if (!writeOwed)
        return;
    for (int galleryId : flushed)
        WriteDirectoryFile(galleryId);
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
        writeDirectoryFile(galleryId, false, changed);
}

void CZELDB::endDirectoryFileWarmups()
{
    for (auto& [folder, warmup] : m_directoryFileWarmups)
        warmup->cancel = true;
    for (auto& [folder, warmup] : m_directoryFileWarmups)
        warmup->thread.join();
    m_directoryFileWarmups.clear();
}

zel::store::DirectoryFileCache& CZELDB::DirectoryFiles()
{
    if (!m_directoryFiles)
        m_directoryFiles = std::make_unique<zel::store::DirectoryFileCache>();
    return *m_directoryFiles;
}

void CZELDB::DirectoryFileChanged(int galleryId, int imageId)
{
    if (!QCoreApplication::instance()) {
        WriteDirectoryFile(galleryId);
        return;
    }
    if (!m_directoryFileTimer) {
        m_directoryFileTimer = std::make_unique<QTimer>();
        m_directoryFileTimer->setSingleShot(true);
        m_directoryFileTimer->setInterval(1000);
        QObject::connect(m_directoryFileTimer.get(), &QTimer::timeout, [this] {
            if (m_directoryFilesOwed.empty())
                return;
            // A rewrite waiting for its folder's facts stays owed: each is
            // tried once.
            auto owed = std::move(m_directoryFilesOwed);
            m_directoryFilesOwed.clear();
            for (const auto& [galleryId, changed] : owed) {
                if (m_directoryFileWarmups.count(GetGalleryPath(galleryId)))
                    m_directoryFilesOwed[galleryId].insert(changed.begin(), changed.end());
                else
                    writeDirectoryFile(galleryId, false, changed);
            }
            // What changes within a second of this rewrite waits again.
            m_directoryFileTimer->start();
        });
    }
    // 0 stands for a change the caller did not name: every row is read.
    if (m_directoryFileTimer->isActive()) {
        m_directoryFilesOwed[galleryId].insert(std::max(imageId, 0));
        return;
    }
    // After a quiet second the file is written at once; what changes within
    // the next second waits for its end.
    writeDirectoryFile(galleryId, false, {std::max(imageId, 0)});
    m_directoryFileTimer->start();
}

void CZELDB::FlushDirectoryFiles(const std::vector<int>& check) { flushDirectoryFiles(check, false); }

void CZELDB::flushDirectoryFiles(const std::vector<int>& check, bool wait)
{
    if (m_directoryFileTimer)
        m_directoryFileTimer->stop();
    if (wait) {
        while (!m_directoryFileWarmups.empty())
            finishDirectoryFileWarmup(m_directoryFileWarmups.begin()->first, false);
    }
    // A gallery whose folder's facts a worker still gathers is looked at once
    // they are in: waiting for them here would freeze the window.
    const auto later = [&](int galleryId) {
        if (m_directoryFileWarmups.empty() || !m_directoryFileWarmups.count(GetGalleryPath(galleryId)))
            return false;
        m_directoryFilesAfterWarmup.insert(galleryId);
        m_directoryFilesOwed.erase(galleryId);
        m_directoryFilesUnchecked.erase(galleryId);
        return true;
    };
    for (int galleryId : check) {
        // A gallery on the service whose file is missing lost a rewrite
        // still owed when a run was killed: it is made again.
        const QString folder = GetGalleryPath(galleryId);
        const GalleryRecord* gallery = GetGallery(galleryId);
        if ((m_directoryFilesOwed.count(galleryId) || (gallery && gallery->ServerGalleryID != 0) ||
             (!folder.isEmpty() && QFile::exists(joinPath(folder, directoryFileName())))) &&
            !later(galleryId))
            WriteDirectoryFile(galleryId);
    }
    // Each write takes its gallery off the lists.
    while (!m_directoryFilesOwed.empty()) {
        const int galleryId = m_directoryFilesOwed.begin()->first;
        if (!later(galleryId))
            WriteDirectoryFile(galleryId);
    }
    while (!m_directoryFilesUnchecked.empty()) {
        const int galleryId = *m_directoryFilesUnchecked.begin();
        if (!later(galleryId))
            WriteDirectoryFile(galleryId);
    }
}

bool CZELDB::WriteDirectoryFile(int galleryId) { return writeDirectoryFile(galleryId, true, {0}); }

bool CZELDB::writeDirectoryFile(int galleryId, bool lookAtAll, const std::set<int>& changed)
{
    m_directoryFilesOwed.erase(galleryId);
    if (lookAtAll)
        m_directoryFilesUnchecked.erase(galleryId);
    else
        m_directoryFilesUnchecked.insert(galleryId);
    const QString folder = GetGalleryPath(galleryId);
    const GalleryRecord* gallery = GetGallery(galleryId);
    if (!gallery || folder.isEmpty())
        return false;
    // A full look takes in what a worker is learning of the files first.
    if (lookAtAll)
        finishDirectoryFileWarmup(folder, false);
    zel::store::DirectoryFileCache& cache = DirectoryFiles();
    auto& known = cache.folders[folder];
    auto& written = cache.written[folder];

    // The rows are read before the file is touched, so a failed read leaves
    // the previous file as it was. A rewrite told which rows changed reads
    // only those, and takes the others' lines from the last rewrite, as long
    // as each changed row still stands there under its name.
    const auto readRow = [](zel::db::Command& q) {
        return zel::store::DirectoryFileRow{q.toInt(0), q.toText(1), q.toInt(2), q.toInt(3), q.toInt(4), q.toInt(5)};
    };
    std::vector<std::pair<size_t, zel::store::DirectoryFileRow>> changedRows;
    bool fromLines = !lookAtAll && !changed.empty() && !changed.count(0) && !written.empty();
    for (auto id = changed.begin(); fromLines && id != changed.end(); ++id) {
        auto* one = statement(kDirectoryRow);
        if (!one)
            return false;
        one->bind(1, galleryId);
        one->bind(2, *id);
        const bool found = one->next();
        if (one->failed())
            return reportFailure();
        const auto at = std::find_if(written.begin(), written.end(),
                                     [&](const zel::store::DirectoryFileCache::Line& l) { return l.imageId == *id; });
        fromLines = found && at != written.end() && at->fileName == one->toText(1);
        if (fromLines)
            changedRows.emplace_back(static_cast<size_t>(at - written.begin()), readRow(*one));
        one->reset();
    }
    std::vector<std::pair<int, zel::store::DirectoryFileRow>> rows;
    if (!fromLines) {
        auto* q = statement(kDirectoryRows);
        if (!q)
            return false;
        q->bind(1, galleryId);
        while (q->next())
            rows.emplace_back(q->toInt(6), readRow(*q));
        if (q->failed())
            return reportFailure();
        if (!lookAtAll) {
            std::vector<QString> names;
            names.reserve(rows.size());
            for (const auto& row : rows)
                names.push_back(row.second.fileName);
            if (deferDirectoryFile(galleryId, folder, names, changed))
                return true;
        }
    }

    const QString fileName = directoryFileName();
    const QString path = joinPath(folder, fileName);
    auto fail = [&](int error) {
        const QString text =
            QStringLiteral("ZEL Directory file for gallery %1 could not be open for following "
                           "reason:\n%2.\nPlease, contact Velmora techsupport")
                .arg(gallery->Name, zel::store::DirectoryFileErrorText(error));
        WriteTraceText('E', zel::trace::level(), "ZEL_DB", text);
        zel::ui::messageBox(text, QStringLiteral("Error"), zel::ui::MB_ICONSTOP);
        return false;
    };
    // Written only once the lock is held: another writer's file is never
    // overwritten or cut under it. Opened before the files are looked at, so
    // that its times tell the file system's clock then.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return fail(errno);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        return fail(error);
    }

    // Each row's file is looked at by a stat against the folder opened once
    // (a file may have changed behind the program's back), unless the
    // rewrite trusts what it knew of an unchanged row's file; the header of
    // a file is read again only when the file changed, and a line is
    // formatted again only when its row or its file did.
    QHash<QString, zel::store::DirectoryFileCache::Entry> seen;
    if (lookAtAll)
        seen.reserve(static_cast<qsizetype>(rows.size()));
    const FolderFileTimes files(folder);
    const auto look = [&](const QString& name, struct stat& st) {
        if (!files.stat(name, st))
            return false;
        if (cache.fileTimes)
            cache.fileTimes(st);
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
        if (cache.fileTimes)
            cache.fileTimes(own);
        readNs = std::min(cache.now ? cache.now(nanoseconds(clockNow)) : nanoseconds(clockNow),
                          nanoseconds(own.st_mtim));
    }
    // A row the caller named is looked at even when its columns read the
    // same: its file may have changed with it.
    const auto lineOf = [&](const zel::store::DirectoryFileRow& row, bool named) -> QByteArray {
        const auto it = known.find(row.fileName);
        if (!lookAtAll && !named && it != known.end() && it->row == row)
            return it->line;
        struct stat st
        {
        };
        if (!look(row.fileName, st)) {
            // Not there: nothing to read, and nothing to remember.
            if (!lookAtAll && it != known.end())
                known.erase(it);
            return zel::store::DirectoryFileLine(row, 0, 0, 0).toUtf8();
        }
        const zel::store::DirectoryFileCache::FileKey key = fileKey(st);
        zel::store::DirectoryFileCache::Entry entry;
        if (it != known.end() && it->key == key && it->settled) {
            entry = *it;
        } else {
            const QSize size = imageSize(joinPath(folder, row.fileName), cache.headerRead);
            entry.key = key;
            entry.width = std::max(size.width(), 0);
            entry.height = std::max(size.height(), 0);
        }
        if (entry.line.isEmpty() || !(entry.row == row)) {
            entry.row = row;
            entry.line = zel::store::DirectoryFileLine(row, key.size, entry.width, entry.height).toUtf8();
        }
        entry.settled = zel::store::DirectoryFileCache::Settled(key, readNs);
        if (lookAtAll)
            seen.insert(row.fileName, entry);
        else
            known.insert(row.fileName, entry);
        return entry.line;
    };
    if (fromLines) {
        for (const auto& [index, row] : changedRows)
            written[index].line = lineOf(row, true);
    } else {
        std::vector<zel::store::DirectoryFileCache::Line> lines;
        lines.reserve(rows.size());
        for (const auto& [imageId, row] : rows)
            lines.push_back({imageId, row.fileName, lineOf(row, changed.count(imageId) > 0)});
        written = std::move(lines);
    }
    QByteArray content;
    content.reserve(static_cast<qsizetype>(written.size()) * 96);
    for (const auto& line : written)
        content += line.line;
    // A full look leaves only the names of the rows it wrote.
    if (lookAtAll) {
        if (seen.isEmpty())
            cache.folders.erase(folder);
        else
            known = std::move(seen);
    }
    if (written.empty())
        cache.written.erase(folder);

    // A short write (a full disk) is a failure, not a shorter file.
    const bool ok = writeWhole(fd, content);
    const int error = errno;
    ::close(fd);
    return ok ? true : fail(error);
}
