// The thumbnail store: its file byte for byte, damaged files, the central
// path and the operations.

// Local
#include "store/thumbs/ImageSettings.h"
#include "store/thumbs/TNStorage.h"
#include "tests/platform/imaging/ImageFixtures.h"
#include "tests/support/TestEnvironment.h"

// Qt
#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QtEndian>

// System
#include <gtest/gtest.h>

using namespace zel::test;
namespace imaging = zel::imaging;

namespace {

// Writes the value lowest byte first whatever the host's byte order, so 0x5A454C32 becomes the
// bytes 32 4C 45 5A. The expected files are built from these helpers and not by the store, so a
// mistake in the store's writer can't cancel itself out.
QByteArray u32(uint32_t v)
{
    char le[4];
    qToLittleEndian(v, le);
    return QByteArray(le, 4);
}

QByteArray u16(uint16_t v)
{
    char le[2];
    qToLittleEndian(v, le);
    return QByteArray(le, 2);
}

// The info words are given here in the order callers use, with the 24 or 8 fifth. The store keeps
// that word last: {98, 4, 100, 50, 8, 300, 300} goes in and {98, 4, 100, 50, 300, 300, 8} comes
// back from records(). Header fields not set here keep their defaults.
TN_Header item(const QString& name, uint32_t time, uint32_t size, TNInfoWords info = {})
{
    TN_Header h;
    h.name = name;
    h.fileTime = time;
    h.fileSize = size;
    h.info = info;
    return h;
}

// Lists the names in the store's own order without sorting, so comparing the result with a literal
// list checks the order as well as the content.
QStringList names(const CZEL_TN_Storage& store)
{
    QStringList out;
    for (const TN_Record& r : store.records())
        out << r.name;
    return out;
}

// One record as the store file holds it.
QByteArray recordBytes(const QByteArray& name, uint32_t time, uint32_t size, std::array<uint32_t, 7> info,
                       const QByteArray& image)
{
    // Adding 4 rather than 3 leaves room for at least one NUL, even when the length is already a
    // multiple of four: "img0.jpg" has 8 bytes and takes 12.
    const int padded = (int(name.size()) + 4) & ~3;
    // The leading length covers the padded name and 36 fixed bytes: time, size, the two 16-bit
    // words together, five more info words and the image count, which makes 9 x 4. It counts
    // neither itself nor the image bytes.
    QByteArray out = u32(uint32_t(padded + 36)) + name + QByteArray(padded - name.size(), '\0');
    // The cast keeps the low 16 bits of the first two info words, and the second is written before
    // the first. The remaining five follow in index order as full words.
    out += u32(time) + u32(size) + u16(uint16_t(info[1])) + u16(uint16_t(info[0]));
    for (int k = 2; k < 7; ++k)
        out += u32(info[size_t(k)]);
    // The count written is the padded one, so a reader can't tell the padding from the image and
    // gets both. An image that already carries its padding, as one read back from a store does,
    // gains nothing here.
    const int c = (int(image.size()) + 3) & ~3;
    out += u32(uint32_t(c)) + image + QByteArray(c - image.size(), '\0');
    return out;
}

// Gives each test two temporary folders: one for the pictures and their store file, one as the
// central folder. Tests that need a store file on disk write it themselves before entering the
// gallery.
class Store : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The drive test is static and so shared by the stores of a test. Answering true puts the
        // store file into the entered folder itself; the central path test swaps in false to get
        // the other branch.
        CZEL_TN_Storage::setFixedDriveTest([](const QString&) { return true; });
        zel::thumbs::SetCentralTNFolder(central.path() + '/');
    }
    // The hook would otherwise outlive the fixture and decide paths for tests that run later in
    // the same process.
    void TearDown() override { CZEL_TN_Storage::setFixedDriveTest(nullptr); }

    QString storeFile() const { return gallery.file("$$$_ZEL_TNS.$$$"); }

    // A store file of `count` good records named img0.jpg, img1.jpg, ...
    QByteArray goodFile(int count)
    {
        // The count field is written as given and matches the records that follow. Names up to
        // img99.jpg pad to 12 bytes and the image is the same throughout, so the records are
        // equally long, and offsets can be computed by multiplication.
        QByteArray out = u32(0x5A454C32) + u32(uint32_t(count));
        for (int i = 0; i < count; ++i)
            out += recordBytes(QStringLiteral("img%1.jpg").arg(i).toUtf8(), 1000 + i, 2000 + i, {10, 4, 64, 48, 72, 72, 24}, thumbJpeg);
        return out;
    }

    TempFolder gallery;
    TempFolder central;
    // Must stay declared before thumbJpeg, whose initialiser encodes it: members are initialised
    // in declaration order.
    QImage thumb = solidImage(24, 18, Qt::red);
    QByteArray thumbJpeg = jpegBytes(thumb, 90);
};

} // namespace

