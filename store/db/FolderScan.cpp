#include "store/db/FolderScan.h"

// Qt
#include <QFile>

// System
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace zel::store {

namespace {
bool isJpegName(const char* name)
{
    const char* dot = std::strrchr(name, '.');
    if (!dot)
        return false;
    ++dot;
    return strcasecmp(dot, "jpg") == 0 || strcasecmp(dot, "jpeg") == 0 || strcasecmp(dot, "jpe") == 0;
}
} // namespace

bool scanJpegFiles(const QString& folder, std::vector<FolderFile>& files, QString& error)
{
    files.clear();
    // opendir and fstatat directly: names, times and sizes only, and one
    // clear errno for a folder that is gone or unreadable.
    const QByteArray path = QFile::encodeName(folder);
    DIR* dir = ::opendir(path.constData());
    if (!dir) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const int fd = ::dirfd(dir);
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry)
            break;
        if (!isJpegName(entry->d_name))
            continue;
        struct stat st;
        if (::fstatat(fd, entry->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode))
            continue;
        files.push_back({QFile::decodeName(entry->d_name), static_cast<int>(st.st_mtim.tv_sec),
                         static_cast<int>(st.st_size)});
    }
    const int readError = errno;
    ::closedir(dir);
    if (readError != 0) {
        error = QString::fromLocal8Bit(std::strerror(readError));
        files.clear();
        return false;
    }
    return true;
}

} // namespace zel::store
