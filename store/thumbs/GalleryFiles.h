#pragma once

// Inside store/thumbs only: the file facts and the gallery-file scope that
// thumbnail creation, the store and the tag record need, in one place.

// Qt
#include <QString>

namespace zel::thumbs::detail {

// Last write (seconds since 1970) and length; false when the file is absent.
bool fileTimeAndSize(const QString& path, quint32& time, quint32& size);
bool isFixedDrive(const QString& path);
bool isExistingFile(const QString& path);
QString errorText(int code);

// Held while the program itself rewrites, renames or appends to a file in a
// gallery folder: folder monitoring is suspended, and the file's read-only
// and hidden attributes are cleared first.
class GalleryFileChange
{
public:
    explicit GalleryFileChange(const QString& path);
    ~GalleryFileChange();
    GalleryFileChange(const GalleryFileChange&) = delete;
    GalleryFileChange& operator=(const GalleryFileChange&) = delete;
};

} // namespace zel::thumbs::detail