TEST_F(Store, FileIsWrittenByteForByteAndReadBack)
{
    {
        CZEL_TN_Storage store(1);
        // Entering comes first because it decides which file the later Flush() writes. The two
        // names are then added in reverse order, so the expected bytes below also prove that the
        // store sorts them.
        store.EnterFolder(gallery.path());
        // 3 bytes take the NUL alone; 4 bytes take NUL and three padding bytes.
        store.AddTN("abcd", thumb, item("abcd", 0x11223344, 0x55667788, {0x1000A, 0x20004, 640, 480, 24, 72, 96}));
        store.AddTN("abc", thumb, item("abc", 7, 8, {98, 4, 100, 50, 8, 300, 300}));
        EXPECT_TRUE(store.isDirty());
        store.Flush();
        EXPECT_FALSE(store.isDirty());
    }
    const QByteArray file = readFile(storeFile());
    ASSERT_GE(file.size(), 8);
    // The encoded images are whatever the encoder made; the layout around
    // them is fixed. Info 1 and 2 keep their low 16 bits, info 2 first.
    const std::vector<TN_Record> records = [&] {
        // A second store reads the file back, so the encoded bytes used in the expectation come
        // from the disk and not from the writer's memory. They include the padding up to a
        // multiple of four.
        CZEL_TN_Storage reader(2);
        reader.EnterFolder(gallery.path());
        return reader.records();
    }();
    ASSERT_EQ(records.size(), 2u);
    const QByteArray expected = u32(0x5A454C32) + u32(2) +
                                recordBytes("abc", 7, 8, {98, 4, 100, 50, 300, 300, 8}, records[0].encoded) +
                                recordBytes("abcd", 0x11223344, 0x55667788, {0xA, 0x4, 640, 480, 72, 96, 24}, records[1].encoded);
    // Compared as hex so that a failure prints readable bytes.
    EXPECT_EQ(file.toHex(), expected.toHex());
    EXPECT_EQ(file.mid(8, 4), u32(40));  // abc: P = 4
    // Skips the 8-byte file header, then the first record: its 4-byte length field, the 40 bytes
    // that field counts, and the padded image. What follows is the second record's length, 8 + 36
    // = 44.
    EXPECT_EQ(file.mid(8 + 4 + 40 + qsizetype((records[0].encoded.size() + 3) & ~3), 4), u32(44)); // abcd: P = 8

    EXPECT_EQ(records[0].name, "abc");
    EXPECT_EQ(records[1].info, (std::array<uint32_t, 7>{0xA, 0x4, 640, 480, 72, 96, 24}));
    EXPECT_EQ(records[0].thumbnail.size(), thumb.size());
    // The image went through a lossy encoder, so its colour is compared with a tolerance.
    EXPECT_TRUE(near(meanColour(records[0].thumbnail), Qt::red));

    // A later save writes the same bytes: nothing is encoded again.
    {
        CZEL_TN_Storage store(1);
        store.EnterFolder(gallery.path());
        store.DeleteTN("absent"); // no change
        EXPECT_FALSE(store.isDirty());
        // Renaming a record to its own name must leave the content alone. Encoding the decoded
        // picture a second time could change its bytes, so the equality below holds only if the
        // stored bytes are written out again as they were read.
        store.RenameTN("abc", "abc");
        store.Flush();
    }
    EXPECT_EQ(readFile(storeFile()), file);
}

