// Fuzz target: the thumbnail store reader over an arbitrary store file. Every
// count, length and offset comes from the file; reading must stop cleanly at
// damage and keep what came before it, and a record whose image bytes are
// damaged must go when it is drawn.

#include "store/thumbs/TNStorage.h"

// Qt
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// System
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    static QTemporaryDir folder;
    static const bool fixed = [] {
        // The store file lives in the folder itself, as on a fixed disk.
        CZEL_TN_Storage::setFixedDriveTest([](const QString&) { return true; });
        return true;
    }();
    (void)fixed;
    const QString path = CZEL_TN_Storage::storeFilePath(folder.path());
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    CZEL_TN_Storage store(1);
    store.EnterFolder(folder.path());
    const auto records = store.records();
    if (static_cast<int>(records.size()) != store.count())
        std::abort();
    // Every record read can be drawn again by its name, or asking for it
    // drops it (its bytes don't decode), so that the thumbnail is made anew.
    for (const TN_Record& record : records) {
        QImage thumbnail;
        const int before = store.count();
        if (!store.GetTN(thumbnail, record.name) && store.count() != before - 1)
            std::abort();
    }
    // What is left draws.
    for (const TN_Record& record : store.records()) {
        QImage thumbnail;
        if (!store.GetTN(thumbnail, record.name))
            std::abort();
    }
    store.Clear();
    QFile::remove(path);
    return 0;
}
