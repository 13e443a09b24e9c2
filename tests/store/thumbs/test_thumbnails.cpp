// Thumbnail creation, the upload image, rotation, renaming and path helpers.

// Local
#include "core/util/Files.h"
#include "store/thumbs/ImageSettings.h"
#include "store/thumbs/Thumbnails.h"
#include "store/thumbs/UploadTag.h"
#include "platform/shell/ShellOps.h"
#include "tests/platform/imaging/ImageFixtures.h"
#include "tests/support/TestEnvironment.h"

// Qt
#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

// System
#include <gtest/gtest.h>

// System
#include <linux/magic.h>

using namespace zel::test;
namespace imaging = zel::imaging;

namespace {

class Thumbnails : public ::testing::Test
{
protected:
    void SetUp() override { zel::thumbs::setImageSettings({}); }
    void TearDown() override
    {
        zel::thumbs::setImageSettings({});
        zel::thumbs::setDatabasePath(QString());
    }
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = folder.file(name);
        EXPECT_TRUE(writeFile(path, bytes));
        return path;
    }
    TempFolder folder;
};

QSize encodedSize(const QByteArray& bytes)
{
    QImage image;
    EXPECT_EQ(imaging::decodeImage(bytes, image), imaging::Success);
    return image.size();
}

} // namespace

TEST_F(Thumbnails, StampIsScaledToFillTheSizeInOneDirection)
{
    struct Case
    {
        QSize stamp, size, expected;
    } cases[] = {
        {{160, 120}, {60, 60}, {60, 45}}, // r = 0.375
        {{40, 30}, {60, 60}, {60, 45}},   // enlarged
        {{120, 160}, {100, 60}, {45, 60}},
        {{160, 120}, {160, 120}, {160, 120}},
    };
    for (const Case& c : cases) {
        const QString path = write("stamped.jpg", jpegWithStamp(solidImage(320, 240, Qt::green), solidImage(c.stamp.width(), c.stamp.height(), Qt::red)));
        imaging::FileInfo info;
        QImage thumbnail;
        ASSERT_TRUE(CreateTNFromExifStamp(thumbnail, path, c.size, info)) << c.stamp.width();
        EXPECT_EQ(thumbnail.size(), c.expected) << c.stamp.width() << "x" << c.stamp.height();
        EXPECT_EQ(info.format, imaging::FormatExifJpeg); // read on the way
    }
}

TEST_F(Thumbnails, StampPathIsTakenOnlyWhenTheSettingAndTheFileAllowIt)
{
    // The stamp is red, the image green: the colour tells which path ran.
    const QString stamped = write("stamped.jpg", jpegWithStamp(solidImage(400, 300, Qt::green), solidImage(160, 120, Qt::red)));
    const QString plain = write("plain.jpg", jpegBytes(solidImage(400, 300, Qt::green)));
    // Whole files with something after the image: the upload tag record, or
    // data another program appended.
    const QString tagged = write("tagged.jpg", readFile(stamped));
    QString error;
    ASSERT_TRUE(AddTagToFile(tagged, 5000, error));
    const QString trailer = write("trailer.jpg", readFile(stamped) + QByteArray(300, 'v'));
    struct Case
    {
        int setting;
        QString path;
        QColor expected;
    } cases[] = {
        {2, stamped, Qt::red}, {1, stamped, Qt::green}, {0, stamped, Qt::green}, {2, plain, Qt::green},
        {2, tagged, Qt::red},  {2, trailer, Qt::red},
    };
    for (const Case& c : cases) {
        zel::thumbs::setImageSettings({c.setting, 4, 32});
        QImage thumbnail;
        imaging::FileInfo info;
        ASSERT_TRUE(CreateTNFromFile(thumbnail, c.path, QSize(120, 120), info));
        EXPECT_TRUE(near(meanColour(thumbnail), c.expected)) << c.setting << " " << qPrintable(c.path);
        EXPECT_EQ(thumbnail.size(), QSize(120, 90));
        // The file facts are those of the image, whichever path made it.
        EXPECT_EQ(info.width, 400);
        EXPECT_EQ(info.height, 300);
    }
}

