/*
 * Answers questions about files and folders, lists and measures them, marks them hidden and
 * deletes folder trees, mostly through POSIX calls on natively encoded paths. Calls that follow
 * links use statPath, while those that must see the link itself, such as size totals and deletion,
 * use lstatPath. A gallery is read in steps: ListGalleryFolders finds the folders, then
 * ScanFolderImages combines the sorted JPEG names with time, size and picture details. Those
 * details come from a reader installed through setImageInfoReader, which is shared between threads
 * under a mutex; until one is installed they stay zero.
 */
#include "core/util/Files.h"

#include "core/trace/Trace.h"
#include "core/util/Monitoring.h"
#include "core/util/Paths.h"
#include "core/util/Texts.h"
#include "core/util/WaitCursor.h"
#include "platform/shell/FolderList.h"
#include "platform/shell/Mounts.h"
#include "platform/ui/MessageBox.h"

// Qt
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QSaveFile>
#include <QUrl>

// System
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kGroup = "MiscUtility";
// ListGalleryFolders leaves this folder out, together with what is inside it.
const QString kTNStorageFolder = QStringLiteral("$$$_TN_STORAGE_$$$");

std::mutex g_readerMutex;
zel::util::ImageInfoReader g_reader;

// Callers use constData() of the returned temporary within the same expression; a pointer kept
// longer would dangle.
QByteArray nativePath(const QString& path)
{
    return QFile::encodeName(path);
}

void setTimeAndSize(const struct stat& st, time_t& time, quint32& size)
{
    time = st.st_mtim.tv_sec;
    // Sizes that do not fit 32 bits are clamped instead of wrapping: a 5 GB file reports
    // 4294967295.
    size = st.st_size > off_t(0xFFFFFFFF) ? 0xFFFFFFFFu : quint32(st.st_size);
}

// Looks at the link itself, so it succeeds for a link whose target is gone, where statPath fails.
bool lstatPath(const QString& path, struct stat& st)
{
    return ::lstat(nativePath(path).constData(), &st) == 0;
}

bool statPath(const QString& path, struct stat& st)
{
    return ::stat(nativePath(path).constData(), &st) == 0;
}

bool isDotName(const QString& name)
{
    return name.startsWith(QLatin1Char('.'));
}

// The path with every trailing '/' removed, except the one of "/" itself, so
// that a link named with a trailing '/' is seen as the link.
QString withoutTrailingSlashes(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// The folder holding a path's last element ("." for a bare name).
QString containingFolder(const QString& target)
{
    return target.contains(QLatin1Char('/')) ? withoutTrailingSlashes(ExtractFolder(target))
                                             : QStringLiteral(".");
}

// One UTF-8 name per line. A missing or unreadable list counts as empty, and blank lines are
// dropped, so the final newline adds no empty name.
QStringList hiddenList(const QString& folder)
{
    QFile file(folder + QStringLiteral("/.hidden"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList names;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.isEmpty())
            names.append(QString::fromUtf8(line));
    }
    return names;
}

// An empty list removes the file instead of leaving an empty one. Otherwise QSaveFile replaces the
// old list at commit(), so a failed write leaves that list intact.
bool writeHiddenList(const QString& folder, const QStringList& names)
{
    const QString listPath = folder + QStringLiteral("/.hidden");
    if (names.isEmpty())
        return QFile::remove(listPath);
    QSaveFile file(listPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    for (const QString& name : names)
        file.write(name.toUtf8() + '\n');
    return file.commit();
}

// The JPEG files directly in a folder, sorted as the lists show them. The
// catalogue's folder scan reads through the same lister, so both pick the
// same files.
QStringList jpegFiles(const QString& folder)
{
    QStringList names;
    zel::shell::listImageFiles(folder, names);
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        // Case is ignored first and decides only between names that are otherwise equal: "A.jpg"
        // comes before "a.jpg". Without that tie-break their order would be arbitrary, as
        // std::sort is not stable.
        const int folded = a.compare(b, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : a < b;
    });
    return names;
}

QStringList subFolderNames(const QString& folder)
{
    return QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
}

void reportFailure(ZELTrace& trace, const QString& text, unsigned icon)
{
    zel::ui::messageBox(text, QString(), zel::ui::MB_OK | icon);
    // The text goes through "%s" because it may hold a path, and a percent sign in it must not be
    // read as a format.
    trace.Log('E', "%s", text.toUtf8().constData());
}

} // namespace

