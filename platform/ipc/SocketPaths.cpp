#include "platform/ipc/SocketPaths.h"

// Qt
#include <QDir>
#include <QFile>
#include <QFileInfo>

// System
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace zel::ipc {

QString socketFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString folder = (!runtime.isEmpty() && QFileInfo(runtime).isDir())
                               ? runtime + QStringLiteral("/VelmoraNet")
                               : QDir::tempPath() + QStringLiteral("/VelmoraNet-%1").arg(getuid());
    const QByteArray native = QFile::encodeName(folder);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return QString();
    // Private: another user must not reach the sockets nor plant his own.
    // A folder that is a link, or not ours, may be another user's trap
    // (the temporary folder is shared): refused, never followed or fixed.
    struct stat st = {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return QString();
    if ((st.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        return QString();
    return folder;
}

QString logViewerSocketPath()
{
    const QString folder = socketFolder();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/ZEL Log Viewer");
}

QString instanceSocketPath(const QString& applicationName)
{
    const QString folder = socketFolder();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/InstanceGateMap_") + applicationName;
}

QString instanceLockPath(const QString& applicationName)
{
    const QString socket = instanceSocketPath(applicationName);
    return socket.isEmpty() ? QString() : socket + QStringLiteral(".lock");
}

namespace {

// An exclusive flock on an open descriptor without waiting: the descriptor,
// or -1 with errno set (the descriptor closed).
int lockDescriptor(int fd)
{
    if (fd < 0)
        return -1;
    int result;
    while ((result = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (result != 0) {
        const int error = errno;
        ::close(fd);
        errno = error; // for the caller
        return -1;
    }
    return fd;
}

} // namespace

int tryLockFile(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty()) {
        errno = ENOENT;
        return -1;
    }
    int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // A folder that can't be written (a read-only mount): flock needs no
    // write access, so a lock file already there is locked all the same.
    if (fd < 0 && (errno == EROFS || errno == EACCES || errno == EPERM)) {
        const int error = errno;
        fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0 && errno == ENOENT)
            errno = error; // why none could be made is the answer
    }
    return lockDescriptor(fd);
}

int tryLockFolder(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty()) {
        errno = ENOENT;
        return -1;
    }
    return lockDescriptor(::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
}

int connectStream(const QString& path, bool nonBlocking)
{
    const QByteArray native = QFile::encodeName(path);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    if (native.isEmpty() || native.size() >= static_cast<int>(sizeof addr.sun_path)) {
        errno = ENOENT;
        return -1;
    }
    std::memcpy(addr.sun_path, native.constData(), native.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error; // for the caller
        return -1;
    }
    return fd;
}

bool isListening(const QString& path)
{
    // Non-blocking, so that a listener with a full backlog cannot hold the
    // caller: it is there, only busy.
    const int fd = connectStream(path, true);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    return errno == EAGAIN;
}

} // namespace zel::ipc