TEST_F(Thumbnails, FileCutShortIsDrawnFromWhatItHoldsAndNeverMadeForUpload)
{
    // Green on top, blue below, under a red stamp: a cut file keeps its
    // stamp but only the top of its picture.
    QImage picture = halvesImage(600, 400, Qt::green, Qt::green);
    QPainter(&picture).fillRect(0, 200, 600, 200, Qt::blue);
    const QByteArray whole = jpegWithStamp(picture, solidImage(160, 120, Qt::red));
    QString error;
    const QString tagged = write("tagged.jpg", whole);
    ASSERT_TRUE(AddTagToFile(tagged, 55807, error));
    // Cut a quarter into the coded data, which follows the last FF DA.
    const qsizetype sos = whole.lastIndexOf("\xFF\xDA");
    const qsizetype coded = sos + 2 + ((uchar(whole[sos + 2]) << 8) | uchar(whole[sos + 3]));
    const QByteArray cutBytes = whole.left(coded + (whole.size() - coded) / 4);
    // The tagged file cut, its old record put back behind: the record still
    // says where the whole image ended. The tag 55807 is stored FF D9 00 00,
    // which reads as an end of image to a walk that strays into the record.
    const QByteArray taggedBytes = readFile(tagged);
    const QByteArray oldRecord = taggedBytes.mid(whole.size());
    zel::thumbs::setImageSettings({2, 4, 32});
    // `stampRoadTells`: whether the view's stamp road, which decodes
    // nothing, sees the cut; an end marker put right behind the cut coded
    // data only a decode finds.
    const struct
    {
        const char* what;
        QByteArray bytes;
        bool stampRoadTells;
    } kinds[] = {
        {"cut", cutBytes, true},
        {"cut, an end marker behind", cutBytes + QByteArray::fromHex("ffd9"), false},
        {"cut, its old record behind", cutBytes + oldRecord, true},
    };
    for (const auto& kind : kinds) {
        // Tagged by a later run too.
        for (const uint32_t tag : {0u, 12345u, 55807u}) {
            const QString cut = write(QStringLiteral("cut%1.jpg").arg(tag), kind.bytes);
            if (tag != 0)
                ASSERT_TRUE(AddTagToFile(cut, tag, error));
            QImage thumbnail;
            imaging::FileInfo info;
            ASSERT_TRUE(CreateTNFromFile(thumbnail, cut, QSize(120, 120), info)) << kind.what;
            EXPECT_EQ(info.width, 600);
            if (kind.stampRoadTells) {
                EXPECT_EQ(thumbnail.size(), QSize(120, 80)); // not the stamp's 4:3
                EXPECT_TRUE(near(meanColour(thumbnail.copy(0, 0, 120, 10)), Qt::green)) << kind.what << " " << tag;
                EXPECT_FALSE(near(meanColour(thumbnail.copy(0, 60, 120, 20)), Qt::blue)) << kind.what << " " << tag;
            }

            QSize size(500, 400);
            const quint64 before = imaging::decodeCount();
            EXPECT_TRUE(Create_TN_Memory(cut, size, -1).isEmpty()) << kind.what << " " << tag;
            EXPECT_LE(imaging::decodeCount() - before, 1u) << kind.what << " " << tag;
        }
    }
    for (const QString& path : {write("whole.jpg", whole), tagged}) {
        QSize size(500, 400);
        EXPECT_FALSE(Create_TN_Memory(path, size, -1).isEmpty());
        QImage thumbnail;
        imaging::FileInfo info;
        ASSERT_TRUE(CreateTNFromFile(thumbnail, path, QSize(120, 120), info));
        EXPECT_TRUE(near(meanColour(thumbnail), Qt::red)) << qPrintable(path); // the stamp
    }
}