// Whatever exists and is not a folder counts, devices and links to files included. A link with a
// missing target does not.
bool IsExistingFile(const QString& path)
{
    const QString name = ExtractFileName(path);
    if (path.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    struct stat st
    {
    };
    return statPath(path, st) && !S_ISDIR(st.st_mode);
}

// A link to a folder counts as a folder. The root keeps its slash when the path is trimmed, so "/"
// works as well.
bool IsExistingFolder(const QString& path)
{
    const QString folder = withoutTrailingSlashes(path);
    struct stat st
    {
    };
    return !folder.isEmpty() && statPath(folder, st) && S_ISDIR(st.st_mode);
}

bool IsFixedDrive(const QString& path)
{
    return zel::shell::driveKindOf(path) == zel::shell::DriveKind::Fixed;
}

bool IsNTFSDrive(const QString& path)
{
    const QString type = zel::shell::fileSystemOf(path);
    return type.compare(QLatin1String("ntfs"), Qt::CaseInsensitive) == 0 ||
           type.compare(QLatin1String("ntfs3"), Qt::CaseInsensitive) == 0;
}

bool SetHiddenAttribute(const QString& path, bool hidden)
{
    const QString target = withoutTrailingSlashes(path);
    const QString name = ExtractFileName(target);
    struct stat st
    {
    };
    // Checked with lstat, so a link with a missing target can still be hidden or shown.
    if (name.isEmpty() || !lstatPath(target, st))
        return false;
    // A leading dot hides the entry by itself: asking to hide it has already succeeded, and
    // showing it would take a rename, so that request returns false.
    if (isDotName(name))
        return hidden;
    const QString folder = containingFolder(target);
    QStringList names = hiddenList(folder);
    // Nothing is written when the list already agrees. It also means that an empty list reaches
    // writeHiddenList only after the last name was taken out, when there is a file to remove.
    if (names.contains(name) == hidden)
        return true;
    if (hidden)
        names.append(name);
    else
        names.removeAll(name);
    return writeHiddenList(folder, names);
}

void ClearFileAttributes(const QString& path)
{
    struct stat st
    {
    };
    // Adds write permission for the owner and keeps the other permission bits: 0444 becomes 0644.
    // The mask strips the file type bits, which st_mode also holds.
    if (statPath(path, st) && !(st.st_mode & S_IWUSR))
        ::chmod(nativePath(path).constData(), (st.st_mode & 07777) | S_IWUSR);
}

bool GetFileTimeAndSize(const QString& path, time_t& time, quint32& size)
{
    // The kernel reports times in UTC whatever the file system keeps, so no
    // NTFS distinction is needed here.
    struct stat st
    {
    };
    // When this fails, time and size keep the values the caller had in them.
    if (path.isEmpty() || !statPath(path, st))
        return false;
    setTimeAndSize(st, time, size);
    return true;
}

// Opens the folder once so that many files can be looked up relative to it without walking the
// full path each time. If the open fails, m_fd is -1 and lookups go by full path instead.
FolderFileTimes::FolderFileTimes(const QString& folder)
    : m_folder(folder), m_fd(::open(nativePath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
}

FolderFileTimes::~FolderFileTimes()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool FolderFileTimes::get(const QString& name, time_t& time, quint32& size) const
{
    struct stat st
    {
    };
    if (!stat(name, st))
        return false;
    setTimeAndSize(st, time, size);
    return true;
}

bool FolderFileTimes::stat(const QString& name, struct stat& st) const
{
    // A name with a slash would reach outside the folder; the full path
    // says what it means.
    if (m_fd < 0 || name.isEmpty() || name.contains(QLatin1Char('/'))) {
        // Adds a slash only where one is needed: "/a" and "b.jpg" give "/a/b.jpg", and "/" gives
        // "/b.jpg". An empty name asks about the folder itself.
        const QString path = m_folder.isEmpty() || m_folder.endsWith(QLatin1Char('/')) ? m_folder + name
                                                                                          : m_folder + QLatin1Char('/') + name;
        return !path.isEmpty() && statPath(path, st);
    }
    // The zero flags make this follow links, as statPath does, so both ways give the same answer.
    return ::fstatat(m_fd, nativePath(name).constData(), &st, 0) == 0;
}

void FileTimeToTimeT(quint64 fileTime, time_t& time, bool ntfs)
{
    constexpr quint64 kEpochOffset = 116444736000000000ULL; // 1601 to 1970 in 100 ns
    // Signed arithmetic, so that times before 1970 come out negative. For example,
    // 116444736010000000 is 10000000 units past the offset and gives 1 second.
    const time_t utc = time_t((qint64(fileTime) - qint64(kEpochOffset)) / 10000000);
    if (ntfs) {
        time = utc;
        return;
    }
    struct tm local
    {
    };
    localtime_r(&utc, &local);
    local.tm_isdst = -1;
    time = mktime(&local);
}

// Walks the tree with a list of pending folders instead of recursion. Links are neither followed
// nor counted, so a link back to a parent cannot cause a loop. A folder that does not exist gives
// 0.
quint64 GetFolderSize(const QString& folder)
{
    if (!IsExistingFolder(folder))
        return 0;
    zel::util::WaitCursor wait;
    quint64 total = 0;
    QStringList pending{withoutTrailingSlashes(folder)};
    while (!pending.isEmpty()) {
        const QDir dir(pending.takeLast());
        const QFileInfoList entries =
            dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo& entry : entries) {
            struct stat st
            {
            };
            // An entry that vanished since the listing is skipped, and the total goes on without
            // it.
            if (!lstatPath(entry.filePath(), st))
                continue;
            if (S_ISDIR(st.st_mode))
                pending.append(entry.filePath());
            else if (S_ISREG(st.st_mode))
                total += quint64(st.st_size);
        }
    }
    return total;
}

// Lists the first level and looks into the second just to report nesting. With A and B/C under the
// root, the list holds A and B and the result is GalleryFoldersNested. If the root is refused, the
// caller's list is left untouched.
int ListGalleryFolders(const QString& root, QStringList& folders)
{
    if (!IsExistingFolder(root))
        return GalleryRootNotFolder;
    if (!IsFixedDrive(root))
        return GalleryRootNotFixed;
    folders.clear();
    const QString prefix = AddTrailingBackslash(root);
    bool nested = false;
    for (const QString& name : subFolderNames(root)) {
        if (name == kTNStorageFolder || isDotName(name))
            continue;
        folders.append(prefix + name);
        for (const QString& inner : subFolderNames(prefix + name)) {
            if (!isDotName(inner))
                nested = true;
        }
    }
    return nested ? GalleryFoldersNested : GalleryFoldersOk;
}

void ScanFolderImages(const QString& folder, std::vector<FolderImageItem>& items)
{
    items.clear();
    if (!IsExistingFolder(folder))
        return;
    zel::util::WaitCursor wait;
    const QString prefix = AddTrailingBackslash(folder);
    for (const QString& name : jpegFiles(folder)) {
        FolderImageItem item;
        item.name = name;
        const QString path = prefix + name;
        if (!GetFileTimeAndSize(path, item.fileTime, item.fileSize))
            continue; // removed since the listing
        // The result is ignored on purpose of keeping the item: a picture whose details cannot be
        // read stays in the list with zeroed info.
        GetImageFileInfo(path, item.info);
        items.push_back(std::move(item));
    }
}

// Gives names alone, without the per-file look-ups of ScanFolderImages, in the same order.
void ListFolderImageNames(const QString& folder, QStringList& names)
{
    names.clear();
    if (!IsExistingFolder(folder))
        return;
    zel::util::WaitCursor wait;
    names = jpegFiles(folder);
}

bool GetImageFileInfo(const QString& path, ImageFileInfo& info)
{
    info.fill(0);
    zel::util::ImageInfoReader reader;
    {
        // The reader is copied under the lock and called outside it, so slow picture reading does
        // not hold up other threads. It may therefore run in several threads at once, and a call
        // under way finishes with the old reader after a replacement.
        std::lock_guard lock(g_readerMutex);
        reader = g_reader;
    }
    if (!reader)
        return false;
    if (reader(path, info))
        return true;
    // The reader may have filled part of the array before failing.
    info.fill(0);
    return false;
}

void GetDroppedFiles(const QMimeData* drop, QStringList& files)
{
    files.clear();
    if (!drop)
        return;
    // Links to remote places are skipped. Local folders are kept along with files.
    for (const QUrl& url : drop->urls()) {
        if (url.isLocalFile())
            files.append(url.toLocalFile());
    }
}

// Deletes depth first, calling itself for each subfolder, so the two refusals below are tested
// again at each level.
void Delete_Directory(const QString& folder)
{
    ZELTrace trace("Delete_Directory", kGroup, "%s", folder.toUtf8().constData());
    if (folder.isEmpty()) {
        reportFailure(trace,
                      QStringLiteral("Attempt to recursively delete folder when root folder is empty!. "
                                     "Operation prohibited."),
                      zel::ui::MB_ICONSTOP);
        return;
    }
    if (zel::util::isFileSystemRoot(folder)) {
        reportFailure(
            trace,
            QStringLiteral("Attempt to recursively delete the root folder %1!. Operation prohibited.")
                .arg(folder),
            zel::ui::MB_ICONSTOP);
        return;
    }

    // Held until the function returns, on each path from here on.
    SuspendMonitoring suspend;
    // With a trailing slash, lstat would follow a link to its folder and the link test below would
    // miss it.
    const QString path = withoutTrailingSlashes(folder);
    struct stat st
    {
    };
    if (lstatPath(path, st) && S_ISLNK(st.st_mode)) {
        // Deleting through the link would delete what it points to.
        if (::unlink(nativePath(path).constData()) != 0)
            reportFailure(trace, GetErrorText(errno), zel::ui::MB_ICONINFORMATION);
        return;
    }

    // Hidden and system entries are included, as rmdir fails on a folder that still holds a dot
    // file or a broken link.
    const QFileInfoList entries =
        QDir(path).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        struct stat est
        {
        };
        if (!lstatPath(entry.filePath(), est))
            continue;
        // The type comes from lstat, so a link to a folder is unlinked and its target is not
        // entered.
        if (S_ISDIR(est.st_mode))
            Delete_Directory(entry.filePath());
        else
            ::unlink(nativePath(entry.filePath()).constData());
    }

    // An entry that could not be removed above shows up here, as rmdir refuses a folder that is
    // not empty.
    if (::rmdir(nativePath(path).constData()) != 0)
        reportFailure(trace, GetErrorText(errno), zel::ui::MB_ICONINFORMATION);
}

namespace zel::util {

// An empty function switches the reading off again, and GetImageFileInfo then returns false.
void setImageInfoReader(ImageInfoReader reader)
{
    std::lock_guard lock(g_readerMutex);
    g_reader = std::move(reader);
}

bool isFileSystemRoot(const QString& path)
{
    // Compares the path as written first, so "/a/.." is recognised. The second test resolves links
    // and catches one that points to the root; for a path that does not exist it yields an empty
    // string, hence false.
    if (QDir::cleanPath(QFileInfo(path).absoluteFilePath()) == QLatin1String("/"))
        return true;
    return QFileInfo(path).canonicalFilePath() == QLatin1String("/");
}

// Judges the last element alone: a plain name inside a hidden folder is not reported as hidden.
// The path does not have to exist.
bool isHidden(const QString& path)
{
    const QString target = withoutTrailingSlashes(path);
    const QString name = ExtractFileName(target);
    if (isDotName(name))
        return true;
    const QString folder = containingFolder(target);
    return hiddenList(folder).contains(name);
}

} // namespace zel::util
