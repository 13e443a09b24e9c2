/*
 * Runs catalogue calls against one gallery and checks which image rows and gallery marks they
 * leave behind. Starting rows go in through a connection from raw() and files are written straight
 * to the gallery's folder, both past m_db. Tests that compare what m_db holds in memory therefore
 * call LoadGalleries after inserting rows. One m_db method then runs, and rows(), galleryColumn()
 * and scalar() read the outcome back from the tables. The tests share the gallery and the folder
 * path that SetUp fills in.
 */
#include "tests/store/db/CatalogueFixture.h"

// Qt
#include <QFile>

// System
#include <utime.h>

using namespace zel::test;

namespace {

// Holds just the columns most tests compare. The defaults keep expected lists short: {"a.jpg", 0,
// New} is a live row with server id 0. Deleted is -1 for a softly deleted row and 0 otherwise.
// File time, size and sequence number are left out, so tests that care about them query them
// separately.
struct Row
{
    QString name;
    int deleted = 0;
    int op = 0;
    int serverId = 0;
    bool operator==(const Row&) const = default;
};

// GoogleTest finds this by argument lookup and prints rows in words when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Row& r)
{
    return os << "{" << r.name.toStdString() << " deleted " << r.deleted << " op " << r.op << " server "
              << r.serverId << "}";
}

class ImageRows : public CatalogueFixture
{
protected:
    // The base class goes first because addGallery and m_db are used right after it.
    void SetUp() override
    {
        CatalogueFixture::SetUp();
        m_gallery = addGallery(QStringLiteral("Gallery"));
        ASSERT_TRUE(m_db.SetServerGalleryID(m_gallery, 1)); // a known, unchanged gallery
        m_folder = m_db.GetGalleryPath(m_gallery);
    }

    // SeqNumber is given the image id, so rows start in id order. Size is fixed at 10 and
    // UpdateTime at 5, values that later checks can tell from new ones. The ASSERT leaves only
    // this helper: a failed insert is recorded, but the calling test goes on.
    void insertRow(const Row& r, int imageId, int fileTime = 0)
    {
        auto conn = raw();
        auto ins = conn->prepare(QStringLiteral(
            "INSERT INTO GalleryImages (GalleryID, ImageID, SeqNumber, FileName, FileOldName, ServerImageID, "
            "Deleted, UpdateOperation, FileTime, FileSize, UpdateTime, SyncTime) VALUES "
            "(?,?,?,?,'',?,?,?,?,10,5,?)"));
        ins.bind(1, m_gallery);
        ins.bind(2, imageId);
        ins.bind(3, imageId);
        ins.bind(4, r.name);
        ins.bind(5, r.serverId);
        ins.bind(6, r.deleted);
        ins.bind(7, r.op);
        ins.bind(8, fileTime);
        // A row the service knows also gets a sync time: server id 7 gives 100, server id 0 gives
        // 0.
        ins.bind(9, r.serverId ? 100 : 0);
        ASSERT_TRUE(ins.execute()) << conn->lastError().toStdString();
    }

    // The folder must exist already, since QFile creates no directories.
    void writeFile(const QString& name, int mtime = 1'000'000'000, int size = 3)
    {
        const QString path = m_folder + QLatin1Char('/') + name;
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'x'));
        f.close();
        // Sets access and modification time in whole seconds. This has to follow close(), because
        // data flushed later would move the modification time to the present.
        utimbuf times{mtime, mtime};
        ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
    }

    // COLLATE BINARY orders names by their bytes, so "X.jpg" (0x58) comes before "x.jpg" (0x78).
    // Expected lists with case twins rely on that fixed order.
    std::vector<Row> rows() const
    {
        auto conn = raw();
        auto q =
            conn->prepare(QStringLiteral("SELECT FileName, Deleted, UpdateOperation, ServerImageID FROM "
                                         "GalleryImages WHERE GalleryID=? ORDER BY FileName COLLATE BINARY"));
        q.bind(1, m_gallery);
        std::vector<Row> out;
        while (q.next())
            out.push_back({q.toText(0), q.toInt(1), q.toInt(2), q.toInt(3)});
        return out;
    }

    // The column name is put into the SQL text because a placeholder can stand only for a value,
    // not for a name.
    qint64 galleryColumn(const char* column) const
    {
        return scalar(QStringLiteral("SELECT %1 FROM Galleries WHERE GalleryID=%2")
                          .arg(QLatin1String(column))
                          .arg(m_gallery));
    }

    int m_gallery = 0;
    QString m_folder;
};