TEST_F(Thumbnails, UploadImageDecodesItsFileOnceWhateverTheFormat)
{
    // The check decodes the file, a JPEG at the DCT scale the upload image
    // needs; that picture is the one sent, not decoded a second time.
    const QImage picture = halvesImage(640, 480, Qt::red, Qt::blue);
    const char* formats[] = {"jpg", "png", "bmp", "tiff"};
    for (const char* format : formats) {
        const QString path = folder.file(QStringLiteral("image.") + format);
        ASSERT_TRUE(picture.save(path, QByteArray(format) == "jpg" ? "JPEG" : format)) << format;
        // Fitted (scaled down) and kept as it is.
        for (const QSize request : {QSize(500, 400), QSize(800, 700), QSize(200, 100)}) {
            QSize size = request;
            const quint64 before = imaging::decodeCount();
            const QByteArray bytes = Create_TN_Memory(path, size, -1);
            EXPECT_EQ(imaging::decodeCount() - before, 1u) << format << " " << request.width();
            EXPECT_EQ(encodedSize(bytes), size) << format;
            EXPECT_EQ(size, request.width() == 500 ? QSize(500, 375) : request.width() == 200 ? QSize(133, 100) : QSize(640, 480))
                << format;
            // The colours where they belong, through the scaled decode too.
            QImage sent;
            ASSERT_EQ(imaging::decodeImage(bytes, sent), imaging::Success);
            EXPECT_TRUE(near(meanColour(sent.copy(0, 0, sent.width() / 4, sent.height())), Qt::red)) << format;
            EXPECT_TRUE(near(meanColour(sent.copy(sent.width() * 3 / 4, 0, sent.width() / 4, sent.height())), Qt::blue))
                << format;
        }
    }
}

TEST_F(Thumbnails, FilePathFitsTheSizeAndNeverEnlarges)
{
    struct Case
    {
        QSize image, expected;
    } cases[] = {{{1600, 1200}, {120, 90}}, {{300, 900}, {40, 120}}, {{100, 50}, {100, 50}}};
    for (const Case& c : cases) {
        const QString path = write("file.jpg", jpegBytes(solidImage(c.image.width(), c.image.height(), Qt::blue)));
        QImage thumbnail;
        imaging::FileInfo info;
        ASSERT_TRUE(CreateTNFromFile(thumbnail, path, QSize(120, 120), info));
        EXPECT_EQ(thumbnail.size(), c.expected);
        EXPECT_TRUE(near(meanColour(thumbnail), Qt::blue));
    }
}

TEST_F(Thumbnails, CreationFailsCleanlyForWhatIsNoImage)
{
    const QString junk = write("junk.jpg", QByteArray::fromHex("ffd8ffe0") + " this is not a picture");
    QImage thumbnail;
    imaging::FileInfo info;
    EXPECT_FALSE(CreateTNFromFile(thumbnail, junk, QSize(120, 120), info));
    EXPECT_FALSE(CreateTNFromFile(thumbnail, folder.file("absent.jpg"), QSize(120, 120), info));
    EXPECT_TRUE(thumbnail.isNull());
}

TEST_F(Thumbnails, UploadImageGeometry)
{
    struct Case
    {
        QSize image, request, expected;
    } cases[] = {
        {{1200, 1800}, {500, 400}, {333, 500}}, // portrait: box turned to 400 x 500
        {{1800, 1200}, {400, 500}, {500, 333}}, // landscape: box turned to 500 x 400
        {{300, 200}, {500, 400}, {300, 200}},   // never enlarged
        {{800, 800}, {500, 400}, {400, 400}},
    };
    for (int method : {0, 2, 4}) {
        zel::thumbs::setImageSettings({2, method, 32});
        for (const Case& c : cases) {
            const QString path = write("upload.jpg", jpegBytes(solidImage(c.image.width(), c.image.height(), Qt::darkCyan)));
            QSize size = c.request;
            const QByteArray bytes = Create_TN_Memory(path, size, -1);
            ASSERT_FALSE(bytes.isEmpty());
            EXPECT_EQ(size, c.expected) << method;
            EXPECT_EQ(encodedSize(bytes), c.expected);
            EXPECT_TRUE(near(meanColour([&] { QImage i; imaging::decodeImage(bytes, i); return i; }()), QColor(Qt::darkCyan)));
        }
    }
}

TEST_F(Thumbnails, UploadImageIsEmptyForAFileThatIsNoImage)
{
    QSize size(500, 400);
    EXPECT_TRUE(Create_TN_Memory(write("junk.jpg", "not an image"), size, -1).isEmpty());
    EXPECT_TRUE(Create_TN_Memory(folder.file("absent.jpg"), size, -1).isEmpty());
    EXPECT_EQ(size, QSize(500, 400));
}

