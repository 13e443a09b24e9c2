// Times thumbnail creation on a corpus of camera-sized JPEGs.
//   thumbnail_bench corpus <folder> [count]   writes the corpus
//   thumbnail_bench time <folder>             prints images per second
// The bare TurboJPEG decode at the same DCT scale is the floor our own file
// path is measured against; it is the only reason this program sees TurboJPEG.

// Local
#include "platform/imaging/Imaging.h"
#include "store/thumbs/ImageSettings.h"
#include "store/thumbs/Thumbnails.h"

// Qt
#include <QDir>
#include <QFile>
#include <QImage>

// System
#include <turbojpeg.h>

#include <chrono>
#include <cstdio>
#include <random>

namespace imaging = zel::imaging;

namespace {

// Both CreateTNFromFile and bareDecode fit to this box, so their rates compare work towards the
// same target size.
constexpr QSize Box(120, 120);

// Smooth gradients with grain, so the files compress like photographs.
QImage cameraImage(int seed)
{
    QImage image(6000, 4000, QImage::Format_RGB32);
    // The file's index seeds the generator, so a given build draws the same grain for the same
    // index on every run.
    std::mt19937 random{uint32_t(seed)};
    std::uniform_int_distribution<int> grain(-12, 12);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // One draw serves all three channels, so the grain changes brightness rather than hue.
            // The sums can leave the byte range, for example 250 + 12 = 262, hence the clamps.
            const int g = grain(random);
            // The seed shifts the red gradient, which wraps at 256: with seed 1, x = 5400 gives
            // 229 + 40 = 269, so 13 before grain.
            row[x] = qRgb(std::clamp((x * 255 / 6000 + seed * 40) % 256 + g, 0, 255),
                          std::clamp(y * 255 / 4000 + g, 0, 255), std::clamp(((x + y) / 40) % 256 + g, 0, 255));
        }
    }
    return image;
}

int writeCorpus(const QString& folder, int count)
{
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        // Even indexes get a stamp, so a count of 1 already yields the stamped file that
        // timeCorpus requires.
        const bool stamped = i % 2 == 0;
        const QString path = QStringLiteral("%1/%2_%3.jpg").arg(folder, stamped ? "stamped" : "plain").arg(i);
        // A file already there is kept whatever it holds, so after a change to the image recipe
        // the corpus needs an empty folder.
        if (QFile::exists(path))
            continue;
        const QImage image = cameraImage(i);
        QByteArray bytes;
        imaging::encodeJpeg(image, 88, bytes); // 4:2:0, as cameras write
        if (stamped) {
            QImage stamp = image;
            // 160x107 keeps the 3:2 shape of 6000x4000, as 160 * 2 / 3 is about 107.
            imaging::resize(stamp, QSize(160, 107), imaging::ResizeMethod::Resample);
            imaging::writeExifStamp(bytes, stamp);
        }
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return 1;
        std::printf("wrote %s (%lld bytes)\n", qPrintable(path), static_cast<long long>(bytes.size()));
    }
    return 0;
}

