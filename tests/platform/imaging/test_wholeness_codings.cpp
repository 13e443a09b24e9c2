// The wholeness check across the codings an encoder may write (Huffman or
// arithmetic, sequential or progressive, with or without restart markers)
// and the headers a damaged or hostile file may bring.

// Local
#include "platform/imaging/Imaging.h"
#include "tests/platform/imaging/ImageFixtures.h"
#include "tests/support/TestEnvironment.h"

// Qt
#include <QDirIterator>
#include <QFileInfo>

// System
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <string>
#include <utility>
#include <vector>

using namespace zel::test;
namespace imaging = zel::imaging;

namespace {

struct Coding
{
    const char* what;
    bool arithmetic;
    bool progressive;
    int restartRows; // 0: no restart markers
    bool optimised = false; // Huffman tables made for the picture
    bool scanEachComponent = false; // sequential, its components coded apart
};

const Coding kCodings[] = {
    {"Huffman, sequential", false, false, 0},
    {"Huffman, sequential, restarts", false, false, 1},
    {"Huffman, sequential, optimised", false, false, 0, true},
    {"Huffman, sequential, a scan a component", false, false, 0, false, true},
    {"Huffman, progressive", false, true, 0},
    {"Huffman, progressive, restarts", false, true, 2},
    {"arithmetic, sequential", true, false, 0},
    {"arithmetic, sequential, restarts", true, false, 1},
    {"arithmetic, progressive", true, true, 0},
    {"arithmetic, progressive, restarts", true, true, 2},
};

struct EncodeError
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void encodeFailed(j_common_ptr common)
{
    std::longjmp(reinterpret_cast<EncodeError*>(common->err)->jump, 1);
}

void setCoding(jpeg_compress_struct& info, const Coding& coding)
{
    info.arith_code = coding.arithmetic;
    info.optimize_coding = coding.optimised;
    info.restart_in_rows = coding.restartRows;
    if (coding.progressive)
        jpeg_simple_progression(&info);
    if (coding.scanEachComponent) {
        static jpeg_scan_info scans[MAX_COMPONENTS];
        for (int c = 0; c < info.num_components; ++c)
            scans[c] = jpeg_scan_info{1, {c}, 0, 63, 0, 0};
        info.scan_info = scans;
        info.num_scans = info.num_components;
    }
}

// A picture of `width` x `height` RGB pixels, its rows given by `row(y)`,
// coded by libjpeg as an encoder of that coding writes it.
template <typename Row>
QByteArray encodeRows(int width, int height, Row row, const Coding& coding, int quality = 90)
{
    jpeg_compress_struct info;
    EncodeError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = encodeFailed;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        ADD_FAILURE() << coding.what;
        return {};
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    setCoding(info, coding);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW line = const_cast<JSAMPROW>(row(int(info.next_scanline)));
        jpeg_write_scanlines(&info, &line, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    QByteArray out(reinterpret_cast<const char*>(buffer), qsizetype(size));
    std::free(buffer);
    return out;
}

QByteArray encode(const QImage& picture, const Coding& coding, int quality = 90)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    return encodeRows(
        rgb.width(), rgb.height(), [&](int y) { return rgb.constScanLine(y); }, coding, quality);
}

// A camera's or a program's JPEG recoded without loss into another coding,
// as jpegtran does: the same blocks, other tables and scans.
QByteArray recode(const QByteArray& jpeg, const Coding& coding)
{
    jpeg_decompress_struct in;
    jpeg_compress_struct out;
    EncodeError error;
    in.err = out.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = encodeFailed;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&out);
        jpeg_destroy_decompress(&in);
        std::free(buffer);
        ADD_FAILURE() << coding.what;
        return {};
    }
    jpeg_create_decompress(&in);
    jpeg_create_compress(&out);
    jpeg_mem_src(&in, reinterpret_cast<const unsigned char*>(jpeg.constData()), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&in, TRUE);
    jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&in);
    jpeg_copy_critical_parameters(&in, &out);
    jpeg_mem_dest(&out, &buffer, &size);
    setCoding(out, coding);
    jpeg_write_coefficients(&out, coefficients);
    jpeg_finish_compress(&out);
    jpeg_finish_decompress(&in);
    jpeg_destroy_compress(&out);
    jpeg_destroy_decompress(&in);
    QByteArray recoded(reinterpret_cast<const char*>(buffer), qsizetype(size));
    std::free(buffer);
    return recoded;
}

// Where the coded data of the last scan begins: cuts before it are cuts in
// earlier scans too.
qsizetype lastScanData(const QByteArray& jpeg)
{
    const qsizetype sos = jpeg.lastIndexOf(QByteArray::fromHex("ffda"));
    return sos + 2 + ((uchar(jpeg[sos + 2]) << 8) | uchar(jpeg[sos + 3]));
}