TEST_F(Thumbnails, UploadImageQualityFollowsTheSetting)
{
    QImage noisy(400, 300, QImage::Format_RGB32);
    for (int y = 0; y < noisy.height(); ++y)
        for (int x = 0; x < noisy.width(); ++x)
            noisy.setPixel(x, y, qRgb((x * 37) & 255, (y * 91) & 255, (x * y) & 255));
    const QString path = write("noisy.jpg", jpegBytes(noisy, 100));
    QSize size(400, 400);
    zel::thumbs::setImageSettings({2, 4, 2});
    const qsizetype best = Create_TN_Memory(path, size, -1).size();
    zel::thumbs::setImageSettings({2, 4, 200});
    const qsizetype small = Create_TN_Memory(path, size, -1).size();
    EXPECT_GT(best, 2 * small);
}

TEST_F(Thumbnails, ProofWatermarkIsLaidUnderTheImage)
{
    // Flat 16 x 16 blocks survive JPEG at the best quality nearly unchanged,
    // so the blend is compared with a golden table at each block's centre.
    const QRgb sourcePixels[2][4] = {{qRgb(200, 100, 50), qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(128, 128, 128)},
                                     {qRgb(10, 20, 30), qRgb(100, 150, 200), qRgb(255, 0, 255), qRgb(60, 60, 60)}};
    // The mark is half as wide as the image: stretched over it, its left
    // pixel covers the left half.
    const QRgb golden[2][4] = {{qRgb(200, 100, 50), qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(64, 32, 0)},
                               {qRgb(10, 20, 30), qRgb(100, 150, 200), qRgb(128, 0, 0), qRgb(30, 15, 0)}};
    QImage source(64, 32, QImage::Format_RGB32);
    {
        QPainter painter(&source);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x)
                painter.fillRect(x * 16, y * 16, 16, 16, QColor(sourcePixels[y][x]));
    }
    QImage mark(2, 1, QImage::Format_RGB32);
    mark.setPixel(0, 0, qRgb(255, 255, 255));
    mark.setPixel(1, 0, qRgb(128, 64, 0));

    zel::thumbs::setImageSettings({2, 4, 2});
    zel::thumbs::setDatabasePath(folder.file("ZEL.MDB"));
    ASSERT_TRUE(mark.save(folder.file("zel_proof1.jpg"), "PNG"));
    const QString path = write("proof.jpg", jpegBytes(source, 100));
    const auto blocksMatch = [](const QByteArray& bytes, const QRgb (&expected)[2][4]) {
        QImage result;
        if (imaging::decodeImage(bytes, result) != imaging::Success || result.size() != QSize(64, 32))
            return false;
        bool same = true;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x) {
                const QColor got(result.pixel(x * 16 + 8, y * 16 + 8));
                same &= near(got, QColor(expected[y][x]), 3);
                EXPECT_TRUE(near(got, QColor(expected[y][x]), 3)) << x << "," << y << ": " << qPrintable(got.name());
            }
        return same;
    };
    QSize size(100, 100);
    const QByteArray bytes = Create_TN_Memory(path, size, 1);
    imaging::FileInfo info;
    ASSERT_EQ(imaging::readFileInfo(bytes, info), imaging::Success);
    EXPECT_TRUE(imaging::isJpegFormat(info.format));
    EXPECT_TRUE(blocksMatch(bytes, golden));

    // Kind 2 has no file here, kind -1 asks for none, kind 0 has none: the
    // image goes as it is.
    for (int kind : {2, -1, 0}) {
        QSize s(100, 100);
        EXPECT_TRUE(blocksMatch(Create_TN_Memory(path, s, kind), sourcePixels)) << kind;
    }
}

TEST_F(Thumbnails, UploadImageIsAlwaysJpeg)
{
    ASSERT_TRUE(solidImage(40, 20, Qt::magenta).save(folder.file("p.png"), "PNG"));
    QSize size(100, 100);
    imaging::FileInfo info;
    ASSERT_EQ(imaging::readFileInfo(Create_TN_Memory(folder.file("p.png"), size, -1), info), imaging::Success);
    EXPECT_TRUE(imaging::isJpegFormat(info.format));
    EXPECT_EQ(size, QSize(40, 20));
}

TEST_F(Thumbnails, ProofWithAnUnreadableWatermarkIsNotSent)
{
    zel::thumbs::setDatabasePath(folder.file("ZEL.MDB"));
    write("zel_proof3.jpg", "damaged watermark");
    const QString path = write("image.jpg", jpegBytes(solidImage(200, 100, Qt::yellow)));
    QSize size(100, 100);
    EXPECT_TRUE(Create_TN_Memory(path, size, 3).isEmpty());
}

