// Local
#include "store/thumbs/ImageSettings.h"

// System
#include <mutex>

namespace zel::thumbs {

namespace {
// One mutex guards all three values. Until the first set, the settings hold the header's defaults
// and both paths are empty.
struct Values
{
    std::mutex mutex;
    ImageSettings settings;
    QString databasePath;
    QString centralFolder;
};

Values& values()
{
    // Built on the first call, which C++ makes thread-safe, so it is ready even for callers
    // running during static initialisation.
    static Values v;
    return v;
}
} // namespace

void setImageSettings(const ImageSettings& settings)
{
    std::lock_guard lock(values().mutex);
    values().settings = settings;
}

ImageSettings imageSettings()
{
    std::lock_guard lock(values().mutex);
    // The copy is complete before the lock is released, so a concurrent set can't mix old and new
    // fields.
    return values().settings;
}

void setDatabasePath(const QString& path)
{
    std::lock_guard lock(values().mutex);
    values().databasePath = path;
}

QString databasePath()
{
    std::lock_guard lock(values().mutex);
    return values().databasePath;
}

void SetCentralTNFolder(const QString& folder)
{
    std::lock_guard lock(values().mutex);
    values().centralFolder = folder;
}

QString centralTNFolder()
{
    std::lock_guard lock(values().mutex);
    return values().centralFolder;
}

} // namespace zel::thumbs
