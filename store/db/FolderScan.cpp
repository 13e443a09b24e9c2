#include "store/db/FolderScan.h"

#include "core/util/Paths.h"

// Qt
#include <QFile>

// System
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace zel::store {

bool listJpegNames(const QString& folder, QStringList& names, QString& error)
{
    names.clear();
    const QByteArray path = QFile::encodeName(folder);
    DIR* dir = ::opendir(path.constData());
    if (!dir) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const int fd = ::dirfd(dir);
    int readError = 0;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            readError = errno;
            break;
        }
        if (entry->d_name[0] == '.')
            continue;
        const QString name = QFile::decodeName(entry->d_name);
        if (!IsJpegFile(name))
            continue;
        // The entry's type saves a stat for plain files; links and file
        // systems that give no type are asked.
        bool regular = entry->d_type == DT_REG;
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            struct stat st;
            regular = ::fstatat(fd, entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
        }
        if (regular)
            names.append(name);
    }
    ::closedir(dir);
    if (readError != 0) {
        error = QString::fromLocal8Bit(std::strerror(readError));
        names.clear();
        return false;
    }
    return true;
}

} // namespace zel::store