TEST_F(Store, DamagedFilesKeepTheRecordsReadBeforeTheDamage)
{
    const QByteArray good = goodFile(6);
    const qsizetype recordSize = (good.size() - 8) / 6;
    // Offsets inside the fifth record, used by the cases below: the name is at +4 and takes 12
    // bytes, the image count is at +4 + 12 + 32 and the image itself at +4 + 12 + 36.
    const qsizetype fifth = 8 + 4 * recordSize; // record 4 starts here
    struct Case
    {
        const char* what;
        QByteArray file;
        // The number of records that survive. Reading stops at the first bad record and drops it
        // with those after it, so damage in the fifth leaves 4, although the sixth is intact. A
        // length of 41 fails because 41 - 36 = 5 is no multiple of four. The huge count does no
        // harm by itself: reading ends with the file, after 6.
        int kept;
    } cases[] = {
        {"eight bytes", good.left(8), 0},
        {"count of zero", u32(0x5A454C32) + u32(0) + good.mid(8), 0},
        {"wrong magic", u32(0x5A454C33) + good.mid(4), 0},
        {"huge count", u32(0x5A454C32) + u32(0xFFFFFFFF) + good.mid(8), 6},
        {"fifth record cut short", good.left(fifth + 20), 4},
        {"fifth header length beyond the file", good.left(fifth) + u32(0x7FFFFFF0) + good.mid(fifth + 4), 4},
        {"fifth header length not a whole name", good.left(fifth) + u32(41) + good.mid(fifth + 4), 4},
        {"fifth header length below the minimum", good.left(fifth) + u32(0) + good.mid(fifth + 4), 4},
        {"fifth name without its end", [&] { QByteArray f = good; f.replace(fifth + 4, 12, QByteArray(12, 'x')); return f; }(), 4},
        {"fifth image count beyond the file", [&] { QByteArray f = good; f.replace(fifth + 4 + 12 + 32, 4, u32(0xFFFFFFF0)); return f; }(), 4},
        {"fifth image damaged", [&] { QByteArray f = good; f.replace(fifth + 4 + 12 + 36, 16, QByteArray(16, '\x55')); return f; }(), 4},
        // A picture of 17990 x 9801 would take gigabytes to draw.
        {"fifth image claims a picture no thumbnail is", [&] {
             QByteArray f = good;
             // Finds the baseline frame marker of the fifth record's JPEG, starting at its image
             // so that the four pictures before it are passed over.
             const qsizetype frame = f.indexOf(QByteArray("\xFF\xC0", 2), fifth + 4 + 12 + 36);
             // Past the marker (2 bytes), the segment length (2) and the precision (1) come height
             // and width, high byte first: 0x2649 is 9801 and 0x4646 is 17990.
             f.replace(frame + 5, 4, QByteArray("\x26\x49\x46\x46", 4));
             return f;
         }(), 4},
        {"last trailing bytes only", good + QByteArray(3, '\0'), 6},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(writeFile(storeFile(), c.file));
        // A new store for each case, because entering the folder a store is already in reads
        // nothing.
        CZEL_TN_Storage store(1);
        store.EnterFolder(gallery.path());
        EXPECT_EQ(store.count(), c.kept) << c.what;
        // Dropping damaged records is no change to be saved; the file stays as it is until
        // something else alters the store.
        EXPECT_FALSE(store.isDirty()) << c.what;
        // first() must not be called on an empty list.
        if (c.kept > 0) {
            EXPECT_EQ(names(store).first(), "img0.jpg") << c.what;
        }
    }
    // Records out of order before the damage are still found by name.
    const QByteArray shuffled = good.left(8) + good.mid(8 + 2 * recordSize, recordSize) +
                                good.mid(8, 2 * recordSize) + good.mid(8 + 3 * recordSize);
    // The records now stand in the order 2, 0, 1, 3, 4, 5, and the cut falls 20 bytes into the
    // fifth. The four before it are kept and must come out sorted, although the reading ended
    // early.
    ASSERT_TRUE(writeFile(storeFile(), shuffled.left(fifth + 20)));
    {
        CZEL_TN_Storage store(1);
        store.EnterFolder(gallery.path());
        EXPECT_EQ(names(store), (QStringList{"img0.jpg", "img1.jpg", "img2.jpg", "img3.jpg"}));
        for (const QString& name : names(store)) {
            QImage thumbnail;
            EXPECT_TRUE(store.GetTN(thumbnail, name)) << name.toStdString();
        }
    }
    // Missing file: empty, and nothing written when nothing changed.
    QFile::remove(storeFile());
    {
        // The inner scope matters: a store saves pending changes when it is destroyed, so the file
        // can be looked for only after that.
        CZEL_TN_Storage store(1);
        store.EnterFolder(gallery.path());
        EXPECT_EQ(store.count(), 0);
    }
    EXPECT_FALSE(QFileInfo::exists(storeFile()));
}

