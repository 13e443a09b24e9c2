// The imaging layer: file information, damaged and hostile files, scaled
// loading, the resize methods, the quality scale and lossless rotation.

// Local
#include "platform/imaging/Imaging.h"
#include "platform/imaging/JpegOptimise.h"
#include "tests/platform/imaging/ImageFixtures.h"
#include "tests/support/TestEnvironment.h"

// Qt
#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QtEndian>

// System
#include <cmath>
#include <gtest/gtest.h>

using namespace zel::test;
namespace imaging = zel::imaging;

namespace {

// The JPEG with `count` of the largest APP2 segments after SOI: a header
// that runs far past the start of the file.
QByteArray withLongHeader(const QByteArray& jpeg, int count)
{
    QByteArray segments;
    for (int i = 0; i < count; ++i)
        segments += QByteArray::fromHex("ffe2ffff") + QByteArray(0xFFFF - 2, char('a' + i));
    return jpeg.left(2) + segments + jpeg.mid(2);
}

QImage greyImage(int width, int height, int level)
{
    QImage image(width, height, QImage::Format_Grayscale8);
    image.fill(level);
    return image;
}

// A 256-colour GIF coded as the simplest writers code it: every pixel one
// 9-bit code, with a clear code often enough that the code width never
// grows. (Qt reads GIF but writes none.)
QByteArray gifBytes(int width, int height)
{
    QByteArray out("GIF89a");
    const auto u16 = [&](int v) { out.append(char(v & 0xFF)).append(char(v >> 8)); };
    u16(width);
    u16(height);
    out.append(char(0xF7)).append('\0').append('\0'); // a global table of 256 colours
    for (int i = 0; i < 256; ++i)
        out.append(char(i)).append(char(255 - i)).append(char((i * 7) & 0xFF));
    out.append(char(0x2C));
    u16(0);
    u16(0);
    u16(width);
    u16(height);
    out.append('\0').append(char(8)); // no local table; 8-bit codes
    QByteArray codes;
    quint32 bits = 0;
    int count = 0;
    const auto put = [&](int code) {
        bits |= quint32(code) << count;
        for (count += 9; count >= 8; count -= 8, bits >>= 8)
            codes.append(char(bits & 0xFF));
    };
    put(256);
    for (int i = 0; i < width * height; ++i) {
        if (i % 250 == 249)
            put(256);
        put((i * 13 + i / width * 5) & 0xFF);
    }
    put(257);
    if (count > 0)
        codes.append(char(bits & 0xFF));
    for (qsizetype at = 0; at < codes.size(); at += 255) {
        const QByteArray block = codes.mid(at, 255);
        out.append(char(block.size())).append(block);
    }
    return out.append('\0').append(char(0x3B));
}

QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    EXPECT_TRUE(writer.write(image)) << format << " " << qPrintable(writer.errorString());
    return out;
}

QByteArray progressiveJpeg(const QImage& image)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    EXPECT_TRUE(writer.write(image));
    return out;
}

// A BMP written bottom-up (as Qt writes one) turned into the top-down kind:
// a negative height, the rows from the top.
QByteArray topDownBmp(const QByteArray& bmp)
{
    const qint32 height = qFromLittleEndian<qint32>(bmp.constData() + 22);
    const qint32 width = qFromLittleEndian<qint32>(bmp.constData() + 18);
    const int bits = qFromLittleEndian<quint16>(bmp.constData() + 28);
    const qsizetype pixelsAt = qFromLittleEndian<quint32>(bmp.constData() + 10);
    const qsizetype row = (qsizetype(width) * bits + 31) / 32 * 4;
    QByteArray out = bmp.left(pixelsAt);
    qToLittleEndian<qint32>(-height, out.data() + 22);
    for (qint32 y = height - 1; y >= 0; --y)
        out += bmp.mid(pixelsAt + y * row, row);
    return out;
}