TEST_F(Thumbnails, ProofFileNames)
{
    zel::thumbs::setDatabasePath("/data/studio/ZEL.MDB");
    struct Case
    {
        int kind;
        bool icon;
        const char* expected;
    } cases[] = {
        {1, false, "/data/studio/zel_proof1.jpg"}, {3, true, "/data/studio/zel_proof3-ico.jpg"},
        {4, true, "/data/studio/custom_proof.jpg"}, {8, false, "/data/studio/zel_noproof.jpg"},
        {9, true, "/data/studio/zel_proof_sample.jpg"}, {0, false, ""}, {5, false, ""}, {-1, false, ""}, {10, false, ""},
    };
    for (const Case& c : cases) {
        QString path = "stale";
        GetProofFileName(path, c.kind, false, c.icon);
        EXPECT_EQ(path, QString(c.expected)) << c.kind;
    }
    QString path;
    GetProofFileName(path, 1, true, false);
    EXPECT_TRUE(path.isEmpty()); // must exist, and does not
}

TEST_F(Thumbnails, RotationRoundTripGivesBackTheSameImageAndKeepsTheTags)
{
    const QImage original = halvesImage(64, 48, Qt::red, Qt::blue);
    const QString path = write("turn.jpg", jpegWithStamp(original, halvesImage(32, 24, Qt::red, Qt::blue)));
    QString error;
    ASSERT_TRUE(AddTagToFile(path, 4711, error));
    ASSERT_TRUE(AddTagToFile(path, 4712, error));
    QImage before;
    ASSERT_EQ(imaging::loadImage(path, before), imaging::Success);
    // The main image's scan: from its start-of-scan marker (the stamp's
    // comes earlier, inside the EXIF block) to the end of the image, which
    // the tag record follows.
    const auto scanData = [](const QByteArray& file) {
        const auto tags = UploadTagBlock::find(file);
        const QByteArray image = tags ? file.left(tags->offset) : file;
        const qsizetype sos = image.lastIndexOf(QByteArray::fromHex("ffda"));
        const qsizetype eoi = image.lastIndexOf(QByteArray::fromHex("ffd9"));
        return sos < 0 || eoi < sos ? QByteArray() : image.mid(sos, eoi - sos);
    };
    const QByteArray scanBefore = scanData(readFile(path));
    ASSERT_FALSE(scanBefore.isEmpty());

    ASSERT_TRUE(RotatePicture(path, false));
    QImage turned;
    ASSERT_EQ(imaging::loadImage(path, turned), imaging::Success);
    EXPECT_EQ(turned.size(), QSize(48, 64));
    // Clockwise: the left (red) half is now on top.
    EXPECT_TRUE(near(meanColour(turned.copy(0, 0, 48, 32)), Qt::red));
    // The stamp turned with it, so a refreshed thumbnail agrees.
    QImage stamp;
    ASSERT_EQ(imaging::readStamp(path, stamp), imaging::Success);
    EXPECT_EQ(stamp.size(), QSize(24, 32));
    EXPECT_TRUE(near(meanColour(stamp.copy(0, 0, 24, 16)), Qt::red));

    ASSERT_TRUE(RotatePicture(path, true));
    QImage back;
    ASSERT_EQ(imaging::loadImage(path, back), imaging::Success);
    EXPECT_EQ(back, before); // lossless both ways: the same pixels
    EXPECT_EQ(scanData(readFile(path)), scanBefore); // and the same scan
    const auto tags = UploadTagBlock::find(readFile(path));
    ASSERT_TRUE(tags);
    EXPECT_EQ(tags->tags, (std::vector<uint32_t>{4711, 4712}));
}

TEST_F(Thumbnails, SizesThatCantTurnLosslesslyTakeTheFallback)
{
    // 100 x 75 is no whole number of 16 x 16 blocks.
    const QString path = write("odd.jpg", jpegBytes(halvesImage(100, 75, Qt::red, Qt::blue), 80));
    QString error;
    ASSERT_TRUE(AddTagToFile(path, 99, error));
    ASSERT_TRUE(RotatePicture(path, true));
    QImage turned;
    ASSERT_EQ(imaging::loadImage(path, turned), imaging::Success);
    EXPECT_EQ(turned.size(), QSize(75, 100));
    // Counter-clockwise: the left (red) half is now at the bottom.
    EXPECT_TRUE(near(meanColour(turned.copy(0, 60, 75, 40)), Qt::red));
    const auto tags = UploadTagBlock::find(readFile(path));
    ASSERT_TRUE(tags);
    EXPECT_EQ(tags->tags, std::vector<uint32_t>{99});
}