// Thumbnails are made at the views' size; a record whose picture is far
// beyond it, however valid, is damage found from its header alone: nothing
// of it is decoded, and the records from it on are made again from their
// files, as for any damaged record.
TEST_F(Store, PicturesFarBeyondTheThumbnailSizeAreDamageAndNeverDecoded)
{
    const auto png = [](const QImage& image) {
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return out;
    };
    // One bit per pixel keeps 4096 x 4096 at 2 MB in memory. It is filled explicitly because a new
    // QImage holds undefined pixels.
    QImage mono(4096, 4096, QImage::Format_Mono);
    mono.fill(0);
    const QSize views(120, 120);
    struct Case
    {
        const char* what;
        QByteArray picture;
        // The limit is twice this size on each side: 120 allows 240 and refuses 241. It follows
        // the setting and is not fixed, so a 200 x 200 picture is refused when the size is 60.
        QSize thumbnailSize;
        QSize kept; // the picture's size when it is a thumbnail, else empty
    } cases[] = {
        {"a valid 4096 x 4096 picture", jpegBytes(solidImage(4096, 4096, Qt::blue), 75), views, {}},
        {"one pixel wider than twice the thumbnail size", jpegBytes(solidImage(241, 10, Qt::blue)), views, {}},
        {"one pixel taller than twice the thumbnail size", jpegBytes(solidImage(10, 241, Qt::blue)), views, {}},
        {"twice the thumbnail size", jpegBytes(solidImage(240, 240, Qt::blue)), views, {240, 240}},
        {"a thumbnail", jpegBytes(solidImage(120, 90, Qt::blue)), views, {120, 90}},
        {"a picture of twice a smaller thumbnail size", jpegBytes(solidImage(200, 200, Qt::blue)), {60, 60}, {}},
        {"a 4096 x 4096 picture of another format", png(mono), views, {}},
        {"a small picture in more bytes than any thumbnail takes",
         jpegBytes(solidImage(24, 18, Qt::blue)) + QByteArray(400 << 10, '\0'), views, {}},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.picture.isEmpty()) << c.what;
        // The picture under test goes into the first record, so refusing it must empty the store,
        // while accepting it must keep all three.
        QByteArray file = u32(0x5A454C32) + u32(3);
        file += recordBytes("img0.jpg", 1000, 2000, {10, 0, 4096, 4096, 72, 72, 24}, c.picture);
        for (const char* name : {"img1.jpg", "img2.jpg"})
            file += recordBytes(name, 1000, 2000, {10, 0, 64, 48, 72, 72, 24}, thumbJpeg);
        ASSERT_TRUE(writeFile(storeFile(), file));

        CZEL_TN_Storage store(1);
        // Set before entering, since the file is read, and its pictures judged, at that point.
        store.setThumbnailSize(c.thumbnailSize);
        // The counter runs on across cases, so only the difference from this value says anything
        // about the store.
        const quint64 before = imaging::decodeCount();
        store.EnterFolder(gallery.path());
        QImage image;
        const bool found = store.GetTN(image, "img0.jpg");
        const std::vector<TN_Record> records = store.records();
        EXPECT_FALSE(store.isDirty()) << c.what;
        // A default QSize is invalid, which isEmpty() reports as true; that marks the cases to be
        // refused.
        if (c.kept.isEmpty()) {
            EXPECT_FALSE(found) << c.what;
            EXPECT_EQ(store.count(), 0) << c.what << ": the records from the damage on are made again";
            EXPECT_EQ(imaging::decodeCount(), before) << c.what << ": nothing decoded";
        } else {
            ASSERT_TRUE(found) << c.what;
            EXPECT_EQ(image.size(), c.kept) << c.what;
            EXPECT_EQ(store.count(), 3) << c.what;
            ASSERT_EQ(records.size(), 3u) << c.what;
            EXPECT_EQ(records[0].thumbnail.size(), c.kept) << c.what;
        }
    }
}