// An 8-bit BMP coded RLE8, as Windows writes one: runs, and literal spans
// where values change, each row ended, then the end-of-bitmap code; the
// image size in the header given or left 0 (which the format allows).
QByteArray rle8Bmp(int width, int height, bool sizeGiven)
{
    QByteArray pixels;
    for (int y = height - 1; y >= 0; --y) { // bottom-up
        for (int x = 0; x < width;) {
            if ((x / 8 + y / 4) % 2 == 0) { // a run of one value
                const int n = std::min(8, width - x);
                pixels.append(char(n)).append(char((y * 3) & 0xFF));
                x += n;
            } else { // values as they are, padded to 16 bits
                const int n = std::min(8, width - x);
                pixels.append('\0').append(char(n));
                for (int i = 0; i < n; ++i)
                    pixels.append(char((x + i) * 5 + y));
                if (n % 2)
                    pixels.append('\0');
                x += n;
            }
        }
        pixels.append('\0').append('\0'); // end of line
    }
    pixels.append('\0').append('\1'); // end of bitmap
    QByteArray out("BM");
    const auto u32 = [&](quint32 v) {
        char le[4];
        qToLittleEndian(v, le);
        out.append(le, 4);
    };
    const auto u16 = [&](quint16 v) { out.append(char(v & 0xFF)).append(char(v >> 8)); };
    const quint32 pixelsAt = 14 + 40 + 256 * 4;
    u32(pixelsAt + quint32(pixels.size()));
    u32(0);
    u32(pixelsAt);
    u32(40);
    u32(quint32(width));
    u32(quint32(height));
    u16(1);
    u16(8);
    u32(1); // RLE8
    u32(sizeGiven ? quint32(pixels.size()) : 0);
    u32(2835);
    u32(2835);
    u32(256);
    u32(0);
    for (int i = 0; i < 256; ++i)
        u32(quint32(qRgb(i, 255 - i, (i * 7) & 0xFF)));
    return out + pixels;
}

} // namespace