// The steady clock is used because a change of the system time cannot disturb it.
template <typename F> double secondsFor(F work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Reads the file and decodes it at the smallest DCT scale not below the
// fitted thumbnail: the least any TurboJPEG-based thumbnailer must do.
bool bareDecode(tjhandle handle, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = file.readAll();
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    int width = 0, height = 0, sampling = 0, colours = 0;
    if (tjDecompressHeader3(handle, bytes, static_cast<unsigned long>(data.size()), &width, &height, &sampling, &colours) != 0)
        return false;
    const QSize target = imaging::fitWithin(QSize(width, height), Box);
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    // Starts from full size, which stays the choice when no reduced scale covers the target.
    int w = width, h = height;
    for (int i = 0; i < count; ++i) {
        const int sw = TJSCALED(width, factors[i]), sh = TJSCALED(height, factors[i]);
        // Enlarging factors are skipped, and comparing areas makes the order of the library's list
        // irrelevant. For 800x600 and a target of 120x90, 1/8 gives 100x75, which is too small, so
        // 1/4 with 200x150 wins.
        if (factors[i].num <= factors[i].denom && sw >= target.width() && sh >= target.height() && sw * sh < w * h) {
            w = sw;
            h = sh;
        }
    }
    // Four bytes a pixel match TJPF_BGRX and the row pitch of w * 4 passed below.
    std::vector<unsigned char> pixels(size_t(w) * size_t(h) * 4);
    return tjDecompress2(handle, bytes, static_cast<unsigned long>(data.size()), pixels.data(), w, w * 4, h, TJPF_BGRX, 0) == 0;
}

// Runs three timed passes one after the other and prints their rates only if every call succeeded;
// a failure anywhere gives status 1 and no figures.
int timeCorpus(const QString& folder)
{
    QStringList all, stamped;
    for (const QString& name : QDir(folder).entryList({"*.jpg"}, QDir::Files, QDir::Name)) {
        all << folder + '/' + name;
        if (name.startsWith("stamped"))
            stamped << folder + '/' + name;
    }
    if (all.isEmpty() || stamped.isEmpty())
        return 1;
    constexpr int Rounds = 3;

    // The leading 0 has every image decoded, stamped or not; the 2 set before the second pass lets
    // an EXIF stamp stand in. The setting is global, so each must precede its pass.
    zel::thumbs::setImageSettings({0, 4, 32});
    bool ok = true;
    const double filePath = secondsFor([&] {
        for (int r = 0; r < Rounds; ++r)
            for (const QString& path : all) {
                QImage thumbnail;
                imaging::FileInfo info;
                // The &= does not short-circuit, so a failure is remembered while the remaining
                // files are still processed.
                ok &= CreateTNFromFile(thumbnail, path, Box, info);
            }
    });
    zel::thumbs::setImageSettings({2, 4, 32});
    // Only stamped files count here, and each takes less work, so more rounds give a longer span
    // to measure: 4 files make 200 thumbnails.
    constexpr int StampRounds = 50;
    const double stampPath = secondsFor([&] {
        for (int r = 0; r < StampRounds; ++r)
            for (const QString& path : stamped) {
                QImage thumbnail;
                imaging::FileInfo info;
                ok &= CreateTNFromFile(thumbnail, path, Box, info);
            }
    });
    // One handle serves the whole pass and is created outside the timed part, so its set-up does
    // not count against the bare decode.
    tjhandle handle = tjInitDecompress();
    const double bare = secondsFor([&] {
        for (int r = 0; r < Rounds; ++r)
            for (const QString& path : all)
                ok &= bareDecode(handle, path);
    });
    tjDestroy(handle);
    if (!ok)
        return 1;
    // The division is in floating point: 3 rounds of 8 files in 1.2 s give 20.00.
    const double fileRate = Rounds * all.size() / filePath;
    const double stampRate = StampRounds * stamped.size() / stampPath;
    const double bareRate = Rounds * all.size() / bare;
    std::printf("zel_file_path_images_per_second %.2f\n", fileRate);
    std::printf("zel_stamp_path_images_per_second %.2f\n", stampRate);
    std::printf("bare_turbojpeg_images_per_second %.2f\n", bareRate);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Without a count 8 files are made; text that is not a number reads as 0, which writes none
    // and still returns 0.
    if (argc >= 3 && QByteArray(argv[1]) == "corpus")
        return writeCorpus(QString::fromLocal8Bit(argv[2]), argc >= 4 ? std::atoi(argv[3]) : 8);
    if (argc >= 3 && QByteArray(argv[1]) == "time")
        return timeCorpus(QString::fromLocal8Bit(argv[2]));
    std::fprintf(stderr, "usage: %s corpus|time <folder> [count]\n", argv[0]);
    return 2;
}