TEST_F(Store, RecordsReadFromTheFileAreDecodedOnlyWhenAskedFor)
{
    ASSERT_TRUE(writeFile(storeFile(), goodFile(50)));
    CZEL_TN_Storage store(1);
    const quint64 before = imaging::decodeCount();
    store.EnterFolder(gallery.path());
    ASSERT_EQ(store.count(), 50);
    std::vector<TN_Header> headers;
    // With an empty list to start from, the store appends its records as items of their own, hence
    // the 50 headers. Their thumbnail sizes are filled in without decoding, as the count further
    // down confirms.
    store.Get_TN_Headers(headers, false);
    ASSERT_EQ(headers.size(), 50u);
    EXPECT_EQ(QSize(headers[7].tnWidth, headers[7].tnHeight), thumb.size());
    QImage image;
    QByteArray encoded;
    QSize size;
    ASSERT_TRUE(store.GetStoredTN("img7.jpg", image, encoded, size));
    EXPECT_TRUE(image.isNull());
    // The caller gets the stored bytes with the zero padding still on them, because the file
    // records only the padded length.
    EXPECT_EQ(encoded, thumbJpeg + QByteArray(((thumbJpeg.size() + 3) & ~3) - thumbJpeg.size(), '\0'));
    EXPECT_EQ(size, thumb.size());
    EXPECT_EQ(imaging::decodeCount(), before) << "entering decodes nothing";

    ASSERT_TRUE(store.GetTN(image, "img7.jpg"));
    EXPECT_EQ(image.size(), thumb.size());
    EXPECT_TRUE(near(meanColour(image), Qt::red));
    // Exactly one more: the other 49 records stay encoded.
    EXPECT_EQ(imaging::decodeCount(), before + 1);

    // A record made here is handed out as its image.
    store.AddTN("new.jpg", thumb, item("new.jpg", 1, 2));
    // Cleared so that the bytes left from img7.jpg can't be taken for an answer to the next call.
    encoded.clear();
    ASSERT_TRUE(store.GetStoredTN("new.jpg", image, encoded, size));
    EXPECT_EQ(image.size(), thumb.size());
    EXPECT_TRUE(encoded.isEmpty());
    EXPECT_FALSE(store.GetStoredTN("absent.jpg", image, encoded, size));
}

TEST_F(Store, CentralPathFlattensTheFolderAndFallsBackToADigest)
{
    CZEL_TN_Storage::setFixedDriveTest([](const QString&) { return false; });
    const QString central = this->central.path() + '/';
    // Slashes become U+2215 and, in the next case, the colon becomes U+2219, so a whole path fits
    // into one file name: "E:/" turns into E, U+2219, U+2215.
    EXPECT_EQ(CZEL_TN_Storage::storeFilePath("/media/Shoots/May"),
              central + QString::fromUtf8("\u2215media\u2215Shoots\u2215May"));
    EXPECT_EQ(CZEL_TN_Storage::storeFilePath("E:/Shoots/May"), central + QString::fromUtf8("E\u2219\u2215Shoots\u2215May"));
    // Flattened, this takes 3 + 5 + 3 + 300 = 311 bytes in UTF-8, since U+2215 needs three. That
    // is over the 255 checked below, so a digest stands in for the path, and one more letter must
    // change it.
    const QString deep = "/media/" + QString(300, 'd');
    const QString hashed = CZEL_TN_Storage::storeFilePath(deep);
    EXPECT_TRUE(hashed.startsWith(central + "$$$_ZEL_TNS_"));
    EXPECT_LE(QFileInfo(hashed).fileName().toUtf8().size(), 255);
    EXPECT_NE(hashed, CZEL_TN_Storage::storeFilePath(deep + "e"));

    // A store on such a folder round-trips through the central folder, and
    // the letter case of the path is kept.
    for (const QString& folder : {gallery.path() + "/Removable", deep}) {
        {
            // Neither folder exists on disk. Saving works all the same because the file goes to
            // the central folder, and it happens when the store leaves this scope.
            CZEL_TN_Storage store(1);
            store.EnterFolder(folder);
            store.AddTN("a.jpg", thumb, item("a.jpg", 1, 2));
        }
        EXPECT_TRUE(QFileInfo::exists(CZEL_TN_Storage::storeFilePath(folder)));
        CZEL_TN_Storage store(1);
        store.EnterFolder(folder);
        EXPECT_EQ(names(store), QStringList{"a.jpg"});
    }
    EXPECT_FALSE(QFileInfo::exists(storeFile()));

    // No central folder: nowhere to write, and the store stays dirty.
    zel::thumbs::SetCentralTNFolder(QString());
    EXPECT_TRUE(CZEL_TN_Storage::storeFilePath("/media/x").isEmpty());
    CZEL_TN_Storage store(1);
    store.EnterFolder("/media/x");
    store.AddTN("a.jpg", thumb, item("a.jpg", 1, 2));
    // Fails without a path to write to. Staying dirty is what tells a caller that the record has
    // not reached the disk.
    store.Flush();
    EXPECT_TRUE(store.isDirty());
}