TEST(Imaging, FileInformationWithoutDecoding)
{
    TempFolder folder;
    QImage png(30, 20, QImage::Format_RGB32);
    png.fill(Qt::white);
    ASSERT_TRUE(png.save(folder.file("p.png"), "PNG"));
    struct Case
    {
        const char* name;
        QByteArray bytes;
        int status, format, width, height, bits;
        uint32_t flags;
    } cases[] = {
        {"colour.jpg", jpegBytes(solidImage(64, 40, Qt::red)), imaging::Success, imaging::FormatJfif, 64, 40, 24, 0},
        {"grey.jpg", jpegBytes(greyImage(33, 17, 90)), imaging::Success, imaging::FormatJfif, 33, 17, 8, 0},
        {"stamped.jpg", jpegWithStamp(solidImage(64, 40, Qt::red), solidImage(16, 10, Qt::red)), imaging::Success,
         imaging::FormatExifJpeg, 64, 40, 24, imaging::InfoHasStamp},
        {"long-header.jpg", withLongHeader(jpegWithStamp(solidImage(64, 40, Qt::red), solidImage(16, 10, Qt::red)), 4),
         imaging::Success, imaging::FormatExifJpeg, 64, 40, 24, imaging::InfoHasStamp},
        {"p.png", readFile(folder.file("p.png")), imaging::Success, imaging::FormatPng, 30, 20, 32, 0},
        {"text.jpg", "plain text", imaging::ErrorFormat, 0, 0, 0, 0, 0},
        {"empty.jpg", "", imaging::ErrorFormat, 0, 0, 0, 0, 0},
        {"header-only.jpg", QByteArray::fromHex("ffd8ffe000104a464946"), imaging::ErrorFormat, 0, 0, 0, 0, 0},
        {"huge.jpg", withClaimedSize(jpegBytes(solidImage(16, 16, Qt::red)), 65000, 65000), imaging::ErrorTooLarge, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const QString path = folder.file(c.name);
        ASSERT_TRUE(writeFile(path, c.bytes));
        imaging::FileInfo info;
        EXPECT_EQ(imaging::readFileInfo(path, info), c.status) << c.name;
        EXPECT_EQ(info.format, c.format) << c.name;
        EXPECT_EQ(info.width, c.width) << c.name;
        EXPECT_EQ(info.height, c.height) << c.name;
        EXPECT_EQ(info.flags, c.flags) << c.name;
        if (c.status == imaging::Success && c.format != imaging::FormatPng) {
            EXPECT_EQ(info.bitsPerPixel, c.bits) << c.name;
        }
        if (c.status != imaging::Success) {
            QImage image;
            EXPECT_NE(imaging::loadImage(path, image), imaging::Success) << c.name;
            EXPECT_NE(imaging::loadImageScaled(path, QSize(10, 10), image), imaging::Success) << c.name;
            EXPECT_TRUE(image.isNull()) << c.name;
        }
    }
    imaging::FileInfo info;
    EXPECT_EQ(imaging::readFileInfo(folder.file("absent.jpg"), info), imaging::ErrorFileNotFound);
}

TEST(Imaging, DamagedJpegsFailCleanlyOrDecode)
{
    // Every cut and every overwritten stretch must end in a status, never in
    // a crash or a read out of bounds (the sanitizers watch).
    const QByteArray good = jpegWithStamp(halvesImage(96, 64, Qt::red, Qt::blue), solidImage(24, 16, Qt::red));
    std::vector<QByteArray> damaged;
    for (qsizetype cut = 1; cut < good.size(); cut += 37)
        damaged.push_back(good.left(cut));
    for (qsizetype at = 2; at + 8 < good.size(); at += 29) {
        QByteArray b = good;
        b.replace(at, 8, QByteArray(8, '\xFF'));
        damaged.push_back(b);
    }
    for (const QByteArray& bytes : damaged) {
        QImage image;
        imaging::FileInfo info;
        const int rc = imaging::decodeImage(bytes, image);
        EXPECT_TRUE(rc == imaging::Success ? !image.isNull() : image.isNull());
        imaging::readFileInfo(bytes, info);
        QByteArray out;
        imaging::rotateJpegLossless(bytes, true, out);
        imaging::jpegStreamLength(bytes);
    }
}

TEST(Imaging, ScaledLoadFitsTheBox)
{
    TempFolder folder;
    struct Case
    {
        QSize image, box, expected;
    } cases[] = {
        {{1600, 1200}, {120, 120}, {120, 90}}, {{1200, 1600}, {120, 120}, {90, 120}},
        {{100, 80}, {120, 120}, {100, 80}},    {{800, 8}, {120, 120}, {120, 1}},
    };
    for (const Case& c : cases) {
        const QString path = folder.file("big.jpg");
        ASSERT_TRUE(writeFile(path, jpegBytes(halvesImage(c.image.width(), c.image.height(), Qt::red, Qt::blue))));
        QImage image;
        imaging::FileInfo info;
        ASSERT_EQ(imaging::loadImageScaled(path, c.box, image, &info), imaging::Success);
        EXPECT_EQ(image.size(), c.expected);
        EXPECT_EQ(QSize(info.width, info.height), c.image);
        // The DCT-reduced decode alone is at least the fitted size.
        QImage reduced;
        ASSERT_EQ(imaging::loadImageAtLeast(path, c.expected, reduced), imaging::Success);
        EXPECT_GE(reduced.width(), c.expected.width());
        EXPECT_GE(reduced.height(), c.expected.height());
        EXPECT_LE(reduced.width(), std::max(c.image.width() / 4, c.expected.width() * 2 + 16));
    }
    QImage image;
    const QString path = folder.file("big.jpg");
    ASSERT_EQ(imaging::loadImageScaled(path, QSize(120, 120), image), imaging::Success);
    EXPECT_TRUE(near(meanColour(image.copy(0, 0, 50, 1)), Qt::red));
    EXPECT_TRUE(near(meanColour(image.copy(70, 0, 50, 1)), Qt::blue));
}

TEST(Imaging, ResizeMethods)
{
    // Alternating black and white columns, halved: nearest keeps one of the
    // two, the area and bicubic methods average them to grey.
    QImage stripes(8, 2, QImage::Format_RGB32);
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 2; ++y)
            stripes.setPixel(x, y, x % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    struct Case
    {
        imaging::ResizeMethod method;
        int low, high;
    } cases[] = {
        {imaging::ResizeMethod::Normal, 0, 255},
        {imaging::ResizeMethod::Resample, 127, 128},
        {imaging::ResizeMethod::Bicubic, 100, 155},
    };
    for (const Case& c : cases) {
        QImage image = stripes;
        ASSERT_EQ(imaging::resize(image, QSize(4, 1), c.method), imaging::Success);
        ASSERT_EQ(image.size(), QSize(4, 1));
        for (int x = 0; x < 4; ++x) {
            const int v = qRed(image.pixel(x, 0));
            if (c.method == imaging::ResizeMethod::Normal)
                EXPECT_TRUE(v == 0 || v == 255) << v;
            else
                EXPECT_TRUE(v >= c.low && v <= c.high) << int(c.method) << ": " << v;
        }
        // Enlarging a flat image keeps it flat; grey images stay grey.
        QImage flat = solidImage(3, 3, QColor(40, 80, 120));
        ASSERT_EQ(imaging::resize(flat, QSize(7, 5), c.method), imaging::Success);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x)
                ASSERT_EQ(flat.pixel(x, y), qRgb(40, 80, 120));
        QImage grey = greyImage(10, 10, 77);
        ASSERT_EQ(imaging::resize(grey, QSize(3, 4), c.method), imaging::Success);
        EXPECT_EQ(grey.format(), QImage::Format_Grayscale8);
        EXPECT_EQ(qGray(grey.pixel(1, 1)), 77);
    }
    QImage image = stripes;
    EXPECT_EQ(imaging::resize(image, QSize(0, 4), imaging::ResizeMethod::Bicubic), imaging::ErrorInvalidArgument);
    struct Setting
    {
        int value;
        imaging::ResizeMethod method;
    } settings[] = {{0, imaging::ResizeMethod::Normal}, {2, imaging::ResizeMethod::Resample},
                    {4, imaging::ResizeMethod::Bicubic}, {1, imaging::ResizeMethod::Bicubic}};
    for (const Setting& s : settings)
        EXPECT_EQ(imaging::resizeMethodFromSetting(s.value), s.method) << s.value;
}

