#include "platform/shell/ShellOps.h"

// Qt
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>

// System
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace zel::shell {

namespace {

std::mutex g_openMutex;
OpenHandler g_openHandler;

void setError(QString* error, int code)
{
    if (error)
        *error = QString::fromLocal8Bit(std::strerror(code));
}

void setError(QString* error, const std::error_code& ec)
{
    if (error)
        *error = QString::fromStdString(ec.message());
}

fs::path toPath(const QString& path) { return fs::path(path.toStdString()); }

bool exists(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

bool copyTree(const fs::path& from, const fs::path& to, std::error_code& ec)
{
    const auto status = fs::symlink_status(from, ec);
    if (ec)
        return false;
    if (fs::is_symlink(status)) {
        fs::copy_symlink(from, to, ec);
        return !ec;
    }
    if (fs::is_directory(status)) {
        fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
        return !ec;
    }
    fs::copy_file(from, to, fs::copy_options::none, ec);
    return !ec;
}

// The template of a hidden name beside the target, where a copy is made
// before it is renamed into place.
QString besideTemplate(const QString& to)
{
    const QFileInfo target(to);
    return target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".XXXXXX");
}

// Renames a finished copy into place: over the target only with `replace`.
TransferResult moveCopyIntoPlace(const QString& copy, const QString& to, bool replace, QString* error)
{
    if (!replace)
        return renameNoReplace(copy, to, error);
    if (::rename(QFile::encodeName(copy).constData(), QFile::encodeName(to).constData()) != 0) {
        setError(error, errno);
        return TransferResult::Failed;
    }
    return TransferResult::Done;
}

// A file is copied beside the target under a hidden name and renamed into
// place, so a copy that fails half-way neither leaves a partial file nor
// costs the file it was to replace.
TransferResult copyFileThenRename(const QString& from, const QString& to, bool link, bool replace, QString* error)
{
    QTemporaryFile reserve(besideTemplate(to));
    reserve.setAutoRemove(false);
    if (!reserve.open()) {
        if (error)
            *error = reserve.errorString();
        return TransferResult::Failed;
    }
    const QString temp = reserve.fileName();
    reserve.close();
    std::error_code ec;
    if (link) {
        QFile::remove(temp);
        fs::copy_symlink(toPath(from), toPath(temp), ec);
    } else {
        fs::copy_file(toPath(from), toPath(temp), fs::copy_options::overwrite_existing, ec);
    }
    if (ec) {
        QFile::remove(temp);
        setError(error, ec);
        return TransferResult::Failed;
    }
    const TransferResult result = moveCopyIntoPlace(temp, to, replace, error);
    if (result != TransferResult::Done)
        QFile::remove(temp);
    return result;
}

} // namespace

bool fileAttributes(const QString& path, unsigned& attributes)
{
    struct statx sx;
    if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), 0, STATX_TYPE, &sx) != 0)
        return false;
    attributes = 0;
    if (S_ISDIR(sx.stx_mode))
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    if (sx.stx_attributes_mask & STATX_ATTR_COMPRESSED && sx.stx_attributes & STATX_ATTR_COMPRESSED)
        attributes |= FILE_ATTRIBUTE_COMPRESSED;
    if (sx.stx_attributes_mask & STATX_ATTR_ENCRYPTED && sx.stx_attributes & STATX_ATTR_ENCRYPTED)
        attributes |= FILE_ATTRIBUTE_ENCRYPTED;
    return true;
}

void setOpenHandler(OpenHandler handler)
{
    std::lock_guard lock(g_openMutex);
    g_openHandler = std::move(handler);
}

bool openUrl(const QUrl& url)
{
    OpenHandler handler;
    {
        std::lock_guard lock(g_openMutex);
        handler = g_openHandler;
    }
    if (handler)
        return handler(url);
    return QDesktopServices::openUrl(url);
}

bool showItemProperties(const QString& path)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    const QString service = QStringLiteral("org.freedesktop.FileManager1");
    // Asking first keeps the call from starting a long activation time-out
    // when no file manager is installed.
    if (QDBusConnectionInterface* registry = bus.interface()) {
        const auto registered = registry->isServiceRegistered(service);
        const auto activatable = registry->activatableServiceNames();
        if (!registered.value() && !(activatable.isValid() && activatable.value().contains(service)))
            return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"),
                                                       service, QStringLiteral("ShowItemProperties"));
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool moveToTrash(const QString& path, QString* error)
{
    QFile file(path);
    if (file.moveToTrash())
        return true;
    if (error)
        *error = file.errorString();
    return false;
}

bool deleteForGood(const QString& path, QString* error)
{
    std::error_code ec;
    // remove_all removes a link as a link; nothing outside the path is deleted.
    fs::remove_all(toPath(path), ec);
    if (ec) {
        setError(error, ec);
        return false;
    }
    return true;
}

TransferResult renameNoReplace(const QString& from, const QString& to, QString* error)
{
    if (::renameat2(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD, QFile::encodeName(to).constData(),
                    RENAME_NOREPLACE) == 0)
        return TransferResult::Done;
    const int code = errno;
    if (code == EEXIST)
        return TransferResult::Exists;
    if (code == EINVAL || code == ENOSYS) {
        // A file system without the no-replace flag: test, then rename.
        if (exists(to))
            return TransferResult::Exists;
        if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
            return TransferResult::Done;
        setError(error, errno);
        return TransferResult::Failed;
    }
    setError(error, code);
    return TransferResult::Failed;
}

TransferResult movePath(const QString& from, const QString& to, bool replace, QString* error)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    int code = 0;
    if (!replace) {
        if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
            return TransferResult::Done;
        code = errno;
        if (code == EEXIST)
            return TransferResult::Exists;
        if (code == EINVAL || code == ENOSYS) {
            if (exists(to))
                return TransferResult::Exists;
            code = ::rename(source.constData(), target.constData()) == 0 ? 0 : errno;
        }
    } else {
        code = ::rename(source.constData(), target.constData()) == 0 ? 0 : errno;
    }
    if (code == 0)
        return TransferResult::Done;
    if (code != EXDEV) {
        setError(error, code);
        return TransferResult::Failed;
    }
    // Another file system: copy, then remove the source.
    const TransferResult copied = copyPath(from, to, replace, error);
    if (copied != TransferResult::Done)
        return copied;
    return deleteForGood(from, error) ? TransferResult::Done : TransferResult::Failed;
}

TransferResult copyPath(const QString& from, const QString& to, bool replace, QString* error)
{
    if (exists(to) && !replace)
        return TransferResult::Exists;
    std::error_code ec;
    const auto status = fs::symlink_status(toPath(from), ec);
    if (ec) {
        setError(error, ec);
        return TransferResult::Failed;
    }
    if (!fs::is_directory(status))
        return copyFileThenRename(from, to, fs::is_symlink(status), replace, error);
    // A folder is copied whole beside the target under a hidden name first;
    // only then does a folder it replaces go, so a failed copy costs nothing.
    QTemporaryDir staging(besideTemplate(to));
    if (!staging.isValid()) {
        if (error)
            *error = staging.errorString();
        return TransferResult::Failed;
    }
    const QString copy = staging.filePath(QStringLiteral("copy"));
    if (!copyTree(toPath(from), toPath(copy), ec)) {
        setError(error, ec);
        return TransferResult::Failed;
    }
    // A folder can't be renamed over a folder that has something in it.
    if (replace && exists(to) && !deleteForGood(to, error))
        return TransferResult::Failed;
    return moveCopyIntoPlace(copy, to, replace, error);
}

} // namespace zel::shell