TEST_F(Thumbnails, FailedRotationLeavesTheFileAsItWas)
{
    const QByteArray junk = QByteArray::fromHex("ffd8ffdb") + " garbage that no decoder takes";
    const QString path = write("junk.jpg", junk);
    EXPECT_FALSE(RotatePicture(path, false));
    EXPECT_EQ(readFile(path), junk);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"junk.jpg"}); // no temporary left
    EXPECT_FALSE(RotatePicture(folder.file("absent.jpg"), false));
}

// A batch turns each file it is given, in order, and tells each caller once
// the file is in place; a file given twice (by its name, or through a link)
// is turned twice, not twice from the same old contents.
TEST_F(Thumbnails, RotationBatchTurnsEachFileInOrderAndAFileGivenTwiceTwice)
{
    const QByteArray jpeg = jpegBytes(halvesImage(64, 48, Qt::red, Qt::blue), 90);
    const QString a = write("a.jpg", jpeg);
    const QString b = write("b.jpg", jpeg);
    const QString link = QFileInfo(a).path() + QStringLiteral("/link.jpg");
    ASSERT_TRUE(QFile::link(a, link));
    std::vector<QString> told;
    {
        RotationBatch batch;
        const auto tell = [&](const QString& name) {
            return [&told, name](bool turned) { told.push_back(turned ? name : name + QStringLiteral(" failed")); };
        };
        batch.add(a, false, tell("a"));
        batch.add(b, false, tell("b"));
        batch.add(link, false, tell("link"));
        batch.add(write("broken.jpg", "not an image"), false, tell("broken"));
        EXPECT_EQ(told.size(), 2u); // a.jpg and b.jpg went in before the second turn of a.jpg
        batch.commit();
    }
    EXPECT_EQ(told, (std::vector<QString>{"a", "b", "link", "broken failed"}));
    QImage halfTurned, turned;
    ASSERT_EQ(imaging::loadImage(b, halfTurned), imaging::Success);
    EXPECT_EQ(halfTurned.size(), QSize(48, 64));
    ASSERT_EQ(imaging::loadImage(a, turned), imaging::Success);
    EXPECT_EQ(turned.size(), QSize(64, 48));
    // Half a turn: the left (red) half is now on the right.
    EXPECT_TRUE(near(meanColour(turned.copy(32, 0, 32, 48)), Qt::red));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
}

// The turned files are made durable by a sync of each, on every file
// system: one sync of the whole file system would also write out whatever
// every other program left unwritten there, seconds on a busy machine.
TEST_F(Thumbnails, RotationBatchSyncsItsOwnFilesOnly)
{
    const QByteArray jpeg = jpegBytes(halvesImage(64, 48, Qt::red, Qt::blue), 90);
    const struct
    {
        const char* label;
        unsigned long type;
    } rows[] = {{"ext4", EXT4_SUPER_MAGIC},
                {"XFS", XFS_SUPER_MAGIC},
                {"Btrfs", BTRFS_SUPER_MAGIC},
                {"tmpfs", TMPFS_MAGIC}};
    for (const auto& row : rows) {
        std::vector<QString> files;
        for (int i = 0; i < 3; ++i)
            files.push_back(write(QStringLiteral("turn%1.jpg").arg(i), jpeg));
        qputenv("ZEL_FAULT_POINT", "transfer.statfs=" + QByteArray::number(qulonglong(row.type)));
        zel::shell::takeSyncCountsForTest();
        int turned = 0;
        {
            RotationBatch batch;
            for (const QString& file : files)
                batch.add(file, false, [&](bool ok) { turned += ok ? 1 : 0; });
            batch.commit();
        }
        const zel::shell::SyncCounts counts = zel::shell::takeSyncCountsForTest();
        qunsetenv("ZEL_FAULT_POINT");
        EXPECT_EQ(turned, 3) << row.label;
        EXPECT_EQ(counts.files, 3) << row.label;
        EXPECT_EQ(counts.fileSystems, 0) << row.label;
        EXPECT_EQ(counts.dataOnly, 0) << row.label;
    }
}