TEST(Imaging, QualityScale)
{
    const int table[][2] = {{-5, 100}, {0, 100}, {1, 100}, {2, 100}, {32, 88}, {128, 51}, {254, 1}, {255, 1}, {300, 1}};
    for (const auto& row : table)
        EXPECT_EQ(imaging::jpegQualityFromLead(row[0]), row[1]) << row[0];
}

TEST(Imaging, LosslessRotationNeedsWholeBlocks)
{
    const QByteArray whole = jpegBytes(halvesImage(64, 48, Qt::red, Qt::blue), 80); // 4:2:0, 16 x 16 blocks
    QByteArray out;
    ASSERT_EQ(imaging::rotateJpegLossless(whole, true, out), imaging::Success);
    imaging::FileInfo info;
    ASSERT_EQ(imaging::readFileInfo(out, info), imaging::Success);
    EXPECT_EQ(QSize(info.width, info.height), QSize(48, 64));

    const QByteArray partial = jpegBytes(halvesImage(100, 75, Qt::red, Qt::blue), 80);
    EXPECT_EQ(imaging::rotateJpegLossless(partial, true, out), imaging::ErrorNotLossless);
    EXPECT_EQ(imaging::rotateJpegLossless("not a jpeg", true, out), imaging::ErrorFormat);
}

// A file with tables of its own is turned in its coefficients by our own
// code: the pixels must be those the library's transform gives the same
// coefficients under the standard tables, either way round.
TEST(Imaging, OwnTablesTurnAsTheLibraryTurns)
{
    QImage picture(80, 48, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb((x * 13 + y * 3) & 255, (y * 11) & 255, (x * y) & 255));
    const struct
    {
        const char* name;
        QByteArray standard;
    } cases[] = {
        {"4:4:4", jpegBytes(picture, 95)},
        {"4:2:0", jpegBytes(picture, 80)},
        {"grey", jpegBytes(picture.convertToFormat(QImage::Format_Grayscale8), 80)},
    };
    for (const auto& c : cases) {
        QByteArray own;
        ASSERT_TRUE(imaging::detail::optimiseHuffman(reinterpret_cast<const uint8_t*>(c.standard.constData()),
                                                     size_t(c.standard.size()), own))
            << c.name;
        ASSERT_TRUE(imaging::detail::hasOwnHuffmanTables(reinterpret_cast<const uint8_t*>(own.constData()),
                                                         size_t(own.size())))
            << c.name;
        for (const bool clockwise : {true, false}) {
            QByteArray byLibrary, byOurs;
            ASSERT_EQ(imaging::rotateJpegLossless(c.standard, clockwise, byLibrary), imaging::Success) << c.name;
            ASSERT_EQ(imaging::rotateJpegLossless(own, clockwise, byOurs), imaging::Success) << c.name;
            QImage expected, turned;
            ASSERT_EQ(imaging::decodeImage(byLibrary, expected), imaging::Success) << c.name;
            ASSERT_EQ(imaging::decodeImage(byOurs, turned), imaging::Success) << c.name;
            EXPECT_EQ(turned.size(), QSize(48, 80)) << c.name;
            EXPECT_TRUE(turned == expected) << c.name << (clockwise ? " clockwise" : " counter-clockwise");
            EXPECT_TRUE(imaging::detail::hasOwnHuffmanTables(reinterpret_cast<const uint8_t*>(byOurs.constData()),
                                                             size_t(byOurs.size())))
                << c.name;
        }
    }
}