// Where the coded data begins: past the first scan's header.
qsizetype firstScanData(const QByteArray& jpeg)
{
    const qsizetype sos = jpeg.indexOf(QByteArray::fromHex("ffda"));
    return sos + 2 + ((uchar(jpeg[sos + 2]) << 8) | uchar(jpeg[sos + 3]));
}

// The photographs of Debian's mate-backgrounds (scripts/install-deps) under
// 1 MB: the larger ones take long to recode and check under the sanitiser.
QStringList matePhotos()
{
    QStringList photos;
    QDirIterator it(QStringLiteral("/usr/share/backgrounds/mate"), {QStringLiteral("*.jpg")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).size() < (1 << 20))
            photos << path;
    }
    photos.sort();
    return photos;
}

// A photograph's detail, with a band at its foot as plain as a studio's
// backdrop: a whole arithmetic coding of it ends its data early, the plain
// band left to the zeros a decoder feeds itself.
QImage photoWithPlainFoot(int width, int height)
{
    QImage image = detailImage(width, height);
    QPainter(&image).fillRect(0, height * 3 / 4, width, height - height * 3 / 4, QColor(30, 30, 30));
    return image;
}

} // namespace

// Every coding: the whole picture is whole, tagged or not; one cut in its
// coded data is not, whether it ends there, is closed again with an end
// marker, or carries a tag record behind. An arithmetic decoder fills a cut
// with zeros and warns of nothing; only what those zeros make tells.
TEST(WholenessCodings, EveryCodingIsWholeOnlyWhenAllItsCodedDataIsThere)
{
    TempFolder folder;
    const QString path = folder.file("photo.jpg");
    const QByteArray end = QByteArray::fromHex("ffd9");
    const QImage photo = detailImage(480, 320);
    for (const Coding& coding : kCodings) {
        const QByteArray whole = encode(photo, coding);
        ASSERT_FALSE(whole.isEmpty()) << coding.what;
        const qsizetype data = lastScanData(whole);
        const qsizetype length = whole.size() - 2; // without its end marker
        struct Case
        {
            std::string what;
            QByteArray bytes;
            int expected;
        };
        std::vector<Case> cases = {
            {"whole", whole, imaging::Success},
            {"whole, tagged", withTagRecord(whole, 55807), imaging::Success},
            {"plain foot, whole", encode(photoWithPlainFoot(480, 320), coding), imaging::Success},
        };
        // Through the first scans, and through the last one to its last
        // MCUs. A Huffman coding tells a cut in the last MCU too; an
        // arithmetic one's last bytes may be left out by its encoder.
        std::vector<qsizetype> cuts = {length / 10, length / 2, data + (length - data) / 4, data + (length - data) / 2,
                                       data + (length - data) * 9 / 10, length - 1024};
        if (!coding.arithmetic)
            cuts.push_back(length - 8);
        for (const qsizetype at : cuts) {
            const QByteArray cut = whole.left(at);
            const std::string where = "cut at " + std::to_string(at) + " of " + std::to_string(whole.size());
            cases.push_back({where, cut, imaging::ErrorFormat});
            cases.push_back({where + ", an end marker behind", cut + end, imaging::ErrorFormat});
            cases.push_back({where + ", an end marker behind, tagged", withTagRecord(cut + end, 55807),
                             imaging::ErrorFormat});
            cases.push_back({where + ", its old tag record", withTagRecord(cut, 12345, whole.size()),
                             imaging::ErrorFormat});
        }
        for (const Case& c : cases) {
            EXPECT_EQ(imaging::checkWhole(c.bytes), c.expected) << coding.what << ", " << c.what;
            ASSERT_TRUE(writeFile(path, c.bytes));
            QImage decoded;
            EXPECT_EQ(imaging::checkWhole(path, decoded, QSize(120, 80)), c.expected) << coding.what << ", " << c.what;
            EXPECT_EQ(decoded.isNull(), c.expected != imaging::Success) << coding.what << ", " << c.what;
        }
    }
}