TEST_F(Store, OperationsKeepTheRecordsSortedAndMarkTheStoreDirty)
{
    CZEL_TN_Storage store(1);
    store.EnterFolder(gallery.path());
    for (const char* name : {"m.jpg", "b.jpg", "x.jpg", "B.jpg"})
        store.AddTN(name, thumb, item(name, 1, 2));
    EXPECT_EQ(names(store), (QStringList{"B.jpg", "b.jpg", "m.jpg", "x.jpg"})); // case tells apart

    // A second add of one name replaces the record.
    const QImage blue = solidImage(10, 10, Qt::blue);
    store.AddTN("m.jpg", blue, item("m.jpg", 5, 6));
    EXPECT_EQ(store.count(), 4);
    QImage got;
    ASSERT_TRUE(store.GetTN(got, "m.jpg"));
    // An exact comparison is right here: a record made in this session hands out the image it was
    // given, without a trip through the encoder.
    EXPECT_EQ(got, blue);
    EXPECT_FALSE(store.GetTN(got, "M.jpg"));

    // A rename has to move the record as well: b.jpg stood second, and as z.jpg it belongs at the
    // end.
    store.RenameTN("b.jpg", "z.jpg");
    EXPECT_EQ(names(store), (QStringList{"B.jpg", "m.jpg", "x.jpg", "z.jpg"}));
    EXPECT_TRUE(store.GetTN(got, "z.jpg"));
    store.RenameTN("z.jpg", "x.jpg"); // onto an existing name: one record stays
    EXPECT_EQ(names(store), (QStringList{"B.jpg", "m.jpg", "x.jpg"}));

    store.DeleteTN("m.jpg");
    store.DeleteTN("absent.jpg");
    EXPECT_EQ(names(store), (QStringList{"B.jpg", "x.jpg"}));

    // Handed-out thumbnails outlive the store's records.
    ASSERT_TRUE(store.GetTN(got, "x.jpg"));
    // Drops the pending changes together with the records, so there is nothing left to save.
    store.Clear();
    EXPECT_EQ(store.count(), 0);
    EXPECT_FALSE(store.isDirty());
    EXPECT_EQ(got.size(), thumb.size());
    EXPECT_EQ(got.pixel(0, 0), thumb.pixel(0, 0));
}

TEST_F(Store, MergeAndCopyTakeTheWholeRecord)
{
    CZEL_TN_Storage source(8);
    source.EnterFolder(gallery.path() + "/other");
    source.AddTN("a.jpg", solidImage(8, 8, Qt::blue), item("a.jpg", 11, 12, {1, 2, 3, 4, 5, 6, 7}));
    source.AddTN("c.jpg", thumb, item("c.jpg", 31, 32, {1, 2, 3, 4, 5, 6, 7}));

    CZEL_TN_Storage target(1);
    target.EnterFolder(gallery.path());
    target.AddTN("a.jpg", thumb, item("a.jpg", 1, 2, {9, 9, 9, 9, 9, 9, 9}));
    // Saved first, so that the dirty flag checked below can come only from CopyTNs(). The name
    // missing.jpg has no record in the source and is skipped without adding one.
    target.Flush();
    target.CopyTNs(source, {"a.jpg", "missing.jpg"});
    EXPECT_TRUE(target.isDirty());
    auto records = target.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].fileTime, 11u);
    EXPECT_EQ(records[0].info, source.records()[0].info);
    EXPECT_TRUE(near(meanColour(records[0].thumbnail), Qt::blue));

    target.MergeFrom(source);
    records = target.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].name, "c.jpg");
    EXPECT_EQ(records[1].info, source.records()[1].info);

    // Clears the flag again. Merging marks the store dirty even when the source is empty, so
    // callers can't take the flag as proof that a record changed.
    target.Flush();
    CZEL_TN_Storage empty(3);
    target.MergeFrom(empty);
    EXPECT_TRUE(target.isDirty());

    // From a store kept in memory only (its records are keyed by full path).
    CZEL_TN_Storage readOnly(8);
    readOnly.setMemoryOnly(true);
    readOnly.EnterFolder(gallery.path() + "/other");
    readOnly.AddTN("m.jpg", thumb, item("m.jpg", 41, 42, {1, 2, 64, 48, 24, 72, 72}));
    // The bare name finds the record although the source keys it by full path, and the copy
    // arrives under the bare name that an ordinary store uses.
    target.CopyTNs(readOnly, {"m.jpg"});
    records = target.records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[2].name, "m.jpg");
    EXPECT_EQ(records[2].info, readOnly.records()[0].info);
    EXPECT_EQ(records[2].info[2], 64u);
}

