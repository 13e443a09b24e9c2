#include "store/db/FolderScan.h"

#include "platform/shell/FolderList.h"

namespace zel::store {

bool listJpegNames(const QString& folder, QStringList& names, QString& error)
{
    // The same lister as the main view's, so the catalogue records exactly
    // the files the view shows.
    return zel::shell::listImageFiles(folder, names, &error);
}

} // namespace zel::store