// Each case starts from given rows and a given folder, syncs, and compares the rows, the gallery's
// mark and the loaded data. It then syncs again to show that the first run left nothing to do.
TEST_F(ImageRows, LocalSyncBringsRowsInLineWithTheFolder)
{
    using namespace ImageOp;
    // The before rows get ids 1, 2 and so on in list order. The result field is LocalSync's own
    // return value, and galleryMarked tells whether the gallery must end with ImagesChanged.
    struct Case
    {
        const char* what;
        std::vector<Row> before;
        QStringList files;
        bool result;
        std::vector<Row> after;
        bool galleryMarked;
    };
    // Two marker lists that are never written as files: one leaves the folder absent, the other
    // puts a plain file at its path so that it cannot be listed.
    const QString missing = QStringLiteral("-missing-");
    const QString notAFolder = QStringLiteral("-file-");
    // A row whose file is gone is dropped if it is still New with server id 0, but a row with a
    // server id stays with Deleted -1 and the Deleted bit added to its others: Renamed becomes
    // Renamed | Deleted. Names match rows without regard to case, so X.jpg and x.jpg share one row
    // unless each already has its own. Only .jpg, .jpeg and .jpe files count, in either case, and
    // dot files do not. When the folder cannot be read, the rows must stay as they were, or an
    // unplugged disk would look like a mass deletion.
    const std::vector<Case> cases = {
        {"new file",
         {},
         {"a.jpg", "b.JPEG", "c.Jpe", "note.txt", ".dot.jpg"},
         true,
         {{"a.jpg", 0, New}, {"b.JPEG", 0, New}, {"c.Jpe", 0, New}},
         true},
        {"removed synced file", {{"gone.jpg", 0, 0, 7}}, {}, true, {{"gone.jpg", -1, Deleted, 7}}, true},
        {"removed never-synced file", {{"new.jpg", 0, New}}, {}, true, {}, true},
        {"case-only difference to the row",
         {{"Photo.JPG", 0, 0, 3}},
         {"photo.jpg"},
         true,
         {{"Photo.JPG", 0, 0, 3}},
         false},
        {"two files differing only in case",
         {{"X.jpg", 0, 0, 6}},
         {"x.jpg", "X.jpg"},
         true,
         {{"X.jpg", 0, 0, 6}},
         false},
        {"two new files differing only in case", {}, {"x.jpg", "X.jpg"}, true, {{"X.jpg", 0, New}}, true},
        {"twins each with a row of their own",
         {{"X.jpg", 0, 0, 6}, {"x.jpg", 0, 0, 8}},
         {"x.jpg", "X.jpg"},
         true,
         {{"X.jpg", 0, 0, 6}, {"x.jpg", 0, 0, 8}},
         false},
        {"a new twin beside the file of the row",
         {{"x.jpg", 0, 0, 6}},
         {"x.jpg", "X.jpg", "x.JPG"},
         true,
         {{"x.jpg", 0, 0, 6}},
         false},
        {"unchanged file", {{"same.jpg", 0, 0, 4}}, {"same.jpg"}, true, {{"same.jpg", 0, 0, 4}}, false},
        {"empty folder",
         {{"s.jpg", 0, 0, 1}, {"n.jpg", 0, New}, {"r.jpg", 0, Renamed, 2}},
         {},
         true,
         {{"r.jpg", -1, Renamed | Deleted, 2}, {"s.jpg", -1, Deleted, 1}},
         true},
        {"file back under a soft-deleted row",
         {{"back.jpg", -1, Deleted, 9}},
         {"back.jpg"},
         true,
         {{"back.jpg", 0, FileChanged, 9}},
         true},
        {"missing folder", {{"kept.jpg", 0, 0, 5}}, {missing}, false, {{"kept.jpg", 0, 0, 5}}, false},
        {"folder that cannot be listed",
         {{"kept.jpg", 0, 0, 5}},
         {notAFolder},
         false,
         {{"kept.jpg", 0, 0, 5}},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing the gallery's mark matters as much as clearing the rows: otherwise a mark left
        // by the previous case would make an unmarked result impossible to see.
        ASSERT_TRUE(
            raw()->exec(QStringLiteral("DELETE FROM GalleryImages; UPDATE Galleries SET UpdateOperation=0, "
                                       "UpdateTime=0")));
        QDir(m_folder).removeRecursively();
        int id = 0;
        for (const auto& r : c.before)
            insertRow(r, ++id);
        if (c.files == QStringList{notAFolder}) {
            QFile f(m_folder);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        } else if (c.files != QStringList{missing}) {
            ASSERT_TRUE(QDir().mkpath(m_folder));
            for (const auto& f : c.files)
                writeFile(f);
            // This directory has a picture's name and sits even in the "empty folder" case, so a
            // sync that took directories for files would add a row there.
            QDir().mkpath(m_folder + QStringLiteral("/folder.jpg")); // not a file
        }
        // The rows were written past m_db, so its loaded galleries must catch up before
        // expectLoadedIsFresh compares them. Messages from the setup are dropped as well.
        ASSERT_TRUE(m_db.LoadGalleries());
        m_boxes.clear();

        EXPECT_EQ(m_db.LocalSync(m_gallery), c.result);
        EXPECT_EQ(rows(), c.after);
        EXPECT_EQ(galleryColumn("UpdateOperation"), c.galleryMarked ? GalleryOp::ImagesChanged : 0);
        EXPECT_TRUE(m_boxes.calls().isEmpty());
        expectLoadedIsFresh();
        // A second run finds nothing more to do.
        const auto settled = rows();
        m_db.LocalSync(m_gallery);
        EXPECT_EQ(rows(), settled);
        // Removes the plain file of the last case; on a real directory the call fails and changes
        // nothing. removeRecursively at the top of the loop would not remove a plain file, and
        // mkpath could not then build the folder.
        QFile::remove(m_folder);
    }
}

// In an empty gallery the first image gets id 1 and sequence number 1. The gallery's UpdateTime
// must be the file's own time, 1100000000, not the time of the run.
TEST_F(ImageRows, LocalSyncRecordsTimeAndSizeAndMarksGalleryWithTheFileTime)
{
    writeFile(QStringLiteral("a.jpg"), 1'100'000'000, 1234);
    ASSERT_TRUE(m_db.LocalSync(m_gallery));
    EXPECT_EQ(scalar(QStringLiteral("SELECT FileTime FROM GalleryImages")), 1'100'000'000);
    EXPECT_EQ(scalar(QStringLiteral("SELECT FileSize FROM GalleryImages")), 1234);
    EXPECT_EQ(scalar(QStringLiteral("SELECT ImageID FROM GalleryImages")), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT SeqNumber FROM GalleryImages")), 1);
    EXPECT_EQ(galleryColumn("UpdateTime"), 1'100'000'000);
    EXPECT_EQ(m_db.GetGallery(m_gallery)->ImageCount, 1);
}

// The root path is emptied in the table and then loaded into m_db. No file kept.jpg exists, so a
// sync that went ahead could take the row for a deleted one.
TEST_F(ImageRows, LocalSyncRefusesAGalleryWithoutRootPath)
{
    insertRow({"kept.jpg", 0, 0, 5}, 1);
    ASSERT_TRUE(raw()->exec(QStringLiteral("UPDATE GalleryRoots SET RootPath=''")));
    ASSERT_TRUE(m_db.LoadGalleryRoots(QString()));
    EXPECT_FALSE(m_db.LocalSync(m_gallery));
    EXPECT_EQ(rows(), (std::vector<Row>{{"kept.jpg", 0, 0, 5}}));
}

// SYNCED.jpg finds the row synced.jpg, whose spelling stays. That row gains FileChanged, while
// fresh.jpg stays plain New because it has yet to be sent at all.
TEST_F(ImageRows, AddOrUpdateSetsFileChangedUnlessNew)
{
    using namespace ImageOp;
    insertRow({"synced.jpg", 0, 0, 3}, 1);
    insertRow({"fresh.jpg", 0, New}, 4);
    ASSERT_TRUE(m_db.LoadGalleries());
    ASSERT_TRUE(m_db.AddOrUpdateImage(m_gallery, QStringLiteral("SYNCED.jpg"), 500, 20));
    ASSERT_TRUE(m_db.AddOrUpdateImage(m_gallery, QStringLiteral("fresh.jpg"), 500, 20));
    ASSERT_TRUE(m_db.AddOrUpdateImage(m_gallery, QStringLiteral("third.jpg"), 500, 20));
    EXPECT_EQ(rows(), (std::vector<Row>{
                          {"fresh.jpg", 0, New}, {"synced.jpg", 0, FileChanged, 3}, {"third.jpg", 0, New}}));
    // With ids 1 and 4 in use the new row gets 5; counting rows would give 3 and filling the gap
    // would give 2.
    EXPECT_EQ(scalar(QStringLiteral("SELECT ImageID FROM GalleryImages WHERE FileName='third.jpg'")), 5)
        << "the highest id plus one";
    EXPECT_EQ(m_db.GetGallery(m_gallery)->ImageCount, 3);
    expectLoadedIsFresh();
}

// The last argument picks the kind of deletion: false keeps the row as softly deleted, true
// removes it even though it has a server id. Both lower ImageCount, here from 2 to 0.
TEST_F(ImageRows, DeleteImageSoftlyOrForGoodAndReportsMissingRow)
{
    using namespace ImageOp;
    insertRow({"synced.jpg", 0, 0, 3}, 1);
    insertRow({"purged.jpg", 0, 0, 4}, 2);
    ASSERT_TRUE(m_db.LoadGalleries());
    ASSERT_TRUE(m_db.DeleteImage(m_gallery, 1, false));
    ASSERT_TRUE(m_db.DeleteImage(m_gallery, 2, true));
    EXPECT_EQ(rows(), (std::vector<Row>{{"synced.jpg", -1, Deleted, 3}}));
    EXPECT_EQ(m_db.GetGallery(m_gallery)->ImageCount, 0);
    EXPECT_EQ(galleryColumn("UpdateOperation"), GalleryOp::ImagesChanged);
    expectLoadedIsFresh();
    EXPECT_FALSE(m_db.DeleteImage(m_gallery, 99, false));
    // The whole list is compared, so this also shows that the two successful deletions raised no
    // message.
    EXPECT_EQ(m_boxes.texts(), QStringList{QStringLiteral("DeleteImage: no record found")});
}

// The old name is stored at the first rename and survives the second, so first.jpg stays the link
// to the service's copy. A New row has no name there yet, so it gets neither an old name nor the
// Renamed bit.
TEST_F(ImageRows, RenameKeepsTheFirstNameTheServiceKnows)
{
    using namespace ImageOp;
    insertRow({"first.jpg", 0, 0, 3}, 1);
    insertRow({"new.jpg", 0, New}, 2);
    ASSERT_TRUE(m_db.RenameImage(m_gallery, QStringLiteral("first.jpg"), QStringLiteral("second.jpg")));
    ASSERT_TRUE(m_db.RenameImage(m_gallery, QStringLiteral("SECOND.jpg"), QStringLiteral("third.jpg")));
    ASSERT_TRUE(m_db.RenameImage(m_gallery, QStringLiteral("new.jpg"), QStringLiteral("newer.jpg")));
    EXPECT_EQ(rows(), (std::vector<Row>{{"newer.jpg", 0, New}, {"third.jpg", 0, Renamed, 3}}));
    auto conn = raw();
    auto q = conn->prepare(QStringLiteral("SELECT FileOldName FROM GalleryImages ORDER BY ImageID"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.toText(0), QStringLiteral("first.jpg"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.toText(0), QString());
    EXPECT_FALSE(m_db.RenameImage(m_gallery, QStringLiteral("absent.jpg"), QStringLiteral("x.jpg")));
    // third.jpg exists by now, so the refusal comes from the 256-character target and not from an
    // absent source row.
    EXPECT_FALSE(m_db.RenameImage(m_gallery, QStringLiteral("third.jpg"), QString(256, QLatin1Char('n'))))
        << "a cut name would point at another file";
}

// A lookup that ignores case cannot tell X.jpg from x.jpg, so these overloads take the image id.
// Renaming id 2 must leave id 1 alone, and updating the size of id 1 to 20 must leave the other at
// 10.
TEST_F(ImageRows, RowsOfCaseTwinsAreAddressedByTheirIds)
{
    using namespace ImageOp;
    insertRow({"X.jpg", 0, 0, 6}, 1);
    insertRow({"x.jpg", 0, 0, 8}, 2);
    ASSERT_TRUE(m_db.LoadGalleries());
    ASSERT_TRUE(m_db.RenameImage(m_gallery, 2, QStringLiteral("y.jpg")));
    ASSERT_TRUE(m_db.UpdateImageFile(m_gallery, 1, 500, 20));
    EXPECT_EQ(rows(), (std::vector<Row>{{"X.jpg", 0, FileChanged, 6}, {"y.jpg", 0, Renamed, 8}}));
    EXPECT_EQ(scalar(QStringLiteral("SELECT FileSize FROM GalleryImages WHERE ImageID=1")), 20);
    EXPECT_EQ(scalar(QStringLiteral("SELECT FileSize FROM GalleryImages WHERE ImageID=2")), 10);
    EXPECT_EQ(galleryColumn("UpdateOperation"), GalleryOp::ImagesChanged);
    m_boxes.clear();
    EXPECT_FALSE(m_db.RenameImage(m_gallery, 9, QStringLiteral("z.jpg")));
    EXPECT_FALSE(m_db.UpdateImageFile(m_gallery, 9, 500, 20));
    EXPECT_EQ(rows().size(), 2u);
}

// The list swaps the first two: a.jpg moves from 1 to 2 and gets SeqChanged, while b.jpg moves
// from 2 to 1 but stays plain New. The row of c.jpg is not in the list and keeps its flags.
// LoadGalleryImages then returns the new order.
TEST_F(ImageRows, RenumberFollowsTheListAndLogsRowsMissingFromIt)
{
    using namespace ImageOp;
    insertRow({"a.jpg", 0, 0, 3}, 1);
    insertRow({"b.jpg", 0, New}, 2);
    insertRow({"c.jpg", 0, 0, 5}, 3);
    ASSERT_TRUE(
        m_db.Renumber_Images(m_gallery, {{QStringLiteral("B.JPG"), 1}, {QStringLiteral("a.jpg"), 2}}));
    EXPECT_EQ(rows(), (std::vector<Row>{{"a.jpg", 0, SeqChanged, 3}, {"b.jpg", 0, New}, {"c.jpg", 0, 0, 5}}));
    std::vector<GalleryImageEntry> images;
    ASSERT_TRUE(m_db.LoadGalleryImages(m_gallery, images));
    ASSERT_EQ(images.size(), 3u);
    EXPECT_EQ(images[0].FileName, QStringLiteral("b.jpg"));
    EXPECT_EQ(images[1].FileName, QStringLiteral("a.jpg"));
    EXPECT_EQ(galleryColumn("UpdateOperation"), GalleryOp::ImagesChanged);
}

// Softly deleted rows are listed too, with a kind of their own. Collecting by name makes the check
// independent of the list's order.
TEST_F(ImageRows, ListGalleryFilesGivesAKindPerRow)
{
    using namespace ImageOp;
    insertRow({"deleted.jpg", -1, Deleted, 1}, 1);
    insertRow({"changed.jpg", 0, FileChanged, 2}, 2);
    insertRow({"same.jpg", 0, 0, 3}, 3);
    std::vector<TNRequestItem> items;
    ASSERT_TRUE(m_db.ListGalleryFiles(m_gallery, items));
    std::map<QString, int> kinds;
    for (const auto& i : items) {
        kinds[i.name] = i.kind;
        EXPECT_EQ(i.galleryId, m_gallery);
        EXPECT_EQ(i.id, 0);
        EXPECT_EQ(i.imageId, 0);
    }
    EXPECT_EQ(kinds, (std::map<QString, int>{{QStringLiteral("deleted.jpg"), TNFileKind::Deleted},
                                             {QStringLiteral("changed.jpg"), TNFileKind::Changed},
                                             {QStringLiteral("same.jpg"), TNFileKind::Unchanged}}));
}

// A gallery id of 0 walks all galleries and another value walks just that one, so g is set again
// before each walk. Softly deleted images are skipped, and so is four.jpg, whose own row is live
// but whose gallery is marked deleted.
TEST_F(ImageRows, FindWalksEveryGalleryOrOneWithoutDeletedRows)
{
    int g = 0, root = 0, image = 0;
    QString gallery, file;
    g = 0;
    EXPECT_FALSE(m_db.FindFirstImage(g, root, gallery, image, file)) << "no images at all";
    insertRow({"one.jpg", 0, 0, 1}, 1);
    insertRow({"two.jpg", -1, ImageOp::Deleted, 2}, 2);
    const int other = addGallery(QStringLiteral("Other"));
    ASSERT_TRUE(m_db.AddOrUpdateImage(other, QStringLiteral("three.jpg"), 1, 1));
    const int gone = addGallery(QStringLiteral("Gone"));
    ASSERT_TRUE(m_db.AddOrUpdateImage(gone, QStringLiteral("four.jpg"), 1, 1));
    ASSERT_TRUE(raw()->exec(QStringLiteral("UPDATE Galleries SET Deleted=-1 WHERE GalleryID=%1").arg(gone)));

    std::vector<QString> found;
    g = 0;
    for (bool more = m_db.FindFirstImage(g, root, gallery, image, file); more;
         more = m_db.FindNextImage(g, root, gallery, image, file))
        found.push_back(gallery + QLatin1Char('/') + file);
    // Sorted because the test makes no demand on the order of the walk.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<QString>{QStringLiteral("Gallery/one.jpg"), QStringLiteral("Other/three.jpg")}));
    g = other;
    ASSERT_TRUE(m_db.FindFirstImage(g, root, gallery, image, file));
    EXPECT_EQ(file, QStringLiteral("three.jpg"));
    EXPECT_FALSE(m_db.FindNextImage(g, root, gallery, image, file));
    g = gone;
    EXPECT_FALSE(m_db.FindFirstImage(g, root, gallery, image, file)) << "a deleted gallery";
}

} // namespace
