#pragma once

// Qt
#include <QString>

namespace zel::store {

// The columns of an image row that its directory-file line is made from
// (NULL reads as 0).
struct DirectoryFileRow
{
    int serverImageId = 0;
    QString fileName;
    int orderState = 0;
    int updateTime = 0;
    int syncTime = 0;
    int uploadTime = 0;
};

// One line of "$$$_ZEL_Directory.CSV", CR LF included.
QString DirectoryFileLine(const DirectoryFileRow& row, qint64 fileSize, int width, int height);
// The cause text shown when the file cannot be written, from errno.
QString DirectoryFileErrorText(int error);

} // namespace zel::store
