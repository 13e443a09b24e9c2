// Scaled loads on several threads at once: the decodes share working
// buffers, and no image handed out may still lie in one of them.

// Local
#include "platform/imaging/Imaging.h"
#include "tests/platform/imaging/ImageFixtures.h"
#include "tests/support/TestEnvironment.h"

// Qt
#include <QDateTime>

// System
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace zel::test;
namespace imaging = zel::imaging;

TEST(ImagingThreads, ScaledLoadsOnSeveralThreadsMatchOneThread)
{
    TempFolder folder;
    // Sizes that reduce by different DCT factors, one that needs none (its
    // decode is the result) and a grey one.
    struct File
    {
        QSize size;
        bool grey;
    } files[] = {{{1600, 1200}, false}, {{640, 960}, false}, {{300, 200}, false},
                 {{100, 80}, false},    {{1000, 700}, true}};
    std::vector<QString> paths;
    std::vector<QImage> alone;
    for (const File& f : files) {
        QImage image = halvesImage(f.size.width(), f.size.height(), QColor(200, 40, 10), QColor(10, 60, 220));
        if (f.grey)
            image = image.convertToFormat(QImage::Format_Grayscale8);
        paths.push_back(folder.file(QStringLiteral("image%1.jpg").arg(paths.size())));
        ASSERT_TRUE(writeFile(paths.back(), jpegBytes(image)));
        QImage thumbnail;
        ASSERT_EQ(imaging::loadImageScaled(paths.back(), QSize(120, 120), thumbnail), imaging::Success);
        alone.push_back(thumbnail);
    }

    constexpr int kThreads = 4;
    constexpr int kRounds = 6;
    // Every result is kept until all threads are done, so that one still in
    // a shared buffer would show the pixels of a later decode.
    std::vector<std::vector<QImage>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r)
                for (size_t i = 0; i < paths.size(); ++i) {
                    QImage thumbnail;
                    imaging::loadImageScaled(paths[(i + size_t(t)) % paths.size()], QSize(120, 120), thumbnail);
                    results[size_t(t)].push_back(thumbnail);
                }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        for (size_t k = 0; k < results[size_t(t)].size(); ++k)
            EXPECT_EQ(results[size_t(t)][k], alone[(k % paths.size() + size_t(t)) % paths.size()])
                << "thread " << t << " load " << k;
}

// Checks of the same files on several threads at once share the verdicts
// they keep: each is right, and once all are kept none decodes again.
TEST(ImagingThreads, ChecksOnSeveralThreadsShareTheirKeptVerdicts)
{
    TempFolder folder;
    std::vector<QString> paths;
    std::vector<int> expected;
    const QByteArray photo = cameraJpeg(640, 480);
    for (const QByteArray& bytes : {photo, photo.left(photo.size() / 2), photo + QByteArray::fromHex("00"),
                                    photo.left(photo.size() * 3 / 4) + QByteArray::fromHex("ffd9")}) {
        paths.push_back(folder.file(QStringLiteral("photo%1.jpg").arg(paths.size())));
        QFile file(paths.back());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // Taken an hour ago: a file changed a moment ago keeps no verdict.
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        file.close();
        expected.push_back(bytes.size() == photo.size() || bytes.size() == photo.size() + 1 ? imaging::Success
                                                                                            : imaging::ErrorFormat);
    }
    constexpr int kThreads = 4;
    constexpr int kRounds = 5;
    const quint64 before = imaging::decodeCount();
    std::vector<std::vector<int>> verdicts(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r)
                for (const QString& path : paths)
                    verdicts[size_t(t)].push_back(imaging::checkWhole(path));
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        for (size_t k = 0; k < verdicts[size_t(t)].size(); ++k)
            EXPECT_EQ(verdicts[size_t(t)][k], expected[k % paths.size()]) << "thread " << t << " check " << k;
    // Threads that asked at once may each have decoded a file, no more.
    EXPECT_LE(imaging::decodeCount() - before, quint64(kThreads) * paths.size());
    const quint64 kept = imaging::decodeCount();
    for (size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(imaging::checkWhole(paths[i]), expected[i]);
    EXPECT_EQ(imaging::decodeCount(), kept);
}