TEST_F(Store, HeadersTellUpToDateMissingChangedAndOrphaned)
{
    CZEL_TN_Storage store(1);
    store.EnterFolder(gallery.path());
    store.AddTN("same.jpg", thumb, item("same.jpg", 10, 100, {10, 0, 64, 48, 24, 72, 72}));
    store.AddTN("changed.jpg", thumb, item("changed.jpg", 10, 100));
    store.AddTN("orphan.jpg", thumb, item("orphan.jpg", 10, 100, {10, 0, 64, 48, 24, 72, 72}));

    // One item for each outcome: new.jpg has no record, same.jpg agrees in time and size, and
    // changed.jpg has time 11 where the record has 10.
    std::vector<TN_Header> list = {item("new.jpg", 1, 1), item("same.jpg", 10, 100), item("changed.jpg", 11, 100)};
    store.Get_TN_Headers(list, false);
    ASSERT_EQ(list.size(), 4u);
    struct Row
    {
        const char* name;
        // 1 is up to date, 2 has no record, 3 differs from its record, 4 is a record without an
        // item. The caller's items come back sorted by name with the orphans after them;
        // orphan.jpg would stand between new.jpg and same.jpg if it were sorted in.
        int state;
    } expected[] = {{"changed.jpg", 3}, {"new.jpg", 2}, {"same.jpg", 1}, {"orphan.jpg", 4}};
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].name, expected[i].name);
        EXPECT_EQ(list[i].state, expected[i].state) << expected[i].name;
    }
    // The appended item carries the record's facts in list order.
    EXPECT_EQ(list[3].info, (TNInfoWords{10, 0, 64, 48, 24, 72, 72}));
    EXPECT_EQ(list[3].tnWidth, thumb.width());

    std::vector<TN_Header> only = {item("same.jpg", 10, 100)};
    // With true, records without an item are not appended: changed.jpg and orphan.jpg are in the
    // store, yet the list keeps its one entry.
    store.Get_TN_Headers(only, true);
    ASSERT_EQ(only.size(), 1u);
    EXPECT_EQ(only[0].state, 1);
}

TEST_F(Store, EnteringFoldersSavesTheOldOneAndComparesByteForByte)
{
    const QString other = gallery.path() + "/Other";
    QDir().mkpath(other);
    CZEL_TN_Storage store(1);
    store.EnterFolder(gallery.path());
    store.AddTN("a.jpg", thumb, item("a.jpg", 1, 2));
    store.EnterFolder(gallery.path()); // same folder: records stay, nothing read
    EXPECT_EQ(store.count(), 1);
    // Still dirty, so entering the same folder didn't save either.
    EXPECT_TRUE(store.isDirty());

    // Moving to another folder writes the old folder's file first and then starts with the new
    // folder's records, here none.
    store.EnterFolder(other);
    EXPECT_TRUE(QFileInfo::exists(storeFile()));
    EXPECT_EQ(store.count(), 0);
    EXPECT_EQ(store.folder(), other);

    // Another letter case is another folder here.
    QDir().mkpath(gallery.path() + "/other");
    store.EnterFolder(gallery.path() + "/other");
    EXPECT_EQ(store.folder(), gallery.path() + "/other");

    store.EnterFolder(gallery.path());
    EXPECT_EQ(names(store), QStringList{"a.jpg"});
    store.Close();
    EXPECT_TRUE(store.folder().isEmpty());
}

