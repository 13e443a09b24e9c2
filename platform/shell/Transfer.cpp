// The verified copy and move of files and folders, and the one no-replace
// rename of the program.

#include "platform/shell/FaultPoint.h"
#include "platform/shell/ShellOps.h"
#include "platform/shell/TransferLeftovers.h"

// Qt
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

// System
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <map>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace zel::shell {

namespace {

std::atomic<bool> g_renameFlagsRefused{false};

// How copies were made durable, for the tests of a batch's road.
std::atomic<int> g_fileSyncs{0};
std::atomic<int> g_dataWriteOuts{0};
std::atomic<int> g_fileSystemSyncs{0};

// A copy is moved in chunks, so that a cancelled or failing disk is noticed
// soon and the write fault point can cut at any offset.
constexpr qint64 kChunk = 8 << 20;

// The error number of a copy whose byte count or names differ from its source.
constexpr int kCopyDiffers = EIO;

struct Fd
{
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    void reset(int f = -1)
    {
        if (fd >= 0)
            ::close(fd);
        fd = f;
    }
    explicit operator bool() const { return fd >= 0; }
    int release() { return std::exchange(fd, -1); }
};

void setError(QString* error, int code)
{
    if (error)
        *error = QString::fromLocal8Bit(std::strerror(code));
}

QByteArray withoutTrailingSlashes(QByteArray path)
{
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return path;
}

QByteArray parentOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

QByteArray nameOf(const QByteArray& path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

QByteArray join(const QByteArray& folder, const QByteArray& name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

bool sameEntry(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int renameWithFlags(const char* from, const char* to, unsigned flags)
{
    if (g_renameFlagsRefused) {
        errno = EINVAL;
        return -1;
    }
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, flags);
}

bool flagsRefused(int code)
{
    return code == EINVAL || code == ENOSYS;
}

// ---- Hidden names beside a target ----------------------------------------

// What a hidden name beside a target holds: a copy on its way in (or the old
// target a swap left behind), or an old target set aside that is to go back
// when its place is still empty.
enum class Hidden { Staging, Aside };

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kAlphabetSize = sizeof kAlphabet - 1;

// A hidden name has one fixed form, ".<name>.zel~<kind><random><check><check>":
// the marker ".zel~", the kind ('S' staging, 'A' aside), eight random
// characters and two checks of four. A check covers the name, the kind, the
// random part and the inode number of an entry that may stand under the name
// (0 for none), so a user's own dot file, and any entry that merely took such
// a name, is never taken for a leftover. A folder must match its own inode:
// a staging folder is made under a name without checks and renamed once its
// inode is known; an old target set aside is named after its inode; a
// staging entry's second check names the target it may be exchanged with.
constexpr char kMarker[] = ".zel~";
constexpr int kMarkerSize = sizeof kMarker - 1;
constexpr int kRandomSize = 8;
constexpr int kCheckSize = 4;
constexpr int kSuffixSize = kMarkerSize + 1 + kRandomSize + 2 * kCheckSize;

char kindLetter(Hidden kind)
{
    return kind == Hidden::Aside ? 'A' : 'S';
}

QByteArray checkOf(const QByteArray& name, Hidden kind, const char* random, quint64 inode)
{
    quint64 h = 14695981039346656037ull;
    auto mix = [&](uchar c) {
        h ^= c;
        h *= 1099511628211ull;
    };
    for (char c : name)
        mix(uchar(c));
    mix(0);
    mix(uchar(kindLetter(kind)));
    for (int i = 0; i < kRandomSize; ++i)
        mix(uchar(random[i]));
    for (int i = 0; i < 8; ++i)
        mix(uchar(inode >> (8 * i)));
    QByteArray check(kCheckSize, Qt::Uninitialized);
    for (char& c : check) {
        c = kAlphabet[h % kAlphabetSize];
        h /= kAlphabetSize;
    }
    return check;
}

struct HiddenName
{
    Hidden kind = Hidden::Staging;
    QByteArray name;          // the name it stands beside
    QByteArray random;        // kRandomSize characters
    QByteArray first, second; // the checks
};

QByteArray randomPart()
{
    QByteArray random(kRandomSize, Qt::Uninitialized);
    for (char& c : random)
        c = kAlphabet[QRandomGenerator::global()->bounded(kAlphabetSize)];
    return random;
}

QByteArray hiddenName(const QByteArray& name, Hidden kind, const QByteArray& random, quint64 first,
                      quint64 second)
{
    return '.' + name + kMarker + kindLetter(kind) + random + checkOf(name, kind, random.constData(), first) +
           checkOf(name, kind, random.constData(), second);
}

// The name a staging folder is made under before its inode is known: its
// checks are no characters of the alphabet, so it is never taken for a
// leftover.
QByteArray provisionalName(const QByteArray& name, const QByteArray& random)
{
    return '.' + name + kMarker + 'S' + random + QByteArray(2 * kCheckSize, '-');
}

// True when a folder entry has the form of a hidden name of ours; it proves
// nothing about the entry under it.
bool parseHiddenName(const QByteArray& entry, HiddenName& parsed)
{
    const qsizetype suffix = entry.size() - kSuffixSize;
    if (suffix < 2 || entry[0] != '.' || std::memcmp(entry.constData() + suffix, kMarker, kMarkerSize) != 0)
        return false;
    const char kind = entry[suffix + kMarkerSize];
    if (kind != 'S' && kind != 'A')
        return false;
    const qsizetype random = suffix + kMarkerSize + 1;
    for (qsizetype i = random; i < entry.size(); ++i) {
        if (!std::strchr(kAlphabet, entry[i]) || entry[i] == 0)
            return false;
    }
    parsed.kind = kind == 'A' ? Hidden::Aside : Hidden::Staging;
    parsed.name = entry.mid(1, suffix - 1);
    parsed.random = entry.mid(random, kRandomSize);
    parsed.first = entry.mid(random + kRandomSize, kCheckSize);
    parsed.second = entry.mid(random + kRandomSize + kCheckSize, kCheckSize);
    return true;
}

// True when the entry `st` under the hidden name is the one the program put
// there: its inode matches a check, or it is a staging file or link, made
// under its name at once, whose first check names no inode. A folder is
// taken only on its own inode.
bool provenOurs(const HiddenName& hidden, const struct stat& st)
{
    const QByteArray own = checkOf(hidden.name, hidden.kind, hidden.random.constData(), st.st_ino);
    if (own == hidden.first || own == hidden.second)
        return true;
    return hidden.kind == Hidden::Staging && !S_ISDIR(st.st_mode) &&
           checkOf(hidden.name, hidden.kind, hidden.random.constData(), 0) == hidden.first;
}

// ---- Small file system steps ----------------------------------------------

std::vector<QByteArray> entriesOf(const QByteArray& folder, int& code)
{
    std::vector<QByteArray> names;
    code = 0;
    DIR* dir = ::opendir(folder.constData());
    if (!dir) {
        code = errno;
        return names;
    }
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            code = errno;
            break;
        }
        const char* n = entry->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        names.emplace_back(n);
    }
    ::closedir(dir);
    return names;
}

// Removes a file, link or folder tree; links are removed, never followed.
// `point`, when given, is a fault point passed after every removed entry.
int removeTree(const QByteArray& path, const char* point = nullptr)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return errno == ENOENT ? 0 : errno;
    if (S_ISDIR(st.st_mode)) {
        int code = 0;
        const std::vector<QByteArray> names = entriesOf(path, code);
        if (code)
            return code;
        for (const QByteArray& name : names) {
            if (const int failed = removeTree(join(path, name), point))
                return failed;
        }
        if (::rmdir(path.constData()) != 0)
            return errno;
    } else if (::unlink(path.constData()) != 0) {
        return errno;
    }
    return point ? FaultPoint(point) : 0;
}

// Syncs a folder's entries. File systems that can't sync a folder say EINVAL;
// that is no failure of ours.
int syncFolder(const QByteArray& folder)
{
    Fd fd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return errno;
    if (::fsync(fd.fd) != 0 && errno != EINVAL)
        return errno;
    return 0;
}

// Takes the lock a transfer holds on its hidden entries while it works, so
// that a transfer running beside it doesn't take them for leftovers. True
// only when the lock is taken: one another holds, and one the file system
// can't give (NFS emulates it by a record lock, which a descriptor open for
// reading can't take exclusively), both answer false.
bool lockEntry(int fd, bool wait)
{
    while (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

Fd openForLock(const QByteArray& path)
{
    return Fd(::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
}

// Opens and locks a hidden entry for the sweep: opened for writing where it
// can be, so that a file on NFS can take the lock. False when the entry
// can't be opened or locked; it may then be in use, and stays.
bool lockForSweep(const QByteArray& path, Fd& fd)
{
    if (const int code = FaultPoint("sweep.open")) {
        errno = code;
        return false;
    }
    fd.reset(::open(path.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd)
        fd.reset(openForLock(path).release());
    if (!fd)
        return false;
    if (const int code = FaultPoint("sweep.lock")) {
        errno = code;
        return false;
    }
    return lockEntry(fd.fd, false);
}

int renameNoReplaceCode(const QByteArray& from, const QByteArray& to);

// True when the entry `name` of `folder` is a hidden entry the program made.
bool isTransferEntry(const QByteArray& folder, const QByteArray& name, HiddenName& hidden)
{
    struct stat st;
    return parseHiddenName(name, hidden) && ::lstat(join(folder, name).constData(), &st) == 0 &&
           provenOurs(hidden, st);
}

// Clears what killed transfers left in a folder: a copy on its way in is
// deleted; an old target set aside goes back when its place is empty, and is
// deleted otherwise. Only entries proven the program's own are touched, and
// of those not the ones another transfer still holds.
void clearLeftovers(const QByteArray& folder)
{
    int code = 0;
    for (const QByteArray& entry : entriesOf(folder, code)) {
        HiddenName hidden;
        if (!isTransferEntry(folder, entry, hidden))
            continue;
        const QByteArray path = join(folder, entry);
        Fd fd;
        if (!lockForSweep(path, fd))
            continue; // in use, or not to be told
        const QByteArray original = join(folder, hidden.name);
        struct stat st;
        if (hidden.kind == Hidden::Aside && ::lstat(original.constData(), &st) != 0 && errno == ENOENT &&
            renameNoReplaceCode(path, original) == 0)
            continue;
        removeTree(path);
    }
}

// ---- The no-replace rename ------------------------------------------------

int renameNoReplaceCode(const QByteArray& from, const QByteArray& to)
{
    if (renameWithFlags(from.constData(), to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (!flagsRefused(errno))
        return errno;
    // Without the flag: an empty placeholder of the source's kind takes the
    // name, which fails when anything holds it, and the source is renamed
    // over the placeholder. A folder is only ever renamed over an empty
    // folder, a file over a file.
    struct stat source;
    if (::lstat(from.constData(), &source) != 0)
        return errno;
    const bool folder = S_ISDIR(source.st_mode);
    if (folder) {
        if (::mkdir(to.constData(), 0700) != 0)
            return errno;
    } else {
        Fd fd(::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd)
            return errno;
    }
    struct stat placeholder;
    if (::lstat(to.constData(), &placeholder) != 0)
        return errno;
    if (::rename(from.constData(), to.constData()) == 0)
        return 0;
    const int code = errno;
    struct stat now;
    if (::lstat(to.constData(), &now) == 0 && sameEntry(now, placeholder))
        folder ? ::rmdir(to.constData()) : ::unlink(to.constData());
    return code;
}

// ---- Copying ----------------------------------------------------------------

// Copies the rest of `in` to `out`, every read and write checked; the count
// of bytes must come to `size`.
int copyData(int in, int out, qint64 size)
{
    qint64 done = 0;
    bool kernelCopy = true;
    std::unique_ptr<char[]> buffer;
    for (;;) {
        qint64 want = kChunk;
        const bool cut = FaultWriteCut("transfer.write", done, want);
        qint64 got = 0;
        if (want > 0 && kernelCopy) {
            got = ::copy_file_range(in, nullptr, out, nullptr, size_t(want), 0);
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
                    return errno;
                kernelCopy = false;
                continue;
            }
        } else if (want > 0) {
            if (!buffer)
                buffer = std::make_unique_for_overwrite<char[]>(size_t(kChunk));
            got = ::read(in, buffer.get(), size_t(want));
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            for (qint64 written = 0; written < got;) {
                const ssize_t w = ::write(out, buffer.get() + written, size_t(got - written));
                if (w < 0) {
                    if (errno == EINTR)
                        continue;
                    return errno;
                }
                written += w;
            }
        }
        // Starts the disk on what is written so far, so that the sync at the
        // end waits for little more than the last chunk.
        if (got > 0)
            ::sync_file_range(out, done, got, SYNC_FILE_RANGE_WRITE);
        done += got;
        if (cut && got == want) {
            if (const int code = FaultPoint("transfer.write"))
                return code;
            continue;
        }
        if (got == 0)
            break;
    }
    return done == size ? 0 : kCopyDiffers;
}

// Copies a regular file into the new, empty file `out`: data, permissions
// (writable by the owner) and modification time. `size` gets the source's
// size. Not yet synced: syncFileCopy follows.
int writeFileCopy(const QByteArray& from, int out, qint64& size)
{
    // Not blocking: a pipe under a file's name must not hang the copy.
    Fd in(::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!in)
        return errno;
    struct stat st;
    if (::fstat(in.fd, &st) != 0)
        return errno;
    if (!S_ISREG(st.st_mode))
        return EINVAL;
    ::fcntl(in.fd, F_SETFL, ::fcntl(in.fd, F_GETFL) & ~O_NONBLOCK);
    if (const int code = copyData(in.fd, out, st.st_size))
        return code;
    if (::fchmod(out, (st.st_mode & 0777) | S_IWUSR) != 0)
        return errno;
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(out, times) != 0)
        return errno;
    size = st.st_size;
    return 0;
}

// Syncs a written copy and checks it holds `size` bytes. With `dataOnly`
// its data is written out and its write errors seen, and a sync of the
// whole file system (one disk flush for many files) is to make it durable.
int syncFileCopy(int out, qint64 size, bool dataOnly = false)
{
    if (const int code = FaultPoint("transfer.fsync"))
        return code;
    const int synced = dataOnly ? ::sync_file_range(out, 0, 0,
                                                    SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                                                        SYNC_FILE_RANGE_WAIT_AFTER)
                                : ::fsync(out);
    if (synced != 0)
        return errno;
    ++(dataOnly ? g_dataWriteOuts : g_fileSyncs);
    struct stat copied;
    if (::fstat(out, &copied) != 0)
        return errno;
    return copied.st_size == size ? 0 : kCopyDiffers;
}

int copyFileInto(const QByteArray& from, int out)
{
    qint64 size = 0;
    const int code = writeFileCopy(from, out, size);
    return code ? code : syncFileCopy(out, size);
}

int copyLink(const QByteArray& from, const QByteArray& to)
{
    QByteArray target(PATH_MAX, Qt::Uninitialized);
    const ssize_t length = ::readlink(from.constData(), target.data(), size_t(target.size()));
    if (length < 0)
        return errno;
    target.truncate(length);
    return ::symlink(target.constData(), to.constData()) == 0 ? 0 : errno;
}

// Copies a folder's contents into the new, empty folder `to`, then gives it
// the source's permissions (writable by the owner) and time and syncs it.
// The hidden entries of transfers (a killed one's leftovers, or this copy's
// own staging folder when a folder is copied into itself) are not copied.
int copyFolderInto(const QByteArray& from, const QByteArray& to);

int copyEntry(const QByteArray& from, const QByteArray& to)
{
    struct stat st;
    if (::lstat(from.constData(), &st) != 0)
        return errno;
    if (S_ISLNK(st.st_mode))
        return copyLink(from, to);
    if (S_ISDIR(st.st_mode)) {
        if (::mkdir(to.constData(), 0700) != 0)
            return errno;
        return copyFolderInto(from, to);
    }
    if (!S_ISREG(st.st_mode))
        return EINVAL;
    Fd out(::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out)
        return errno;
    const int code = copyFileInto(from, out.fd);
    if (code == 0 && ::close(std::exchange(out.fd, -1)) != 0)
        return errno;
    return code;
}

int copyFolderInto(const QByteArray& from, const QByteArray& to)
{
    struct stat st;
    if (::stat(from.constData(), &st) != 0)
        return errno;
    int code = 0;
    for (const QByteArray& name : entriesOf(from, code)) {
        HiddenName hidden;
        if (isTransferEntry(from, name, hidden))
            continue;
        if (const int failed = copyEntry(join(from, name), join(to, name)))
            return failed;
    }
    if (code)
        return code;
    if (::chmod(to.constData(), (st.st_mode & 0777) | S_IRWXU) != 0)
        return errno;
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::utimensat(AT_FDCWD, to.constData(), times, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    return syncFolder(to);
}

// True when `to` holds what `from` holds: the same kind of entry, the same
// size for a file, the same target for a link, the same names in a folder.
int verifyCopy(const QByteArray& from, const QByteArray& to)
{
    struct stat a, b;
    if (::lstat(from.constData(), &a) != 0 || ::lstat(to.constData(), &b) != 0)
        return errno;
    if ((a.st_mode & S_IFMT) != (b.st_mode & S_IFMT))
        return kCopyDiffers;
    if (S_ISREG(a.st_mode))
        return a.st_size == b.st_size ? 0 : kCopyDiffers;
    if (S_ISLNK(a.st_mode))
        return a.st_size == b.st_size ? 0 : kCopyDiffers;
    if (!S_ISDIR(a.st_mode))
        return 0;
    int code = 0;
    std::vector<QByteArray> names = entriesOf(from, code);
    if (code)
        return code;
    std::erase_if(names, [&](const QByteArray& name) {
        HiddenName hidden;
        return isTransferEntry(from, name, hidden);
    });
    std::vector<QByteArray> copied = entriesOf(to, code);
    if (code)
        return code;
    std::sort(names.begin(), names.end());
    std::sort(copied.begin(), copied.end());
    if (names != copied)
        return kCopyDiffers;
    for (const QByteArray& name : names) {
        if (const int failed = verifyCopy(join(from, name), join(to, name)))
            return failed;
    }
    return 0;
}

// Makes an empty staging folder in `folder` whose hidden name's first check
// is its own inode: made under a provisional name, locked, then renamed, so
// no sweep takes it before it is locked. `path` gets its path.
int makeFolderNamedByInode(const QByteArray& folder, const QByteArray& name, const QByteArray& random,
                           quint64 targetInode, QByteArray& path, Fd& lock)
{
    const QByteArray provisional = join(folder, provisionalName(name, random));
    if (::mkdir(provisional.constData(), 0700) != 0)
        return errno;
    lock.reset(::open(provisional.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    int code = lock && ::fstat(lock.fd, &st) == 0 ? 0 : errno;
    if (code == 0) {
        lockEntry(lock.fd, true);
        const QByteArray named =
            join(folder, hiddenName(name, Hidden::Staging, random, st.st_ino, targetInode));
        code = renameNoReplaceCode(provisional, named);
        if (code == 0) {
            path = named;
            return 0;
        }
    }
    lock.reset();
    ::rmdir(provisional.constData());
    return code;
}

// Writes all of `bytes` to `out` in chunks; `point` may cut a write at any
// offset.
int writeBytes(int out, const QByteArray& bytes, const char* point)
{
    for (qint64 done = 0; done < bytes.size();) {
        qint64 want = std::min<qint64>(bytes.size() - done, kChunk);
        const bool cut = FaultWriteCut(point, done, want);
        const ssize_t w = want > 0 ? ::write(out, bytes.constData() + done, size_t(want)) : 0;
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        done += w;
        if (cut && w == want) {
            if (const int code = FaultPoint(point))
                return code;
        }
    }
    return 0;
}

// A copy made under a hidden name beside its target, locked while it is
// made. Unless released, it is deleted when it goes out of scope.
class Staging
{
public:
    ~Staging()
    {
        if (!m_path.isEmpty())
            removeTree(m_path);
    }
    const QByteArray& path() const { return m_path; }
    void release() { m_path.clear(); }

    // Copies `from` (lstat in `st`) beside `target`. A folder or link is
    // synced and verified at once; a file is written, and seal() syncs and
    // verifies it, so that many files written first are synced together.
    int make(const QByteArray& from, const struct stat& st, const QByteArray& target)
    {
        const QByteArray folder = parentOf(target);
        const QByteArray name = nameOf(target);
        // The target this copy may later be exchanged with.
        struct stat old;
        const quint64 targetInode = ::lstat(target.constData(), &old) == 0 ? old.st_ino : 0;
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QByteArray random = randomPart();
            const QByteArray path = join(folder, hiddenName(name, Hidden::Staging, random, 0, targetInode));
            int code = 0;
            if (S_ISLNK(st.st_mode))
                code = copyLink(from, path);
            else if (S_ISDIR(st.st_mode))
                code = makeFolderNamedByInode(folder, name, random, targetInode, m_path, m_lock);
            else if (S_ISREG(st.st_mode)) {
                m_lock.reset(
                    ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
                code = m_lock ? 0 : errno;
            } else
                return EINVAL;
            if (code == EEXIST)
                continue;
            if (code)
                return code;
            if (!S_ISDIR(st.st_mode))
                m_path = path;
            break;
        }
        if (m_path.isEmpty())
            return EEXIST;
        if (S_ISLNK(st.st_mode))
            return 0;
        if (S_ISDIR(st.st_mode)) {
            if (const int code = copyFolderInto(from, m_path))
                return code;
        } else {
            lockEntry(m_lock.fd, true);
            m_unsealed = true;
            return writeFileCopy(from, m_lock.fd, m_size);
        }
        return verifyCopy(from, m_path);
    }

    // Writes `bytes` with permissions `mode` beside `target` as a file's new
    // contents; seal() syncs it. `writePoint` is passed as it is written.
    int makeBytes(const QByteArray& target, const QByteArray& bytes, mode_t mode, const char* writePoint)
    {
        const QByteArray folder = parentOf(target);
        const QByteArray name = nameOf(target);
        struct stat old;
        const quint64 targetInode = ::lstat(target.constData(), &old) == 0 ? old.st_ino : 0;
        for (int attempt = 0; attempt < 100 && !m_lock; ++attempt) {
            const QByteArray path =
                join(folder, hiddenName(name, Hidden::Staging, randomPart(), 0, targetInode));
            m_lock.reset(
                ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (m_lock)
                m_path = path;
            else if (errno != EEXIST)
                return errno;
        }
        if (!m_lock)
            return EEXIST;
        lockEntry(m_lock.fd, true);
        if (const int code = writeBytes(m_lock.fd, bytes, writePoint))
            return code;
        if (::fchmod(m_lock.fd, mode) != 0)
            return errno;
        m_unsealed = true;
        m_size = bytes.size();
        return 0;
    }

    // Syncs and verifies a file written by make() or makeBytes() (see
    // syncFileCopy); new contents have no source to compare with.
    int seal(const QByteArray& from, bool dataOnly)
    {
        if (!m_unsealed)
            return 0;
        m_unsealed = false;
        const int code = syncFileCopy(m_lock.fd, m_size, dataOnly);
        return code || from.isEmpty() ? code : verifyCopy(from, m_path);
    }

private:
    QByteArray m_path;
    Fd m_lock;
    bool m_unsealed = false;
    qint64 m_size = 0;
};

// Deletes an old target once its replacement is in. A failure is no failure
// of the transfer: what stays is a leftover the next transfer clears.
void removeReplaced(const QByteArray& path)
{
    if (FaultPoint("transfer.delete") == 0)
        removeTree(path);
}

// Replaces `target` by `copy`. A file over a file is one rename. Otherwise,
// for a copy made beside the target, the two are exchanged in one step where
// the file system can; else the old target is set aside under a hidden name,
// the copy renamed in, and the old one deleted; a failure before the copy is
// in puts the old one back.
int swapInto(const QByteArray& copy, const QByteArray& target, bool besideTarget)
{
    struct stat c, t;
    if (::lstat(copy.constData(), &c) != 0)
        return errno;
    if (::lstat(target.constData(), &t) != 0)
        return errno == ENOENT ? renameNoReplaceCode(copy, target) : errno;
    if (sameEntry(c, t))
        return ::rename(copy.constData(), target.constData()) == 0 ? 0 : errno;
    if (!S_ISDIR(c.st_mode) && !S_ISDIR(t.st_mode))
        return ::rename(copy.constData(), target.constData()) == 0 ? 0 : errno;
    if (besideTarget) {
        if (renameWithFlags(copy.constData(), target.constData(), RENAME_EXCHANGE) == 0) {
            // The old target now holds the copy's hidden name.
            FaultPoint("transfer.swapped");
            removeReplaced(copy);
            return 0;
        }
        if (!flagsRefused(errno))
            return errno;
    }
    const QByteArray folder = parentOf(target);
    const QByteArray name = nameOf(target);
    // Locked before it moves, so no transfer beside this one puts it back.
    const Fd lock = openForLock(target);
    if (lock)
        lockEntry(lock.fd, true);
    QByteArray aside;
    int code = EEXIST;
    for (int attempt = 0; attempt < 100 && code == EEXIST; ++attempt) {
        aside = join(folder, hiddenName(name, Hidden::Aside, randomPart(), t.st_ino, t.st_ino));
        code = renameNoReplaceCode(target, aside);
    }
    if (code)
        return code;
    code = FaultPoint("transfer.aside");
    if (code == 0)
        code = renameNoReplaceCode(copy, target);
    if (code) {
        renameNoReplaceCode(aside, target);
        return code;
    }
    FaultPoint("transfer.swapped");
    removeReplaced(aside);
    return 0;
}

TransferResult finish(int code, QString* error)
{
    if (code == 0)
        return TransferResult::Done;
    if (code == EEXIST)
        return TransferResult::Exists;
    setError(error, code);
    return TransferResult::Failed;
}

// One copy on its way in: staged beside its target, then settled.
struct PendingCopy
{
    QByteArray source; // empty for new contents
    QByteArray target;
    bool replace = false;
    QByteArray renamePoint = QByteArrayLiteral("transfer.rename");
    int code = 0;
    std::unique_ptr<Staging> staging;
};

// Makes the copy beside its target (the target's folder already cleared of
// leftovers); a file is written, not yet synced.
void stageCopy(PendingCopy& copy)
{
    struct stat st;
    if (!copy.replace && ::lstat(copy.target.constData(), &st) == 0) {
        copy.code = EEXIST;
        return;
    }
    if (::lstat(copy.source.constData(), &st) != 0) {
        copy.code = errno;
        return;
    }
    copy.staging = std::make_unique<Staging>();
    copy.code = copy.staging->make(copy.source, st, copy.target);
    if (copy.code)
        copy.staging.reset();
}

// A target folder of a batch, open from before its first copy was written,
// so that the file system's sync reports any write error since.
struct TargetFolder
{
    Fd fd;
    // True when one sync of the file system makes what was written durable.
    bool syncsWhole = false;
};
using TargetFolders = std::map<QByteArray, TargetFolder>;

// True when the file system of `fd` is a local one whose syncfs writes every
// file's data and flushes the disk. Elsewhere it may not: on FUSE (ntfs-3g,
// sshfs, gvfs) it sends nothing to the server, on SMB/CIFS no flush, on FAT
// and exFAT no flush of the disk's cache; fsync does each.
bool syncsWholeFileSystem(int fd)
{
    qint64 type = 0;
    if (!FaultNumber("transfer.statfs", type)) {
        struct statfs fs;
        if (fd < 0 || ::fstatfs(fd, &fs) != 0)
            return false;
        type = qint64(fs.f_type);
    }
    switch (type) {
    case EXT4_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
}

// Puts staged copies in place: all synced first, then all renamed in, then
// each folder synced once. A kill at any step leaves every target old or
// whole; what stays under hidden names is cleared by the next transfer.
// Many copies into `folders` on a file system that honours its sync are
// synced by one sync of it after each one's data is written out; otherwise
// each file is synced.
void settleCopies(std::vector<PendingCopy>& copies, const TargetFolders* folders = nullptr)
{
    const bool many = folders && std::count_if(copies.begin(), copies.end(), [](const PendingCopy& copy) {
                                     return bool(copy.staging);
                                 }) > 1;
    const auto syncsWhole = [&](const PendingCopy& copy) {
        if (!many)
            return false;
        const auto folder = folders->find(parentOf(copy.target));
        return folder != folders->end() && folder->second.syncsWhole;
    };
    for (PendingCopy& copy : copies) {
        if (copy.staging && (copy.code = copy.staging->seal(copy.source, syncsWhole(copy))) != 0)
            copy.staging.reset();
    }
    if (many) {
        for (const auto& entry : *folders) {
            // A named reference, not a structured binding: clang 14 refuses
            // a lambda that captures a binding.
            const QByteArray& folder = entry.first;
            const TargetFolder& target = entry.second;
            const bool any =
                target.syncsWhole && std::any_of(copies.begin(), copies.end(), [&](const PendingCopy& copy) {
                    return copy.staging && parentOf(copy.target) == folder;
                });
            int code = any ? FaultPoint("transfer.syncfs") : 0;
            if (any && code == 0) {
                code = !target.fd ? EBADF : ::syncfs(target.fd.fd) == 0 ? 0 : errno;
                if (code == 0)
                    ++g_fileSystemSyncs;
            }
            for (PendingCopy& copy : copies) {
                if (code && copy.staging && parentOf(copy.target) == folder) {
                    copy.code = code;
                    copy.staging.reset();
                }
            }
        }
    }
    std::vector<QByteArray> renamedInto;
    for (PendingCopy& copy : copies) {
        if (!copy.staging)
            continue;
        int code = FaultPoint(copy.renamePoint.constData());
        if (code == 0)
            code = renameNoReplaceCode(copy.staging->path(), copy.target);
        if (code == EEXIST && copy.replace)
            code = swapInto(copy.staging->path(), copy.target, true);
        copy.code = code;
        if (code) {
            copy.staging.reset();
            continue;
        }
        copy.staging->release();
        copy.staging.reset();
        const QByteArray folder = parentOf(copy.target);
        if (std::find(renamedInto.begin(), renamedInto.end(), folder) == renamedInto.end())
            renamedInto.push_back(folder);
    }
    for (const QByteArray& folder : renamedInto) {
        int code = FaultPoint("transfer.folder");
        if (code == 0)
            code = syncFolder(folder);
        if (code == 0)
            continue;
        for (PendingCopy& copy : copies) {
            if (copy.code == 0 && parentOf(copy.target) == folder)
                copy.code = code;
        }
    }
}

int copyCode(const QByteArray& source, const QByteArray& target, bool replace)
{
    clearLeftovers(parentOf(target));
    std::vector<PendingCopy> copies(1);
    copies[0].source = source;
    copies[0].target = target;
    copies[0].replace = replace;
    stageCopy(copies[0]);
    settleCopies(copies);
    return copies[0].code;
}

} // namespace

// ---- Many copies at once --------------------------------------------------

// At most this many written copies wait for their sync: each holds its
// file open (and locked) until it is renamed in.
constexpr size_t kBatchFiles = 128;

struct CopyBatch::Pending
{
    std::vector<PendingCopy> copies;
    std::vector<int> indexes; // each copy's index among the results
    std::vector<int> codes;   // by index; -1 while not yet settled
    TargetFolders folders;    // each cleared of leftovers once
    bool syncEachFile = false;

    // Clears a target folder of leftovers and holds it open, once.
    void enterFolder(const QByteArray& folder);
    // Keeps a staged copy for the commit, or the outcome of one that failed.
    int keep(PendingCopy copy, CopyBatch& batch);
};

CopyBatch::CopyBatch(bool syncEachFile) : m_pending(std::make_unique<Pending>())
{
    m_pending->syncEachFile = syncEachFile;
}

CopyBatch::~CopyBatch() = default;

void CopyBatch::Pending::enterFolder(const QByteArray& folder)
{
    if (folders.contains(folder))
        return;
    clearLeftovers(folder);
    TargetFolder& target = folders[folder];
    target.fd.reset(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    target.syncsWhole = syncsWholeFileSystem(target.fd.fd);
}

int CopyBatch::Pending::keep(PendingCopy copy, CopyBatch& batch)
{
    const int index = int(codes.size());
    if (!copy.staging) {
        codes.push_back(copy.code);
        return index;
    }
    codes.push_back(-1);
    copies.push_back(std::move(copy));
    indexes.push_back(index);
    if (copies.size() >= kBatchFiles)
        batch.commit();
    return index;
}

int CopyBatch::add(const QString& from, const QString& to, bool replace)
{
    PendingCopy copy;
    copy.source = withoutTrailingSlashes(QFile::encodeName(from));
    copy.target = withoutTrailingSlashes(QFile::encodeName(to));
    copy.replace = replace;
    m_pending->enterFolder(parentOf(copy.target));
    stageCopy(copy);
    return m_pending->keep(std::move(copy), *this);
}

int CopyBatch::replaceContents(const QString& path, const QByteArray& bytes, const char* faultStage)
{
    PendingCopy copy;
    copy.target = QFile::encodeName(path);
    copy.replace = true;
    copy.renamePoint = QByteArray(faultStage) + ".rename";
    struct stat st;
    mode_t mode = 0644;
    if (::lstat(copy.target.constData(), &st) == 0) {
        // A link keeps pointing where it did; the file it names changes.
        if (S_ISLNK(st.st_mode))
            copy.target = QFile::encodeName(QFileInfo(path).canonicalFilePath());
        if (::stat(copy.target.constData(), &st) == 0)
            mode = st.st_mode & 0777;
    }
    m_pending->enterFolder(parentOf(copy.target));
    copy.staging = std::make_unique<Staging>();
    copy.code =
        copy.staging->makeBytes(copy.target, bytes, mode, (QByteArray(faultStage) + ".write").constData());
    if (copy.code)
        copy.staging.reset();
    return m_pending->keep(std::move(copy), *this);
}

int CopyBatch::waiting() const
{
    return int(m_pending->copies.size());
}

void CopyBatch::commit()
{
    settleCopies(m_pending->copies, m_pending->syncEachFile ? nullptr : &m_pending->folders);
    for (size_t i = 0; i < m_pending->copies.size(); ++i)
        m_pending->codes[size_t(m_pending->indexes[i])] = m_pending->copies[i].code;
    m_pending->copies.clear();
    m_pending->indexes.clear();
}

TransferResult CopyBatch::result(int index, QString* error) const
{
    const int code =
        index >= 0 && size_t(index) < m_pending->codes.size() ? m_pending->codes[size_t(index)] : EINVAL;
    // A copy not yet committed has not taken its name.
    return finish(code < 0 ? EAGAIN : code, error);
}

bool hasTransferForm(const char* name)
{
    HiddenName hidden;
    return name[0] == '.' && parseHiddenName(QByteArray(name), hidden);
}

void clearTransferLeftovers(const QByteArray& folder)
{
    clearLeftovers(folder);
}

void setRenameFlagsRefusedForTest(bool refused)
{
    g_renameFlagsRefused = refused;
}

SyncCounts takeSyncCountsForTest()
{
    return {g_fileSyncs.exchange(0), g_dataWriteOuts.exchange(0), g_fileSystemSyncs.exchange(0)};
}

TransferResult renameNoReplace(const QString& from, const QString& to, QString* error)
{
    return finish(renameNoReplaceCode(QFile::encodeName(from), withoutTrailingSlashes(QFile::encodeName(to))),
                  error);
}

TransferResult copyPath(const QString& from, const QString& to, bool replace, QString* error)
{
    return finish(copyCode(QFile::encodeName(from), withoutTrailingSlashes(QFile::encodeName(to)), replace),
                  error);
}

TransferResult movePath(const QString& from, const QString& to, bool replace, QString* error)
{
    const QByteArray source = withoutTrailingSlashes(QFile::encodeName(from));
    const QByteArray target = withoutTrailingSlashes(QFile::encodeName(to));
    clearLeftovers(parentOf(target));
    struct stat st;
    if (::lstat(source.constData(), &st) != 0)
        return finish(errno, error);
    int code = FaultPoint("move.rename");
    if (code == 0)
        code = renameNoReplaceCode(source, target);
    if (code == EEXIST && replace)
        code = swapInto(source, target, false);
    if (code == 0) {
        syncFolder(parentOf(target));
        syncFolder(parentOf(source));
        return TransferResult::Done;
    }
    if (code != EXDEV)
        return finish(code, error);
    // Another file system: copy, verify the copy whole where it now stands,
    // and only then remove the source.
    code = copyCode(source, target, replace);
    if (code == 0)
        code = verifyCopy(source, target);
    if (code == 0)
        code = FaultPoint("move.verified");
    if (code == 0)
        code = removeTree(source, "move.remove");
    if (code == 0)
        syncFolder(parentOf(source));
    return finish(code, error);
}

bool writeFileReplacing(const QString& path, const QByteArray& bytes, const char* faultStage, QString* error)
{
    CopyBatch batch;
    const int index = batch.replaceContents(path, bytes, faultStage);
    batch.commit();
    return batch.result(index, error) == TransferResult::Done;
}

} // namespace zel::shell
