/*
 * Carries out single requests on a path or URL through the desktop, the kernel and Qt: reading
 * attributes, opening, showing properties, trashing and deleting. Opening goes through a
 * replaceable handler, the one piece of state here, guarded by a mutex. Trashing runs in a fixed
 * order: the home trash is made, Qt moves the item, and the place it landed in is checked before
 * success is reported. Failures come back as a false result, with a text where the caller passed
 * an error pointer.
 */
#include "platform/shell/ShellOps.h"

// Qt
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

// System
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace zel::shell {

namespace {

// Guards g_openHandler, which may be set and read from different threads.
std::mutex g_openMutex;
OpenHandler g_openHandler;

void setError(QString* error, const std::error_code& ec)
{
    if (error)
        *error = QString::fromStdString(ec.message());
}

// Goes through Qt's file-name encoding, so std::filesystem gets the same bytes as the direct
// system calls here.
fs::path toPath(const QString& path) { return fs::path(QFile::encodeName(path).toStdString()); }

// The home trash, made when missing: Qt makes only its last level and, when
// that fails, takes the working folder for the trash.
bool makeHomeTrash(QString* error)
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString trash = data + QStringLiteral("/Trash");
    // The order matters: the data folder must exist before mkdir can add the last level, and 0700
    // keeps the trash private to its user. The closing isDir test looks at the result itself
    // rather than relying on the calls before it.
    if (data.isEmpty() || !QDir().mkpath(data) ||
        (!QFileInfo(trash).isDir() && ::mkdir(QFile::encodeName(trash).constData(), 0700) != 0) ||
        !QFileInfo(trash).isDir()) {
        if (error)
            *error = QStringLiteral("the trash folder %1 can not be made").arg(trash);
        return false;
    }
    return true;
}

// A place inside a freedesktop trash: <trash>/files/<name>, the trash being
// the home's "Trash", a file system's ".Trash-<uid>" or its ".Trash/<uid>".
bool isTrashPlace(const QString& path)
{
    // Climbs two levels by text: "/media/card/.Trash-1000/files/a.jpg" gives ".../files", then
    // ".../.Trash-1000", whose name must carry this user's id.
    const QString files = QFileInfo(path).absolutePath();
    const QString trash = QFileInfo(files).absolutePath();
    if (QFileInfo(files).fileName() != QLatin1String("files"))
        return false;
    const QString uid = QString::number(::getuid());
    const QString name = QFileInfo(trash).fileName();
    if (trash == QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash"))
        return true;
    return name == QStringLiteral(".Trash-") + uid ||
           (name == uid && QFileInfo(QFileInfo(trash).absolutePath()).fileName() == QLatin1String(".Trash"));
}

} // namespace

bool fileAttributes(const QString& path, unsigned& attributes)
{
    // With flags 0 statx follows links, so a link to a folder reports the directory bit. On
    // failure `attributes` is left untouched.
    struct statx sx;
    if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), 0, STATX_TYPE, &sx) != 0)
        return false;
    attributes = 0;
    if (S_ISDIR(sx.stx_mode))
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    // The mask says which attributes the file system reports at all; a bit outside it means
    // unknown and is taken as not set.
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

QString documentsFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The absolute test comes first because a relative or empty location would otherwise be looked
    // up from the working folder.
    if (QFileInfo(documents).isAbsolute() && QFileInfo(documents).isDir())
        return QDir::cleanPath(documents);
    return QDir::homePath();
}

bool openUrl(const QUrl& url)
{
    OpenHandler handler;
    {
        // The handler is copied under the lock and called after it is released, so a handler that
        // calls setOpenHandler does not deadlock.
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
        // A service that is not running still passes when the bus can start it on demand. A failed
        // registration query reads as not running.
        if (!registered.value() && !(activatable.isValid() && activatable.value().contains(service)))
            return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"),
                                                       service, QStringLiteral("ShowItemProperties"));
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    // Blocks the calling thread for up to 5000 ms; an error reply or a time-out counts as false.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool moveToTrash(const QString& path, QString* error, QString* inTrash)
{
    // Must come before Qt's move, which might otherwise pick the working folder as the trash.
    if (!makeHomeTrash(error))
        return false;
    // Made absolute because the same path serves as the address to put the item back to.
    const QString from = QFileInfo(path).absoluteFilePath();
    QFile file(from);
    if (file.moveToTrash()) {
        // After a successful moveToTrash, the QFile's name is the item's new path inside the
        // trash, no longer `from`.
        if (!isTrashPlace(file.fileName())) {
            // Not where the desktop would look for it: put it back.
            QFile::rename(file.fileName(), from);
            if (error)
                *error = QStringLiteral("no trash was found for %1").arg(from);
            return false;
        }
        if (inTrash)
            *inTrash = file.fileName();
        return true;
    }
    if (error)
        *error = file.errorString();
    return false;
}

bool deleteForGood(const QString& path, QString* error)
{
    std::error_code ec;
    // remove_all removes a link as a link; nothing outside the path is deleted.
    fs::remove_all(toPath(path), ec);
    // A path that does not exist is no error for remove_all, so deleting it answers true. When a
    // folder fails partway, what was already deleted stays deleted.
    if (ec) {
        setError(error, ec);
        return false;
    }
    return true;
}

} // namespace zel::shell