// A header that claims far more picture than its file holds is judged with
// the memory its bytes could stand for, never the size it claims: a
// Huffman coding can't code a block in less than a bit, so such a file is
// refused before any buffer; an arithmetic one could code a plain picture in
// next to nothing, and its decoder is held to what the claimed picture
// needs, which the header limit bounds (one past it is refused unread). A
// real photo of the same coding and a large one are still judged whole.
TEST(WholenessCodings, HeaderClaimingMoreThanItsBytesHoldIsJudgedWithinABound)
{
    TempFolder folder;
    const QString path = folder.file("claim.jpg");
    // The decoder's floor (64 MB): no claim costs more than what any decode
    // of a reduced photo may hold.
    constexpr quint64 kBound = quint64(64) << 20;
    for (const Coding& coding : kCodings) {
        const QByteArray small = encode(detailImage(16, 16), coding);
        for (const int claimed : {17000, 65000}) {
            const QByteArray claim = withClaimedSize(small, claimed, claimed);
            imaging::takeLargestDecodeMemory();
            EXPECT_NE(imaging::checkWhole(claim), imaging::Success) << coding.what << ", " << claimed;
            ASSERT_TRUE(writeFile(path, claim));
            EXPECT_NE(imaging::checkWhole(path), imaging::Success) << coding.what << ", " << claimed;
            // The thumbnail's road, which keeps the picture it decodes.
            QImage decoded;
            EXPECT_NE(imaging::checkWhole(path, decoded, QSize(640, 480)), imaging::Success)
                << coding.what << ", " << claimed;
            const quint64 held = imaging::takeLargestDecodeMemory();
            // Its coefficients (1.5 blocks of 128 bytes for 64 pixels) and
            // its pixels at the scale decoded: under 4 bytes a pixel.
            const quint64 pixels = quint64(claimed) * quint64(claimed);
            const bool withinLimit = qint64(pixels) <= imaging::MaxPixels;
            EXPECT_LE(held, coding.arithmetic && withinLimit ? kBound + pixels * 4 : kBound)
                << coding.what << ", " << claimed;
            if (!coding.arithmetic) {
                EXPECT_EQ(held, 0u) << coding.what << ", " << claimed << ": refused before any buffer";
            }
        }
        // A photo of that coding, of some size, is still judged whole, in a
        // bounded memory a progressive one's coefficients fit in.
        const QByteArray photo = encode(detailImage(3000, 2000), coding, 75);
        imaging::takeLargestDecodeMemory();
        EXPECT_EQ(imaging::checkWhole(photo), imaging::Success) << coding.what;
        EXPECT_LE(imaging::takeLargestDecodeMemory(), kBound) << coding.what;
    }
}

// Damage of the same length: a stretch of the coded data overwritten, its
// length and end marker kept (a crash, a torn copy, a failing card): zeros,
// 0xFF, a block copied from elsewhere in the file, over a photo of each
// coding, made here or taken from the photographs on the system. Coded
// data decoded out of step ends before its bytes do, or walks its DC out of
// any picture. A few stray bytes before the end marker, which some encoders
// leave, are no damage.
TEST(WholenessCodings, CodedDataOverwrittenInPlaceIsRefused)
{
    TempFolder folder;
    const QString path = folder.file("photo.jpg");
    const QStringList mate = matePhotos();
    ASSERT_FALSE(mate.isEmpty()) << "no photographs of mate-backgrounds (scripts/install-deps)";
    const QString garden = mate.filter(QStringLiteral("/Garden.jpg")).value(0, mate.first());
    const QByteArray gardenBytes = readFile(garden);
    for (const Coding& coding : kCodings) {
        // The photo of each coding, and a photograph of the system's with
        // 64 kB of zeros over the middle of its coded data.
        const std::vector<std::pair<std::string, QByteArray>> photos = {
            {"detail 1200 x 800", encode(detailImage(1200, 800), coding)},
            {QFileInfo(garden).fileName().toStdString(), recode(gardenBytes, coding)},
        };
        for (const auto& [name, whole] : photos) {
            ASSERT_FALSE(whole.isEmpty()) << coding.what << ", " << name;
            const bool made = &name == &photos.front().first;
            const qsizetype begin = firstScanData(whole), end = whole.size() - 2, length = end - begin;
            struct Case
            {
                std::string what;
                QByteArray bytes;
                int expected;
            };
            std::vector<Case> cases = {{"whole", whole, imaging::Success}};
            for (const int stray : {1, 4, 16})
                cases.push_back({std::to_string(stray) + " stray bytes before the end marker",
                                 whole.left(end) + QByteArray(stray, '\0') + whole.mid(end), imaging::Success});
            const auto overwritten = [&](double at, const QByteArray& block) {
                QByteArray bytes = whole;
                bytes.replace(begin + qsizetype((length - block.size()) * at), block.size(), block);
                return bytes;
            };
            // A short stretch may decode in step with the rest, and then no
            // byte is left over and no DC strays (README): a copy of coded
            // data from the same scan, which decodes as blocks of its own,
            // or one inside a refinement scan of a Huffman progressive
            // coding without restart markers, its offset taken up by the run
            // of empty blocks that ends the scan.
            const bool keepsStep = !coding.arithmetic && coding.progressive && coding.restartRows == 0;
            for (const int size : {512, 4096, 65536}) {
                if (size * 3 > length || (size == 512 && keepsStep))
                    continue;
                const std::string block = std::to_string(size) + " bytes";
                if (!made) {
                    if (size == 65536)
                        cases.push_back({block + " of zeros at 50 %", overwritten(0.5, QByteArray(size, '\0')),
                                         imaging::ErrorFormat});
                    continue;
                }
                for (const double at : {0.2, 0.5, 0.8})
                    cases.push_back({block + " of zeros at " + std::to_string(int(at * 100)) + " %",
                                     overwritten(at, QByteArray(size, '\0')), imaging::ErrorFormat});
                cases.push_back({block + " of 0xFF at 50 %", overwritten(0.5, QByteArray(size, char(0xFF))),
                                 imaging::ErrorFormat});
                if (size > 512)
                    cases.push_back({block + " from 10 % copied to 50 %",
                                     overwritten(0.5, whole.mid(begin + length / 10, size)), imaging::ErrorFormat});
            }
            for (const Case& c : cases) {
                if (c.expected != imaging::Success)
                    ASSERT_EQ(c.bytes.size(), whole.size()) << c.what;
                EXPECT_EQ(imaging::checkWhole(c.bytes), c.expected) << coding.what << ", " << name << ", " << c.what;
                ASSERT_TRUE(writeFile(path, c.bytes));
                QImage decoded;
                EXPECT_EQ(imaging::checkWhole(path, decoded, QSize(120, 80)), c.expected)
                    << coding.what << ", " << name << ", " << c.what;
                EXPECT_EQ(decoded.isNull(), c.expected != imaging::Success) << coding.what << ", " << name << ", " << c.what;
            }
        }
    }
}