TEST(Imaging, StreamLengthIgnoresWhatFollowsTheImage)
{
    const QByteArray jpeg = jpegWithStamp(solidImage(40, 30, Qt::red), solidImage(8, 6, Qt::blue));
    EXPECT_EQ(imaging::jpegStreamLength(jpeg), jpeg.size());
    EXPECT_EQ(imaging::jpegStreamLength(jpeg + QByteArray(100, '\xAB')), jpeg.size());
    EXPECT_EQ(imaging::jpegStreamLength(jpeg.left(jpeg.size() - 2)), 0);
    EXPECT_EQ(imaging::jpegStreamLength("nothing"), 0);
}

TEST(Imaging, AnImageIsWholeOnlyWhenItsCodedDataReachesItsEnd)
{
    const QByteArray camera = cameraJpeg(640, 480);
    const QByteArray progressive = progressiveJpeg(detailImage(320, 240));
    // Coded data never holds FF DA: each one after the first starts a scan.
    const qsizetype secondScan = progressive.indexOf("\xFF\xDA", progressive.indexOf("\xFF\xDA") + 2);
    ASSERT_GT(secondScan, 0);
    const qsizetype lastScan = progressive.lastIndexOf("\xFF\xDA");
    // The last FF DA of a baseline file is its own scan's (the stamp's comes
    // before it); the header ends with that segment.
    const qsizetype sos = camera.lastIndexOf("\xFF\xDA");
    const qsizetype headerEnd = sos + 2 + ((uchar(camera[sos + 2]) << 8) | uchar(camera[sos + 3]));
    const QByteArray end = QByteArray::fromHex("ffd9");
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(solidImage(64, 48, Qt::green).save(&buffer, "PNG"));
    }
    // `laidOut`: what the walk alone answers, for the EXIF stamp's road,
    // which decodes nothing: only a cut in the coded data of the picture's
    // last scan, an end marker put behind, gets past it.
    struct Case
    {
        const char* what;
        QByteArray bytes;
        int expected;
        int laidOut;
    } cases[] = {
        {"whole", camera, imaging::Success, imaging::Success},
        {"whole, bytes after its end", camera + QByteArray(64, '\xAB'), imaging::Success, imaging::Success},
        {"progressive, whole", progressive, imaging::Success, imaging::Success},
        {"cut in its coded data, header and stamp whole", camera.left(20 * 1024), imaging::ErrorFormat,
         imaging::ErrorFormat},
        {"cut in its coded data, an end marker behind", camera.left(camera.size() / 2) + end, imaging::ErrorFormat,
         imaging::Success},
        {"cut at 90 %, an end marker behind", camera.left(camera.size() * 9 / 10) + end, imaging::ErrorFormat,
         imaging::Success},
        {"cut before the end marker", camera.left(camera.size() - 2), imaging::ErrorFormat, imaging::ErrorFormat},
        {"progressive, cut after its first scan", progressive.left(secondScan), imaging::ErrorFormat,
         imaging::ErrorFormat},
        {"progressive, cut after its first scan, an end marker behind", progressive.left(secondScan) + end,
         imaging::ErrorFormat, imaging::ErrorFormat},
        {"progressive, cut before its last scan, an end marker behind", progressive.left(lastScan) + end,
         imaging::ErrorFormat, imaging::ErrorFormat},
        {"progressive, cut in its last scan, an end marker behind",
         progressive.left((lastScan + progressive.size()) / 2) + end, imaging::ErrorFormat, imaging::Success},
        {"header alone", camera.left(headerEnd), imaging::ErrorFormat, imaging::ErrorFormat},
        {"header alone, an end marker behind", camera.left(headerEnd) + end, imaging::ErrorFormat,
         imaging::Success},
        {"other format, whole", png, imaging::Success, imaging::Success},
        {"no image", "just some words", imaging::ErrorFormat, imaging::ErrorFormat},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        EXPECT_EQ(imaging::checkWhole(c.bytes), c.expected) << c.what;
        const QString path = folder.file("image.jpg");
        ASSERT_TRUE(writeFile(path, c.bytes));
        EXPECT_EQ(imaging::checkWhole(path), c.expected) << c.what;
        EXPECT_EQ(imaging::checkLaidOut(path), c.laidOut) << c.what;
    }

    // The fixture is what a cut camera file looks like: its header and stamp read.
    imaging::FileInfo info;
    QImage stamp;
    EXPECT_EQ(imaging::readFileInfo(camera.left(20 * 1024), info), imaging::Success);
    EXPECT_EQ(imaging::readStamp(camera.left(20 * 1024), stamp), imaging::Success);
    EXPECT_EQ(imaging::checkWhole(folder.file("absent.jpg")), imaging::ErrorFileNotFound);
    EXPECT_EQ(imaging::checkLaidOut(folder.file("absent.jpg")), imaging::ErrorFileNotFound);
}

