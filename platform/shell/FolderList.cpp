/*
 * Reads a folder entry by entry and keeps the visible JPEG files whose names survive decoding.
 * listImageFiles applies the cheap name tests first and asks entryKind last, since that may need a
 * stat. Dot names never reach the list, but one that looks like a transfer's staging name triggers
 * a cleanup once the folder is closed.
 */
#include "platform/shell/FolderList.h"
#include "platform/shell/TransferLeftovers.h"

// Qt
#include <QFile>

// System
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace zel::shell {

bool hasJpegExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A slash after the last dot means the dot belongs to a folder, as in "a.jpg/file", so the
    // name has no extension.
    if (dot < 0 || name.indexOf(QLatin1Char('/'), dot) >= 0)
        return false;
    const QStringView ext = QStringView(name).mid(dot + 1);
    for (const char* jpeg : {"jpg", "jpeg", "jpe"}) {
        if (ext.compare(QLatin1String(jpeg), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool isImageName(const QString& name)
{
    return !name.startsWith(QLatin1Char('.')) && hasJpegExtension(name);
}

EntryKind entryKind(int folderFd, const char* name, unsigned char type)
{
    if (type == DT_REG)
        return EntryKind::File;
    if (type == DT_DIR)
        return EntryKind::Folder;
    // A link needs a stat to learn its target's type, and some file systems report DT_UNKNOWN for
    // everything; any other type is settled without one.
    if (type != DT_LNK && type != DT_UNKNOWN)
        return EntryKind::Other;
    struct stat st;
    if (::fstatat(folderFd, name, &st, 0) != 0)
        return EntryKind::Other;
    if (S_ISREG(st.st_mode))
        return EntryKind::File;
    return S_ISDIR(st.st_mode) ? EntryKind::Folder : EntryKind::Other;
}

bool decodeEntryName(const char* name, QString& text)
{
    size_t length = 0;
    bool ascii = true;
    for (; name[length]; ++length)
        ascii = ascii && uchar(name[length]) < 0x80;
    if (ascii) {
        text = QString::fromLatin1(name, qsizetype(length));
        return true;
    }
    text = QFile::decodeName(QByteArray(name, qsizetype(length)));
    // An undecodable byte turns into a replacement character, which encodes to different bytes, so
    // comparing both ways finds it.
    return QFile::encodeName(text) == QByteArrayView(name, qsizetype(length));
}

bool listImageFiles(const QString& folder, QStringList& names, QString* error)
{
    names.clear();
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const int fd = ::dirfd(dir);
    int readError = 0;
    bool leftovers = false;
    for (;;) {
        // readdir returns null both at the end and on failure; only errno tells them apart, so it
        // must be zero before each call.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            readError = errno;
            break;
        }
        QString name;
        // The name test comes first: it costs no system call.
        if (entry->d_name[0] == '.') {
            leftovers = leftovers || hasTransferForm(entry->d_name);
            continue;
        }
        if (!decodeEntryName(entry->d_name, name) || !isImageName(name))
            continue;
        if (entryKind(fd, entry->d_name, entry->d_type) == EntryKind::File)
            names.append(name);
    }
    ::closedir(dir);
    // What a killed transfer left here goes whenever the folder is read,
    // not only when the next transfer writes into it.
    if (leftovers)
        clearTransferLeftovers(QFile::encodeName(folder));
    // A listing that broke off midway is dropped whole, so a caller can't take part of a folder
    // for all of it.
    if (readError != 0) {
        names.clear();
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(readError));
        return false;
    }
    return true;
}

} // namespace zel::shell
