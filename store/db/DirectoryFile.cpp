#include "store/db/CZELDB.h"

#include "core/trace/Trace.h"
#include "core/util/Files.h"
#include "platform/db/Database.h"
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
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zel::store::detail;

namespace {
const char* const kDirectoryRows =
    "  SELECT ServerImageID, FileName, OrderState, UpdateTime, SyncTime, UploadTime "
    "\tFROM GalleryImages \tWHERE GalleryID=? AND Deleted=0 \tORDER BY SeqNumber";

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

} // namespace zel::store

zel::store::DirectoryFileCache& CZELDB::DirectoryFiles()
{
    if (!m_directoryFiles)
        m_directoryFiles = std::make_unique<zel::store::DirectoryFileCache>();
    return *m_directoryFiles;
}

void CZELDB::DirectoryFileChanged(int galleryId)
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
            const bool owed = !m_directoryFilesOwed.empty();
            FlushDirectoryFiles();
            // What changes within a second of this rewrite waits again.
            if (owed)
                m_directoryFileTimer->start();
        });
    }
    if (m_directoryFileTimer->isActive()) {
        m_directoryFilesOwed.insert(galleryId);
        return;
    }
    // After a quiet second the file is written at once; what changes within
    // the next second waits for its end.
    WriteDirectoryFile(galleryId);
    m_directoryFileTimer->start();
}

void CZELDB::FlushDirectoryFiles(const std::vector<int>& check)
{
    if (m_directoryFileTimer)
        m_directoryFileTimer->stop();
    for (int galleryId : check) {
        // A gallery on the service whose file is missing lost a rewrite
        // still owed when a run was killed: it is made again.
        const QString folder = GetGalleryPath(galleryId);
        const GalleryRecord* gallery = GetGallery(galleryId);
        if (m_directoryFilesOwed.count(galleryId) || (gallery && gallery->ServerGalleryID != 0) ||
            (!folder.isEmpty() && QFile::exists(joinPath(folder, directoryFileName()))))
            WriteDirectoryFile(galleryId);
    }
    // Each write takes its gallery off the list.
    while (!m_directoryFilesOwed.empty())
        WriteDirectoryFile(*m_directoryFilesOwed.begin());
}

bool CZELDB::WriteDirectoryFile(int galleryId)
{
    m_directoryFilesOwed.erase(galleryId);
    const QString folder = GetGalleryPath(galleryId);
    const GalleryRecord* gallery = GetGallery(galleryId);
    if (!gallery || folder.isEmpty())
        return false;

    // The rows are read before the file is touched, so a failed read leaves
    // the previous file as it was.
    std::vector<zel::store::DirectoryFileRow> rows;
    auto* q = statement(kDirectoryRows);
    if (!q)
        return false;
    q->bind(1, galleryId);
    while (q->next())
        rows.push_back({q->toInt(0), q->toText(1), q->toInt(2), q->toInt(3), q->toInt(4), q->toInt(5)});
    if (q->failed())
        return reportFailure();

    // Every row's file is looked at (a file may have changed behind the
    // program's back), but only by a stat against the folder opened once;
    // the header of a file is read again only when the file changed, and a
    // line is formatted again only when its row or its file did.
    const zel::store::DirectoryFileCache& clocks = DirectoryFiles();
    auto& known = m_directoryFiles->folders[folder];
    QHash<QString, zel::store::DirectoryFileCache::Entry> seen;
    seen.reserve(static_cast<qsizetype>(rows.size()));
    const FolderFileTimes files(folder);
    const auto look = [&](const QString& name, struct stat& st) {
        if (!files.stat(name, st))
            return false;
        if (clocks.fileTimes)
            clocks.fileTimes(st);
        return true;
    };
    const QString fileName = directoryFileName();
    // When the files are looked at, no later than now on either clock: ours,
    // and the file system's as the last rewrite's own time shows it (a
    // server's clock may lag ours). Without that stamp nothing is trusted
    // the next time.
    timespec clockNow{};
    clock_gettime(CLOCK_REALTIME, &clockNow);
    qint64 readNs = std::numeric_limits<qint64>::min();
    struct stat own
    {
    };
    if (look(fileName, own))
        readNs = std::min(clocks.now ? clocks.now(nanoseconds(clockNow)) : nanoseconds(clockNow),
                          nanoseconds(own.st_mtim));
    QByteArray content;
    content.reserve(static_cast<qsizetype>(rows.size()) * 96);
    for (const auto& row : rows) {
        struct stat st
        {
        };
        if (!look(row.fileName, st)) {
            // Not there: nothing to read, and nothing to remember.
            content += zel::store::DirectoryFileLine(row, 0, 0, 0).toUtf8();
            continue;
        }
        const zel::store::DirectoryFileCache::FileKey key = fileKey(st);
        zel::store::DirectoryFileCache::Entry entry;
        const auto it = known.constFind(row.fileName);
        if (it != known.constEnd() && it->key == key && it->settled) {
            entry = *it;
        } else {
            const QSize size = QImageReader(joinPath(folder, row.fileName)).size();
            entry.key = key;
            entry.width = std::max(size.width(), 0);
            entry.height = std::max(size.height(), 0);
        }
        if (entry.line.isEmpty() || !(entry.row == row)) {
            entry.row = row;
            entry.line = zel::store::DirectoryFileLine(row, key.size, entry.width, entry.height).toUtf8();
        }
        entry.settled = zel::store::DirectoryFileCache::Settled(key, readNs);
        content += entry.line;
        seen.insert(row.fileName, entry);
    }
    if (seen.isEmpty())
        m_directoryFiles->folders.erase(folder);
    else
        known = std::move(seen);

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
    // overwritten or cut under it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return fail(errno);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        return fail(error);
    }
    // A short write (a full disk) is a failure, not a shorter file.
    const bool ok = writeWhole(fd, content);
    const int error = errno;
    ::close(fd);
    return ok ? true : fail(error);
}