TEST(Imaging, OnlyAnImageAllThereIsWholeWhateverItsFormatAndTagRecord)
{
    const QImage picture = detailImage(96, 64);
    const QByteArray gif = gifBytes(96, 64);
    const QByteArray bmp = encoded(picture, "bmp");
    const std::pair<const char*, QByteArray> formats[] = {
        {"jpeg", cameraJpeg(640, 480)},
        {"jpeg, progressive", progressiveJpeg(detailImage(640, 480))},
        {"png", encoded(picture, "png")},
        {"tiff", encoded(picture, "tiff")},
        {"webp", encoded(picture, "webp")},
        {"bmp", bmp},
        {"bmp, top-down", topDownBmp(bmp)},
        {"bmp, RLE8, no size given", rle8Bmp(96, 64, false)},
        {"bmp, RLE8, size given", rle8Bmp(96, 64, true)},
        {"gif", gif},
        // A stray empty byte between the image and the trailer.
        {"gif, a zero byte between blocks", gif.left(gif.size() - 1) + QByteArray(1, '\0') + gif.right(1)},
    };
    // A top-down BMP is the same picture.
    QImage bottomUp, topDown;
    ASSERT_EQ(imaging::decodeImage(bmp, bottomUp), imaging::Success);
    ASSERT_EQ(imaging::decodeImage(topDownBmp(bmp), topDown), imaging::Success);
    EXPECT_TRUE(topDown == bottomUp);
    const QByteArray end = QByteArray::fromHex("ffd9");
    TempFolder folder;
    for (const auto& [format, whole] : formats) {
        ASSERT_FALSE(whole.isEmpty()) << format;
        const QByteArray half = whole.left(whole.size() / 2);
        const QByteArray most = whole.left(whole.size() * 9 / 10);
        // A tag of 55807 is stored FF D9 00 00: an end of image to a walk
        // that strays into the record. A record that still says where the
        // whole image ended stands behind a cut one as it was.
        struct Case
        {
            const char* what;
            QByteArray bytes;
            int expected;
        } cases[] = {
            {"whole", whole, imaging::Success},
            {"whole, tagged", withTagRecord(whole, 55807), imaging::Success},
            {"whole, tagged twice", withTagRecord(withTagRecord(whole, 55807), 12345), imaging::Success},
            {"whole, a record that says it stands elsewhere", withTagRecord(whole, 55807, whole.size() + 4096),
             imaging::Success},
            {"cut to 90 %", most, imaging::ErrorFormat},
            {"cut to 50 %", half, imaging::ErrorFormat},
            {"cut to 10 %", whole.left(whole.size() / 10), imaging::ErrorFormat},
            {"cut to 90 %, an end marker behind", most + end, imaging::ErrorFormat},
            {"cut to 50 %, an end marker behind", half + end, imaging::ErrorFormat},
            {"cut to 50 %, tagged 55807", withTagRecord(half, 55807), imaging::ErrorFormat},
            {"cut to 50 %, tagged 12345", withTagRecord(half, 12345), imaging::ErrorFormat},
            {"cut to 50 %, its old record 55807", withTagRecord(half, 55807, whole.size()), imaging::ErrorFormat},
            {"cut to 90 %, its old record 55807", withTagRecord(most, 55807, whole.size()), imaging::ErrorFormat},
            {"cut to 50 %, its old record, tagged again",
             withTagRecord(withTagRecord(half, 55807, whole.size()), 12345), imaging::ErrorFormat},
        };
        for (const Case& c : cases) {
            const QString path = folder.file(QStringLiteral("image.") + QString::fromLatin1(format).section(',', 0, 0));
            ASSERT_TRUE(writeFile(path, c.bytes));
            EXPECT_EQ(imaging::checkWhole(path), c.expected) << format << ", " << c.what;
            EXPECT_EQ(imaging::checkWhole(c.bytes), c.expected) << format << ", " << c.what << " (bytes)";
            // The walk without a decode refuses all but a cut in a JPEG's
            // coded data with an end marker behind, and never what is whole.
            if (!QByteArray(c.what).contains("an end marker behind") || !QByteArray(format).startsWith("jpeg"))
                EXPECT_EQ(imaging::checkLaidOut(path), c.expected) << format << ", " << c.what << " (walk)";
            // The picture the check decoded is handed back, all of it.
            QImage decoded;
            EXPECT_EQ(imaging::checkWhole(path, decoded), c.expected) << format << ", " << c.what;
            EXPECT_EQ(decoded.isNull(), c.expected != imaging::Success) << format << ", " << c.what;
            if (!decoded.isNull()) {
                imaging::FileInfo info;
                ASSERT_EQ(imaging::readFileInfo(path, info), imaging::Success) << format;
                EXPECT_EQ(decoded.size(), QSize(info.width, info.height)) << format;
            }
        }
    }
}

