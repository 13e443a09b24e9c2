// Local
#include "store/thumbs/GalleryFiles.h"

// Qt
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

// System
#include <cstring>

namespace zel::thumbs::detail {

// TODO(util): forward to core/util (GetFileTimeAndSize, IsFixedDrive,
// IsExistingFile, GetErrorText, SuspendMonitoring, ClearFileAttributes) once
// it is on main.

bool fileTimeAndSize(const QString& path, quint32& time, quint32& size)
{
    const QFileInfo info(path);
    // A folder counts as absent, and on false both outputs keep what the caller had in them.
    if (!info.exists() || info.isDir())
        return false;
    time = quint32(info.lastModified().toSecsSinceEpoch());
    // Only the low 32 bits are kept: a file of 5 GiB gives 1 GiB, so compare it only with sizes
    // cut the same way.
    size = quint32(info.size());
    return true;
}

bool isFixedDrive(const QString& path)
{
    // Whatever isn't a listed network or FUSE type counts as fixed, even an empty type: "ext4"
    // gives true, "nfs4" and "fuse.sshfs" false.
    const QByteArray type = QStorageInfo(path).fileSystemType();
    return !(type.startsWith("nfs") || type == "cifs" || type == "smb3" || type == "smbfs" || type.startsWith("fuse"));
}

bool isExistingFile(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
}

QString errorText(int code)
{
    // strerror may reuse its buffer, so the text is copied at once.
    return QString::fromLocal8Bit(std::strerror(code));
}

GalleryFileChange::GalleryFileChange(const QString& path)
{
    // TODO(util): SuspendMonitoring suspend; ClearFileAttributes(path);
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::WriteOwner);
}

GalleryFileChange::~GalleryFileChange() = default;

} // namespace zel::thumbs::detail
