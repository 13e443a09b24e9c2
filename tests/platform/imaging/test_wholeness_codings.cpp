// The wholeness check across the codings an encoder may write (Huffman or
// arithmetic, sequential or progressive, with or without restart markers)
// and the headers a damaged or hostile file may bring.

// Local
#include "platform/imaging/Imaging.h"
#include "tests/platform/imaging/ImageFixtures.h"
#include "tests/support/TestEnvironment.h"

// System
#include <csetjmp>
#include <cstdio>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <string>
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
};

const Coding kCodings[] = {
    {"Huffman, sequential", false, false, 0},
    {"Huffman, sequential, restarts", false, false, 1},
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

// The picture coded by libjpeg as an encoder of that coding writes it.
QByteArray encode(const QImage& picture, const Coding& coding, int quality = 90)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    jpeg_compress_struct info;
    EncodeError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = [](j_common_ptr common) {
        std::longjmp(reinterpret_cast<EncodeError*>(common->err)->jump, 1);
    };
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
    info.image_width = JDIMENSION(rgb.width());
    info.image_height = JDIMENSION(rgb.height());
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    info.arith_code = coding.arithmetic;
    info.optimize_coding = FALSE;
    info.restart_in_rows = coding.restartRows;
    if (coding.progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb.constScanLine(int(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    QByteArray out(reinterpret_cast<const char*>(buffer), qsizetype(size));
    std::free(buffer);
    return out;
}

// Where the coded data of the last scan begins: cuts before it are cuts in
// earlier scans too.
qsizetype lastScanData(const QByteArray& jpeg)
{
    const qsizetype sos = jpeg.lastIndexOf(QByteArray::fromHex("ffda"));
    return sos + 2 + ((uchar(jpeg[sos + 2]) << 8) | uchar(jpeg[sos + 3]));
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
// next to nothing, and its decoder is held to a bound. A real photo of the
// same coding and a large one are still judged whole.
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
            EXPECT_LE(held, kBound) << coding.what << ", " << claimed;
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
