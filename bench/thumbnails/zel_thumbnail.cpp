// Makes the 120-px thumbnails of the given JPEG files as zunt does, and
// writes each beside the others in a folder, so that our thumbnail creation
// is timed as a whole process like the tools it is measured against.
//   zel_thumbnail [-j threads] [--stamp] <out folder> <file>...
// --stamp lets an EXIF stamp stand in for the image, as zunt does by default;
// without it every image is decoded. Prints nothing; exit status 1 when a
// thumbnail could not be made.

// Local
#include "platform/imaging/Imaging.h"
#include "store/thumbs/ImageSettings.h"
#include "store/thumbs/Thumbnails.h"

// Qt
#include <QFile>
#include <QFileInfo>
#include <QImage>

// System
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

int main(int argc, char** argv)
{
    int threads = 1;
    bool stamp = false;
    int at = 1;
    for (; at < argc && argv[at][0] == '-'; ++at) {
        if (std::strcmp(argv[at], "-j") == 0 && at + 1 < argc)
            threads = std::max(1, std::atoi(argv[++at]));
        else if (std::strcmp(argv[at], "--stamp") == 0)
            stamp = true;
    }
    if (argc - at < 2) {
        std::fprintf(stderr, "usage: zel_thumbnail [-j threads] [--stamp] <out folder> <file>...\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[at++]);
    std::vector<QString> files;
    for (; at < argc; ++at)
        files.push_back(QString::fromLocal8Bit(argv[at]));

    zel::thumbs::setImageSettings({stamp ? 2 : 0, 4, 32});
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    const auto work = [&] {
        for (size_t i; (i = next++) < files.size();) {
            QImage thumbnail;
            zel::imaging::FileInfo info;
            QByteArray bytes;
            if (!CreateTNFromFile(thumbnail, files[i], QSize(120, 120), info) ||
                zel::imaging::encodeJpeg(thumbnail, 75, bytes) != zel::imaging::Success) {
                failed = true;
                continue;
            }
            QFile file(out + QLatin1Char('/') + QFileInfo(files[i]).completeBaseName() + QStringLiteral("_zel.jpg"));
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
                failed = true;
        }
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t)
        pool.emplace_back(work);
    work();
    for (std::thread& t : pool)
        t.join();
    return failed ? 1 : 0;
}