// The picture the check hands back is the decode at the smallest DCT scale
// that is not below the size asked for, as a scaled load gives it.
TEST(Imaging, WholenessCheckHandsBackTheDecodeItMade)
{
    TempFolder folder;
    const QString path = folder.file("camera.jpg");
    ASSERT_TRUE(writeFile(path, cameraJpeg(640, 480)));
    const struct
    {
        QSize minimum, expected;
    } cases[] = {{QSize(), {640, 480}}, {{300, 200}, {320, 240}}, {{1, 1}, {80, 60}}, {{700, 500}, {640, 480}}};
    for (const auto& c : cases) {
        QImage decoded, loaded;
        const quint64 before = imaging::decodeCount();
        ASSERT_EQ(imaging::checkWhole(path, decoded, c.minimum), imaging::Success);
        EXPECT_EQ(imaging::decodeCount() - before, 1u);
        EXPECT_EQ(decoded.size(), c.expected) << c.minimum.width();
        ASSERT_EQ(imaging::loadImageAtLeast(path, c.minimum.isValid() ? c.minimum : QSize(640, 480), loaded),
                  imaging::Success);
        EXPECT_TRUE(decoded == loaded) << c.minimum.width();
    }
}

TEST(Imaging, UnderlayMultipliesTheStretchedWatermark)
{
    QImage image(4, 2, QImage::Format_RGB32);
    const QRgb pixels[2][4] = {{qRgb(200, 100, 50), qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(128, 128, 128)},
                               {qRgb(10, 20, 30), qRgb(100, 150, 200), qRgb(255, 0, 255), qRgb(60, 60, 60)}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            image.setPixel(x, y, pixels[y][x]);
    // Half the size and transparent on the left: stretched, each mark pixel
    // covers 2 x 2; transparent counts as white.
    QImage mark(2, 1, QImage::Format_ARGB32);
    mark.setPixel(0, 0, qRgba(0, 0, 0, 0));
    mark.setPixel(1, 0, qRgb(128, 64, 0));
    const QRgb golden[2][4] = {{qRgb(200, 100, 50), qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(64, 32, 0)},
                               {qRgb(10, 20, 30), qRgb(100, 150, 200), qRgb(128, 0, 0), qRgb(30, 15, 0)}};
    TempFolder folder;
    ASSERT_TRUE(mark.save(folder.file("mark.png"), "PNG"));
    QImage loadedMark;
    ASSERT_EQ(imaging::loadImage(folder.file("mark.png"), loadedMark), imaging::Success);
    ASSERT_EQ(imaging::underlay(image, loadedMark), imaging::Success);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(image.pixel(x, y), golden[y][x]) << x << "," << y;
}

TEST(Imaging, TwoColourPaletteImagesKeepTheirColoursWhenScaled)
{
    TempFolder folder;
    QImage mono(240, 160, QImage::Format_Mono);
    mono.setColorTable({qRgb(255, 0, 0), qRgb(0, 0, 255)});
    for (int y = 0; y < mono.height(); ++y)
        for (int x = 0; x < mono.width(); ++x)
            mono.setPixel(x, y, x < mono.width() / 2 ? 0 : 1);
    for (const char* format : {"bmp", "png"}) {
        SCOPED_TRACE(format);
        const QString path = folder.file(QStringLiteral("two.%1").arg(QLatin1String(format)));
        ASSERT_TRUE(mono.save(path, format));
        ASSERT_EQ(QImageReader(path).imageFormat(), QImage::Format_Mono); // the case that was dithered
        QImage thumb;
        ASSERT_EQ(imaging::loadImageScaled(path, QSize(60, 60), thumb), imaging::Success);
        ASSERT_EQ(thumb.size(), QSize(60, 40));
        EXPECT_TRUE(near(meanColour(thumb.copy(0, 0, 25, 40)), Qt::red))
            << meanColour(thumb).name().toStdString();
        EXPECT_TRUE(near(meanColour(thumb.copy(35, 0, 25, 40)), Qt::blue));
    }
}

TEST(Imaging, LosslessRotationKeepsOptimisedHuffmanTables)
{
    // Smooth shading written with tables made for it: the standard tables
    // cost such a file about a quarter more.
    QImage picture(320, 240, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(
                x, y, qRgb(int(128 + 100 * std::sin(x / 20.0)), int(128 + 100 * std::cos(y / 15.0)), 128));
    QByteArray original;
    {
        QBuffer buffer(&original);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setOptimizedWrite(true);
        writer.setQuality(75);
        ASSERT_TRUE(writer.write(picture));
    }
    QImage before;
    ASSERT_EQ(imaging::decodeImage(original, before), imaging::Success);
    QByteArray turned = original;
    for (int turn = 1; turn <= 4; ++turn) {
        QByteArray next;
        ASSERT_EQ(imaging::rotateJpegLossless(turned, true, next), imaging::Success);
        turned = next;
        EXPECT_LE(turned.size(), original.size() * 105 / 100) << "turn " << turn << " of " << original.size();
    }
    // Four quarter turns: the same coefficients, hence the same pixels.
    QImage after;
    ASSERT_EQ(imaging::decodeImage(turned, after), imaging::Success);
    EXPECT_EQ(after, before);
}

TEST(Imaging, StampClaimingMorePixelsThanItsBytesHoldIsRefused)
{
    const QByteArray good = jpegWithStamp(solidImage(64, 48, Qt::red), solidImage(16, 12, Qt::green));
    QImage stamp;
    ASSERT_EQ(imaging::readStamp(good, stamp), imaging::Success);
    EXPECT_EQ(stamp.size(), QSize(16, 12));
    // The EXIF block comes before the image's own frame: the first frame
    // header after "Exif" is the stamp's.
    const qsizetype frame = good.indexOf(QByteArray::fromHex("ffc0"), good.indexOf("Exif"));
    ASSERT_GT(frame, 0);
    QByteArray huge = good;
    huge[frame + 5] = char(0x0C); // 3072 rows
    huge[frame + 6] = char(0x00);
    huge[frame + 7] = char(0xF7); // 63247 columns
    huge[frame + 8] = char(0x0F);
    EXPECT_EQ(imaging::readStamp(huge, stamp), imaging::ErrorFormat);
    imaging::FileInfo info;
    ASSERT_EQ(imaging::readFileInfo(huge, info), imaging::Success);
    EXPECT_EQ(QSize(info.width, info.height), QSize(64, 48)); // the image itself is untouched
}