TEST_F(Thumbnails, RotationKeepsTheFileFormatOrFails)
{
    QImage picture = halvesImage(40, 20, Qt::red, Qt::blue);
    for (const char* kind : {"png", "bmp", "gif"}) {
        SCOPED_TRACE(kind);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!QImageWriter(&buffer, kind).write(picture)) {
            // No writer for it here: take a GIF made by hand (1 x 1, one colour).
            ASSERT_STREQ(kind, "gif");
            bytes = QByteArray::fromHex("47494638396101000100800000ff000000000021f90401000000002c"
                                        "00000000010001000002024401003b");
        }
        const QString path = write(QStringLiteral("picture.") + kind, bytes);
        QByteArray before = readFile(path);
        const bool turned = RotatePicture(path, true);
        const QByteArray after = readFile(path);
        if (QImageWriter::supportedImageFormats().contains(kind)) {
            EXPECT_TRUE(turned);
            EXPECT_EQ(QImageReader(path).format(), QByteArray(kind));
        } else {
            // Refused, and the file is left as it was, not rewritten in another format.
            EXPECT_FALSE(turned);
            EXPECT_EQ(after, before);
        }
    }
}

TEST_F(Thumbnails, RenameNeverReplacesAnotherFile)
{
    const QString a = write("a.jpg", "A");
    const QString b = write("b.jpg", "B");
    EXPECT_FALSE(ShellRenameFile(a, b));
    EXPECT_EQ(readFile(a), "A");
    EXPECT_EQ(readFile(b), "B");

    EXPECT_TRUE(ShellRenameFile(a, folder.file("c.jpg")));
    EXPECT_FALSE(QFileInfo::exists(a));
    EXPECT_EQ(readFile(folder.file("c.jpg")), "A");

    // A change of letter case only.
    EXPECT_TRUE(ShellRenameFile(folder.file("c.jpg"), folder.file("C.jpg")));
    EXPECT_EQ(readFile(folder.file("C.jpg")), "A");
    EXPECT_FALSE(ShellRenameFile(folder.file("absent.jpg"), folder.file("d.jpg")));
}

TEST(PathHelpers, Table)
{
    struct Keep
    {
        const char *newName, *oldName, *expected;
    } keeps[] = {
        {"summer", "IMG_01.JPG", "summer.JPG"},   {"summer.jpg", "IMG_01.JPG", "summer.jpg"},
        {"summer", "IMG_01", "summer"},           {"summer.png", "a.jpg", "summer.png.jpg"},
        {"summer", "/shoots/a.b/IMG", "summer"},  {"x.y/summer", "IMG.jpg", "x.y/summer.jpg"},
    };
    for (const Keep& k : keeps) {
        QString name = k.newName;
        KeepFileExtension(name, k.oldName);
        EXPECT_EQ(name, QString(k.expected)) << k.newName << " " << k.oldName;
    }
    struct Split
    {
        const char *path, *extension, *title;
    } splits[] = {
        {"/a.b/file", "", "file"}, {"/x/IMG_01.JPG", "JPG", "IMG_01"}, {"name.tar.gz", "gz", "name.tar"}, {"/x/noext", "", "noext"},
    };
    for (const Split& s : splits) {
        QString extension, title;
        GetFileExtension(extension, s.path);
        GetFileTitleFromPath(title, s.path);
        EXPECT_EQ(extension, QString(s.extension)) << s.path;
        EXPECT_EQ(title, QString(s.title)) << s.path;
    }
    QString file = "b.jpg";
    PrependFolderOfPath(file, "/shoots/may/a.jpg");
    EXPECT_EQ(file, "/shoots/may/b.jpg");
    file = "b.jpg";
    PrependFolderOfPath(file, "a.jpg");
    EXPECT_EQ(file, "b.jpg");
}

TEST_F(Thumbnails, FolderScanReadsImageFactsThroughTheImagingLayer)
{
    zel::thumbs::installImageInfoReader();
    write("a.jpg", jpegBytes(solidImage(64, 40, Qt::red)));
    std::vector<FolderImageItem> items;
    ScanFolderImages(folder.path(), items);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].info, (ImageFileInfo{imaging::FormatJfif, 0, 64, 40, 24, 0, 0}));
    zel::util::setImageInfoReader(nullptr);
}
