#pragma once

// Qt
#include <QString>

// System
#include <vector>

namespace zel::store {

struct FolderFile
{
    QString name;
    int time = 0; // last write, seconds since 1970
    int size = 0;
};

// Lists the JPEG files ("jpg", "jpeg", "jpe", any case) directly in a folder
// with their times and sizes, without opening them. False with the reason
// when the folder is missing or cannot be read; an empty folder is true.
bool scanJpegFiles(const QString& folder, std::vector<FolderFile>& files, QString& error);

} // namespace zel::store