// The photographs on the system, recoded without loss into every coding,
// are whole: the check refuses no block, DC or padding a real encoder writes.
TEST(WholenessCodings, ThePhotographsOnTheSystemAreWholeInEveryCoding)
{
    const QStringList mate = matePhotos();
    ASSERT_FALSE(mate.isEmpty()) << "no photographs of mate-backgrounds (scripts/install-deps)";
    for (const QString& photo : mate) {
        const QByteArray original = readFile(photo);
        EXPECT_EQ(imaging::checkWhole(original), imaging::Success) << photo.toStdString();
        for (const Coding& coding : kCodings) {
            const QByteArray recoded = recode(original, coding);
            EXPECT_EQ(imaging::checkWhole(recoded), imaging::Success) << photo.toStdString() << ", " << coding.what;
        }
    }
}

// A large plain picture coded arithmetically and progressively takes a few
// hundred bytes, and its decoder holds all its coefficients: a studio shot
// of a small subject on a plain backdrop, a flat frame. Whole, on the road
// of the check and of the thumbnail that keeps its decode; cut, refused.
TEST(WholenessCodings, LargePlainPicturesInArithmeticProgressiveCodingAreWhole)
{
    TempFolder folder;
    const QString path = folder.file("plain.jpg");
    const QImage subject = detailImage(400, 300).convertToFormat(QImage::Format_RGB888);
    struct Picture
    {
        const char* what;
        int width;
        int height;
        bool subject;
    };
    for (const Picture& picture : {Picture{"12000 x 8000, flat", 12000, 8000, false},
                                   Picture{"8000 x 6000, a small subject on a plain backdrop", 8000, 6000, true}}) {
        std::vector<uchar> backdrop(size_t(picture.width) * 3, 128), line = backdrop;
        const int top = (picture.height - subject.height()) / 2, left = (picture.width - subject.width()) / 2;
        const auto row = [&](int y) -> const uchar* {
            if (!picture.subject || y < top || y >= top + subject.height())
                return backdrop.data();
            std::memcpy(line.data() + size_t(left) * 3, subject.constScanLine(y - top), size_t(subject.width()) * 3);
            return line.data();
        };
        for (const Coding& coding : kCodings) {
            if (!coding.arithmetic || !coding.progressive || coding.restartRows > 0)
                continue;
            const QByteArray whole = encodeRows(picture.width, picture.height, row, coding);
            ASSERT_FALSE(whole.isEmpty()) << coding.what << ", " << picture.what;
            EXPECT_EQ(imaging::checkWhole(whole), imaging::Success) << coding.what << ", " << picture.what;
            ASSERT_TRUE(writeFile(path, whole));
            QImage decoded;
            EXPECT_EQ(imaging::checkWhole(path, decoded, QSize(120, 80)), imaging::Success)
                << coding.what << ", " << picture.what;
            EXPECT_EQ(decoded.size(), QSize(picture.width / 8, picture.height / 8)) << coding.what << ", " << picture.what;
            if (picture.subject) {
                const qsizetype begin = firstScanData(whole);
                const QByteArray cut = whole.left(begin + (whole.size() - begin) / 2) + QByteArray::fromHex("ffd9");
                EXPECT_EQ(imaging::checkWhole(cut), imaging::ErrorFormat) << coding.what << ", " << picture.what << ", cut";
            }
        }
    }
}
