// A worker adds thumbnails to a store while the user-interface thread reads
// it and saves it: the store's lock keeps both consistent (run under
// ThreadSanitizer too).

// Local
#include "store/thumbs/TNStorage.h"
#include "tests/platform/imaging/ImageFixtures.h"
#include "tests/support/TestEnvironment.h"

// System
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace zel::test;

TEST(StoreThreads, WorkerAddsWhileTheUserInterfaceReadsAndSaves)
{
    TempFolder gallery;
    constexpr int Count = 150;
    const QImage thumb = solidImage(16, 12, Qt::darkGreen);
    CZEL_TN_Storage store(1);
    store.EnterFolder(gallery.path());

    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < Count; ++i) {
            const QString name = QStringLiteral("img%1.jpg").arg(i, 4, 10, QChar('0'));
            TN_Header item;
            item.name = name;
            item.fileTime = uint32_t(i);
            // The worker's own copy: it may change its image after handing it over.
            QImage mine = thumb.copy();
            store.Lock();
            store.AddTN(name, mine, item);
            store.Unlock();
            mine.fill(Qt::black);
        }
        done = true;
    });

    int seen = 0;
    while (!done || seen < Count) {
        std::vector<TN_Header> list;
        store.Lock();
        store.Get_TN_Headers(list, false);
        QImage got;
        if (!list.empty() && store.GetTN(got, list.back().name)) {
            store.Unlock();
            // Used after the lock is gone: a copy, not the store's pixels.
            EXPECT_EQ(got.pixel(0, 0), thumb.pixel(0, 0));
        } else {
            store.Unlock();
        }
        seen = int(list.size());
        store.Flush();
    }
    worker.join();
    store.Flush();

    CZEL_TN_Storage reader(2);
    reader.EnterFolder(gallery.path());
    EXPECT_EQ(reader.count(), Count);
}