TEST_F(Store, MemoryOnlyStoreKeysByFolderAndNeverWrites)
{
    {
        CZEL_TN_Storage store(9);
        store.setMemoryOnly(true);
        store.EnterFolder(gallery.path());
        store.AddTN("a.jpg", thumb, item("a.jpg", 1, 2));
        QImage got;
        // In a memory-only store the bare name finds nothing; the key is the folder path, a slash
        // and the name.
        EXPECT_FALSE(store.GetTN(got, "a.jpg"));
        EXPECT_TRUE(store.GetTN(got, gallery.path() + "/a.jpg"));
        store.Flush();
        store.Close();
        store.EnterFolder(gallery.path());
        // Left unsaved on purpose: Flush() and Close() have had their turn above, and this record
        // gives the destructor something it must not write either.
        store.AddTN("b.jpg", thumb, item("b.jpg", 1, 2));
    }
    EXPECT_FALSE(QFileInfo::exists(storeFile()));
}

TEST_F(Store, FailedSaveKeepsTheStoreDirtyAndTheOldFile)
{
    CZEL_TN_Storage store(1);
    store.EnterFolder(gallery.path() + "/gone");
    store.AddTN("a.jpg", thumb, item("a.jpg", 1, 2));
    store.Flush(); // the folder does not exist
    EXPECT_TRUE(store.isDirty());

    // A record whose thumbnail can't be encoded is left out, not written broken.
    CZEL_TN_Storage good(1);
    good.EnterFolder(gallery.path());
    good.AddTN("a.jpg", thumb, item("a.jpg", 1, 2));
    good.AddTN("b.jpg", QImage(), item("b.jpg", 1, 2));
    good.Flush();
    // The store counts as saved although b.jpg was left out, so a record that can't be encoded
    // doesn't keep it dirty for good.
    EXPECT_FALSE(good.isDirty());
    CZEL_TN_Storage reader(2);
    reader.EnterFolder(gallery.path());
    EXPECT_EQ(names(reader), QStringList{"a.jpg"});
    // Saved beside and renamed over: no temporary file stays.
    EXPECT_EQ(QDir(gallery.path()).entryList({"*ZEL_TNS*"}, QDir::Files | QDir::Hidden), QStringList{"$$$_ZEL_TNS.$$$"});
}

TEST_F(Store, RefreshRemakesTheThumbnailFromItsFile)
{
    const QString path = gallery.file("photo.jpg");
    ASSERT_TRUE(writeFile(path, jpegBytes(solidImage(240, 160, Qt::green))));
    CZEL_TN_Storage store(1);
    store.EnterFolder(gallery.path());
    store.AddTN("photo.jpg", thumb, item("photo.jpg", 1, 2));
    // Saves the old thumbnail, so that the dirty flag after Refresh_TN() comes from the refresh
    // alone.
    store.Flush();
    TN_Record record;
    ASSERT_TRUE(store.Refresh_TN("photo.jpg", record));
    EXPECT_TRUE(store.isDirty());
    EXPECT_EQ(record.fileSize, uint32_t(QFileInfo(path).size()));
    EXPECT_EQ(record.info[0], uint32_t(imaging::FormatJfif));
    EXPECT_EQ(record.info[2], 240u);
    // 240 x 160 is scaled to fit 120 x 120 with its proportions kept, which halves both sides.
    EXPECT_EQ(record.thumbnail.size(), QSize(120, 80));
    QImage got;
    // Asks the store again, because the refresh must replace its own record and not just fill the
    // one passed in.
    ASSERT_TRUE(store.GetTN(got, "photo.jpg"));
    EXPECT_TRUE(near(meanColour(got), Qt::green));

    EXPECT_FALSE(store.Refresh_TN("absent.jpg", record));
    store.AddTN("broken.jpg", thumb, item("broken.jpg", 1, 2));
    EXPECT_FALSE(store.Refresh_TN("broken.jpg", record)); // no such file: record unchanged
    ASSERT_TRUE(store.GetTN(got, "broken.jpg"));
    EXPECT_EQ(got, thumb);
}

TEST_F(Store, UnlockWithoutLockDoesNothing)
{
    CZEL_TN_Storage store(1);
    // Locks are counted, and an Unlock() at zero must not take the count below it. At -1, the two
    // Lock() calls would reach only 1, and the first Unlock() after them would already release the
    // store.
    store.Unlock();
    store.Lock();
    store.Lock();
    EXPECT_TRUE(store.isLocked());
    store.Unlock();
    EXPECT_TRUE(store.isLocked());
    store.Unlock();
    EXPECT_FALSE(store.isLocked());
    store.Unlock();
    EXPECT_FALSE(store.isLocked());
}
