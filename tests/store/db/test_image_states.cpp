/*
 * Follows an image's state from its table row to a status record, from the record to text, and
 * from a record back into the row. The record packs the state into bits, which differ from those
 * of the UpdateOperation column: a changed file is 4 in the column and 0x20 in the record. The
 * conversion and text tests need no database, while the ImageStates fixture writes rows directly
 * and lets m_db or an ImageStateWriter change them. Updating an image can also settle its
 * gallery's ImagesChanged mark, so several tests compare both the table and m_db's loaded copy.
 */
#include "tests/store/db/CatalogueFixture.h"

#include "store/db/ImageStateWriter.h"

// Qt
#include <QCoreApplication>
#include <QElapsedTimer>

using namespace zel::test;
using std::nullopt;
using std::optional;

namespace {

constexpr int kDate = 1079705109; // 03/19/2004 14:05:09 UTC (the tests run with TZ=UTC)
const char* const kDateText = "03/19/2004 at 14:05:09";

// NULL columns must end up as 0 in the record, giving the same result as stored zeros.
TEST(ImageStatusRecord, MadeFromRowIncludingNullColumns)
{
    struct Case
    {
        const char* what;
        ImageStatusRow row;
        uint32_t state;
        int serverImageId, syncTime, uploadTime, date;
        const char* oldName;
    };
    // Gallery 3 and image 4 are fixed; the loop below checks that both are carried over.
    auto row = [](optional<int> sid, optional<int> op, const char* old, optional<int> order,
                  optional<int> sync, optional<int> upload, optional<int> date) {
        return ImageStatusRow{3, 4, sid, op, QString::fromUtf8(old), order, sync, upload, date};
    };
    // The bits 0x20 and 0x40 together hold one value, not two flags: 0x20 is changed, 0x40
    // renamed, 0x60 deleted. The strongest wins, so 4 | 8 gives 0x40 and 8 | 16 gives 0x60. A sync
    // time gives 0x1 unless operation bit 64 turns it into 0x2, and an upload time gives 0x4
    // unless bit 128 turns it into 0x8. With sync 70, upload 80 and bit 128 the state is 0x1 | 0x8
    // = 0x9, and both times are still copied. Order state 1 gives 0x10, but 2 does not.
    const Case cases[] = {
        {"all NULL", row(nullopt, nullopt, "", nullopt, nullopt, nullopt, nullopt), 0, 0, 0, 0, 0, ""},
        {"zeros", row(0, 0, "", 0, 0, 0, 0), 0, 0, 0, 0, 0, ""},
        {"file changed", row(5, 4, "", 0, nullopt, nullopt, 9), 0x20, 5, 0, 0, 9, ""},
        {"changed and renamed", row(5, 4 | 8, "old.jpg", 0, nullopt, nullopt, nullopt), 0x40, 5, 0, 0, 0,
         "old.jpg"},
        {"renamed and deleted", row(5, 8 | 16, "old.jpg", 0, nullopt, nullopt, nullopt), 0x60, 5, 0, 0, 0,
         "old.jpg"},
        {"ordered", row(5, 0, "", 1, nullopt, nullopt, nullopt), 0x10, 5, 0, 0, 0, ""},
        {"delivered is not ordered", row(5, 0, "", 2, nullopt, nullopt, nullopt), 0, 5, 0, 0, 0, ""},
        {"synced", row(5, 0, "", nullopt, 70, nullopt, nullopt), 0x1, 5, 70, 0, 0, ""},
        {"sync failed, no time", row(5, 64, "", nullopt, nullopt, nullopt, nullopt), 0x2, 5, 0, 0, 0, ""},
        {"sync failed with time", row(5, 64, "", nullopt, 70, nullopt, nullopt), 0x2, 5, 70, 0, 0, ""},
        {"uploaded", row(5, 0, "", nullopt, 70, 80, nullopt), 0x5, 5, 70, 80, 0, ""},
        {"upload failed", row(5, 128, "", nullopt, 70, 80, nullopt), 0x9, 5, 70, 80, 0, ""},
        {"upload failed, NULL time", row(5, 128, "", nullopt, nullopt, nullopt, nullopt), 0x8, 5, 0, 0, 0,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ImageStatusRecord r;
        MakeImageStatusRecord(c.row, r);
        EXPECT_EQ(r.ImageState, c.state);
        EXPECT_EQ(r.GalleryID, 3);
        EXPECT_EQ(r.ImageID, 4);
        EXPECT_EQ(r.ServerImageID, c.serverImageId);
        EXPECT_EQ(r.SyncTime, c.syncTime);
        EXPECT_EQ(r.UploadTime, c.uploadTime);
        EXPECT_EQ(r.StatusTime, c.date);
        EXPECT_EQ(r.OldFileName, QString::fromUtf8(c.oldName));
        // The OR is 0 only when both fields are 0, so one check covers the two.
        EXPECT_EQ(r.Mark | r.CheckTime, 0);
    }
}

TEST(ImageStateText, ExactWordsInEachStyle)
{
    const QString d = QString::fromLatin1(kDateText);
    struct Case
    {
        uint32_t state;
        int date;
        int style;
        QString text;
    };
    // Style 0 gives dates, 1 adds advice to a fresh image, 2 is short and undated, and 3 uses full
    // sentences with the server id as tag. Parts are joined by a comma without a space, in the
    // order sync, upload, change, ordered: 0x15 in style 2 reads "Synced,Full Size
    // uploaded,Ordered". The deleted value 0x60 hides everything else. With date 0, "Synced on "
    // keeps its tail, whereas the upload part falls back to its undated form.
    const Case cases[] = {
        {0x60 | 0x1 | 0x4, kDate, 0, "Deleted (locally)"},
        {0, 0, 0, "Fresh"},
        {0, 0, 1, "Fresh. Image can not be uploaded, please sync it first."},
        {0, 0, 2, "Fresh"},
        {0x1, kDate, 0, "Synced on " + d},
        {0x1, kDate, 1, "Synced on " + d},
        {0x1, kDate, 2, "Synced"},
        {0x1, kDate, 3, "Image has been synchronized.\r\nTag: 4711"},
        {0x1, 0, 0, "Synced on "},
        {0x2, kDate, 0, "Failed SYNC. Attempt on " + d},
        {0x2, kDate, 2, "Failed SYNC."},
        {0x1 | 0x4 | 0x10, kDate, 0, "Synced on " + d + ",Full Size uploaded on " + d + ",Ordered"},
        {0x1 | 0x4 | 0x10, kDate, 2, "Synced,Full Size uploaded,Ordered"},
        {0x1 | 0x4 | 0x20, kDate, 3, "Full Size Image has been uploaded,Updated"},
        {0x1 | 0x4, 0, 3, "Image has been synchronized.\r\nTag: 4711,Full Size uploaded"},
        {0x4, 0, 0, "Full Size uploaded"},
        {0x8, kDate, 0, "Failed Full Size Upload.Attempt was on " + d},
        {0x8, kDate, 2, "Failed Full Size Upload"},
        {0x8, 0, 0, "Failed Full Size Upload"},
        {0x20, 0, 1, "Updated"},
        {0x40 | 0x10, 0, 0, "Renamed,Ordered"},
    };
    for (const auto& c : cases) {
        ImageStatusRecord r;
        r.ImageState = c.state;
        r.StatusTime = c.date;
        r.ServerImageID = 4711;
        // A leftover value shows that the function replaces the text instead of adding to it.
        QString text = QStringLiteral("stale");
        GetImageStateText(text, r, c.style);
        EXPECT_EQ(text, c.text) << "state 0x" << std::hex << c.state << std::dec << " style " << c.style;
    }
}

// The word told from the bits is what the short text says, for every state
// an image can hold, with and without a date.
TEST(ImageStateText, WordFromTheBitsAgreesWithTheShortText)
{
    // Runs 512 bit patterns with two dates each, 1024 records in all, including patterns that mix
    // success and failure.
    for (std::uint32_t state = 0; state <= 0x1FF; ++state) {
        for (int date : {0, 1700000000}) {
            ImageStatusRecord r;
            r.ImageState = state;
            r.StatusTime = date;
            QString text;
            GetImageStateText(text, r, 2);
            const QString lower = text.toLower();
            // The order of the tests matters. Only a text that is exactly "synced" or "fresh" gets
            // that word, so "Synced,Ordered" is Other. "failed" anywhere in the text makes it
            // Failed, even beside a successful part.
            const ImageStateWord expected = lower == QLatin1String("synced")  ? ImageStateWord::Synced
                                            : lower == QLatin1String("fresh") ? ImageStateWord::Fresh
                                            : lower.contains(QLatin1String("failed")) ? ImageStateWord::Failed
                                                                                      : ImageStateWord::Other;
            EXPECT_EQ(GetImageStateWord(r), expected) << "state 0x" << std::hex << state << ": " << text.toStdString();
        }
    }
}

// The columns UpdateImageState reads and writes.
struct StateRow
{
    // An empty optional stands for NULL, which these tests keep apart from 0. The operation is a
    // plain int, so a row written from this struct always has one.
    optional<int> serverImageId;
    QString fileName;
    QString fileOldName;
    optional<int> updateDate;
    int updateOperation = 0;
    optional<int> syncTime;
    optional<int> orderState;
    optional<int> uploadTime;
    bool operator==(const StateRow&) const = default;
};

// Must stand before the printer of StateRow, which calls it. Both argument types belong to std, so
// argument lookup would not search this namespace and only a declaration already seen is found.
std::ostream& operator<<(std::ostream& os, const optional<int>& v)
{
    return v ? os << *v : os << "NULL";
}

std::ostream& operator<<(std::ostream& os, const StateRow& r)
{
    return os << "{sid " << r.serverImageId << ", " << r.fileName.toStdString() << ", old '"
              << r.fileOldName.toStdString() << "', date " << r.updateDate << ", op " << r.updateOperation
              << ", sync " << r.syncTime << ", order " << r.orderState << ", upload " << r.uploadTime << "}";
}

// Gives each test one gallery without a server id, and reads and writes its rows by image id past
// m_db.
class ImageStates : public CatalogueFixture
{
protected:
    void SetUp() override
    {
        CatalogueFixture::SetUp();
        m_gallery = addGallery(QStringLiteral("G"));
    }

    // OR REPLACE lets a loop put each case under the same image id; the old row goes as a whole,
    // so columns not named here return to their defaults. A seq of 0 means that the image id is
    // used as sequence number.
    void putRow(int imageId, const StateRow& r, int seq = 0)
    {
        auto conn = raw();
        auto ins = conn->prepare(QStringLiteral(
            "INSERT OR REPLACE INTO GalleryImages (GalleryID, ImageID, SeqNumber, ServerImageID, FileName, "
            "FileOldName, UpdateDate, UpdateOperation, SyncTime, OrderState, UploadTime) VALUES "
            "(?,?,?,?,?,?,?,?,?,?,?)"));
        // Binds NULL for an empty optional, where a bound 0 would hide the difference between an
        // unset and a zero column.
        auto bindOpt = [&](int pos, const optional<int>& v) {
            if (v)
                ins.bind(pos, *v);
            else
                ins.bindNull(pos);
        };
        ins.bind(1, m_gallery);
        ins.bind(2, imageId);
        ins.bind(3, seq ? seq : imageId);
        bindOpt(4, r.serverImageId);
        ins.bind(5, r.fileName);
        ins.bind(6, r.fileOldName);
        bindOpt(7, r.updateDate);
        ins.bind(8, r.updateOperation);
        bindOpt(9, r.syncTime);
        bindOpt(10, r.orderState);
        bindOpt(11, r.uploadTime);
        ASSERT_TRUE(ins.execute()) << conn->lastError().toStdString();
    }

    // Uses EXPECT because ASSERT returns without a value and would not compile in a function that
    // returns one.
    StateRow getRow(int imageId) const
    {
        auto conn = raw();
        auto q = conn->prepare(QStringLiteral(
            "SELECT ServerImageID, FileName, FileOldName, UpdateDate, UpdateOperation, SyncTime, OrderState, "
            "UploadTime FROM GalleryImages WHERE GalleryID=? AND ImageID=?"));
        q.bind(1, m_gallery);
        q.bind(2, imageId);
        EXPECT_TRUE(q.next());
        // NULL is asked for first, so it comes back as an empty optional and not as a number.
        auto opt = [&](int col) { return q.isNull(col) ? nullopt : optional<int>(q.toInt(col)); };
        return {opt(0), q.toText(1), q.toText(2), opt(3), q.toInt(4), opt(5), opt(6), opt(7)};
    }

    // Reads the mark from the table, so that a test can compare it with the copy m_db holds.
    int galleryOp() const
    {
        return static_cast<int>(scalar(
            QStringLiteral("SELECT UpdateOperation FROM Galleries WHERE GalleryID=%1").arg(m_gallery)));
    }

    int m_gallery = 0;
};

// Each case puts a row, applies one record with one code and compares the whole row, so a column
// that should have stayed is checked as well as one that should change. In UpdateOperation, 1
// marks a row without a sync, 4 a changed file, 8 a rename, 64 a failed sync and 128 a failed
// upload.
TEST_F(ImageStates, UpdateImageStateAppliesEachCode)
{
    // The part of a status record that varies between cases; the loop adds the gallery and image
    // id.
    struct Record
    {
        uint32_t state;
        int serverImageId, syncTime, uploadTime, date;
    };
    // For codes 5 and 6 the record's state decides what survives. Without the sync bit the sync
    // time falls to 0, and with code 6 an upload time of 77 stays only if the upload bit is set.
    // Code 5 clears 64 and code 6 clears 128, so the old failure is forgotten.
    struct Case
    {
        const char* what;
        int code;
        Record record;
        StateRow before;
        StateRow after;
    };
    const QString f = QStringLiteral("f.jpg");
    const QString old = QStringLiteral("old.jpg");
    // Code 3 with 0x1 stores id and times and turns 1 | 8 | 64 into 0. With 0x2 it keeps the old
    // server id and turns 1 | 4 into 4 | 64, so the change stays pending. Codes 4 and 7 take the
    // row back to unsynced: server id and times 0, operation 1, but the date stays 3. Code 8 adds
    // 128 and leaves order state 1 alone. Code 9 clears 128 and moves order state 1 to 2 when the
    // record has the ordered bit.
    const std::vector<Case> cases = {
        {"3 synced",
         3,
         {0x1, 55, 1000, 0, 1001},
         {0, f, old, 0, 1 | 8 | 64, 0, 0, 0},
         {55, f, "", 1001, 0, 1000, 0, 0}},
        {"3 failed",
         3,
         {0x2, 55, 1000, 0, 1001},
         {0, f, "", 0, 1 | 4, 0, 0, 0},
         {0, f, "", 1001, 4 | 64, 1000, 0, 0}},
        {"4 gallery re-created", 4, {0x5, 0, 0, 0, 0}, {7, f, "", 3, 4, 5, 0, 6}, {0, f, "", 3, 1, 0, 0, 0}},
        {"5 never synced", 5, {0, 8, 0, 0, 0}, {0, f, "", 0, 1 | 64, 5, 0, 0}, {8, f, "", 0, 1, 0, 0, 0}},
        {"5 synced", 5, {0x1, 8, 0, 0, 0}, {0, f, old, 0, 8 | 64, 5, 0, 0}, {8, f, "", 0, 8, 5, 0, 0}},
        {"5 never synced but changed",
         5,
         {0, 8, 0, 0, 0},
         {0, f, "", 0, 1 | 4 | 64, 5, 0, 0},
         {8, f, "", 0, 4, 0, 0, 0}},
        {"6 nothing uploaded",
         6,
         {0, 9, 0, 0, 0},
         {0, f, "", 0, 1 | 128, 0, 0, 77},
         {9, f, "", 0, 1, 0, 0, 0}},
        {"6 uploaded", 6, {0x5, 9, 0, 0, 0}, {0, f, "", 0, 1 | 128, 5, 0, 77}, {9, f, "", 0, 0, 5, 0, 77}},
        {"7 renamed copy deleted",
         7,
         {0x41, 12, 0, 0, 0},
         {12, f, old, 3, 8, 5, 0, 6},
         {0, f, "", 3, 1, 0, 0, 0}},
        {"8 failed", 8, {0x9, 33, 0, 300, 301}, {33, f, "", 0, 0, 5, 1, 0}, {33, f, "", 301, 128, 5, 1, 300}},
        {"9 delivered",
         9,
         {0x1 | 0x4 | 0x10 | 0x20, 34, 0, 400, 401},
         {0, f, "", 0, 4 | 128, 5, 1, 0},
         {34, f, "", 401, 0, 5, 2, 400}},
        {"9 uploaded, not ordered",
         9,
         {0x5, 34, 0, 400, 401},
         {34, f, "", 0, 8 | 128, 5, 0, 0},
         {34, f, "", 401, 8, 5, 0, 400}},
        {"unknown code", 10, {0x5, 34, 0, 400, 401}, {34, f, "", 0, 8, 5, 0, 0}, {34, f, "", 0, 8, 5, 0, 0}},
        {"NULL columns stay NULL",
         6,
         {0x5, 9, 0, 0, 0},
         {nullopt, f, "", nullopt, 0, nullopt, nullopt, nullopt},
         {9, f, "", nullopt, 0, nullopt, nullopt, nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        putRow(1, c.before);
        ImageStatusRecord r;
        r.GalleryID = m_gallery;
        r.ImageID = 1;
        r.ImageState = c.record.state;
        r.ServerImageID = c.record.serverImageId;
        r.SyncTime = c.record.syncTime;
        r.UploadTime = c.record.uploadTime;
        r.StatusTime = c.record.date;
        // True is also expected for the unknown code 10, which leaves the row as it was: the
        // result says that the image was found.
        EXPECT_TRUE(m_db.UpdateImageState(r, c.code));
        EXPECT_EQ(getRow(1), c.after);
    }
    EXPECT_TRUE(m_boxes.calls().isEmpty());

    // An id without a row makes both calls fail, each with a message under its own name. The list
    // has just these two because the cases above raised none.
    ImageStatusRecord missing;
    missing.GalleryID = m_gallery;
    missing.ImageID = 99;
    EXPECT_FALSE(m_db.UpdateImageState(missing, 3));
    EXPECT_FALSE(m_db.GetImageState(missing));
    EXPECT_EQ(m_boxes.texts(),
              (QStringList{
                  QStringLiteral(
                      "UpdateImageState. Image not found in local DB. Please contact Velmora techsupport."),
                  QStringLiteral(
                      "GetImageState. Image not found in local DB. Please contact Velmora techsupport.")}));
}

// The writer of a run's rows commits them on its own thread: what follows a
// row (the directory file, a run's end) runs only once the row is on the
// disk, in the order asked, and what this connection keeps of the gallery
// (its done mark) is read again after the other connection changed it.
TEST_F(ImageStates, TheWritersRowsAreCommittedBeforeWhatFollowsThem)
{
    // The rows start with server id 0 and operation 1, so a server id above 500 can come only from
    // the writer.
    for (int id = 1; id <= 3; ++id)
        putRow(id, {0, QStringLiteral("f%1.jpg").arg(id), "", 0, 1, 0, 0, 0});
    // The mark must be in the loaded gallery too, or its disappearance at the end would prove
    // nothing. That is why the galleries are loaded and the mark is checked first.
    ASSERT_TRUE(m_db.MarkGalleryImagesChanged(m_gallery, 5));
    ASSERT_TRUE(m_db.LoadGalleries());
    ASSERT_TRUE(m_db.GetGallery(m_gallery)->UpdateOperation & GalleryOp::ImagesChanged);
    const auto record = [&](int id, uint32_t state, int tag) {
        ImageStatusRecord r;
        r.GalleryID = m_gallery;
        r.ImageID = id;
        r.ImageState = state;
        r.ServerImageID = tag;
        r.SyncTime = r.StatusTime = 1000 + id;
        return r;
    };
    // Declared before the writer and therefore destroyed after it, so the pointer the writer was
    // given stays good for its whole life.
    QObject context;
    std::vector<std::string> told; // what ran, with the rows as the disk had them then
    bool done = false;
    {
        zel::store::ImageStateWriter writer(m_db, &context);
        // If the writer worked on the calling thread, the order seen below would be no proof of
        // anything.
        ASSERT_TRUE(writer.OnItsOwnThread());
        // All three rows are first written as failed and then again as synced. A failed sync does
        // not store a server id, so reading 501 in a callback shows that the second write of that
        // row has been committed.
        writer.WriteAll({record(1, ImageState_SyncFailed, 0), record(2, ImageState_SyncFailed, 0),
                         record(3, ImageState_SyncFailed, 0)},
                        3);
        for (int id = 1; id <= 3; ++id)
            writer.Write(record(id, ImageState_Synced, 500 + id), 3, [&, id](bool ok) {
                // Reads the row through another connection than the writer's, which sees committed
                // data only. The text is image id, success and server id, as in "1 1 501". The id
                // is captured by value because the loop variable is gone when the callback runs.
                told.push_back(
                    QStringLiteral("%1 %2 %3").arg(id).arg(ok).arg(*getRow(id).serverImageId).toStdString());
            });
        // Asks m_db's loaded gallery, not the table: "after 0" means that the mark cleared by the
        // writer's connection has reached this one.
        writer.AfterWrites([&] {
            told.push_back(QStringLiteral("after %1")
                               .arg(m_db.GetGallery(m_gallery)->UpdateOperation & GalleryOp::ImagesChanged)
                               .toStdString());
            done = true;
        });
        QElapsedTimer clock;
        clock.start();
        // Events are pumped here so that the callbacks can run. The limit of 30 seconds turns a
        // callback that never comes into a failed check instead of a hang.
        while (!done && clock.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_EQ(told, (std::vector<std::string>{"1 1 501", "2 1 502", "3 1 503", "after 0"}));
    EXPECT_EQ(galleryOp() & GalleryOp::ImagesChanged, 0) << "every image done: the gallery's mark is taken back";
    EXPECT_TRUE(m_boxes.calls().isEmpty());
}

// The record starts with nine bits set, so a bit that is not overwritten would show. Operation 8 |
// 64 gives 0x40 and 0x2, order state 1 gives 0x10 and upload time 80 gives 0x4. Sync time 70 does
// not add 0x1, because the sync failed.
TEST_F(ImageStates, GetImageStateReadsTheRow)
{
    putRow(1, {44, "a.jpg", "b.jpg", 7, 8 | 64, 70, 1, 80});
    ImageStatusRecord r;
    r.GalleryID = m_gallery;
    r.ImageID = 1;
    r.ImageState = 0x1FF;
    ASSERT_TRUE(m_db.GetImageState(r));
    EXPECT_EQ(r.ImageState, 0x2u | 0x4u | 0x10u | 0x40u);
    EXPECT_EQ(r.ServerImageID, 44);
    EXPECT_EQ(r.OldFileName, QStringLiteral("b.jpg"));
    EXPECT_EQ(r.StatusTime, 7);
}

// Walks a gallery from new to done. Its own data and its images are settled separately: a gallery
// update clears New and ProfileChanged, while ImagesChanged goes only when no image is pending.
TEST_F(ImageStates, GalleryStateCodesAndDoneCheck)
{
    using namespace GalleryOp;
    ASSERT_TRUE(m_db.UpdateGallery(*m_db.GetGallery(m_gallery)));
    ASSERT_TRUE(m_db.MarkGalleryImagesChanged(m_gallery, 5));
    ASSERT_EQ(galleryOp(), New | ProfileChanged | ImagesChanged);

    EXPECT_TRUE(m_db.UpdateGalleryState({m_gallery, 0}, 5)) << "other codes change nothing";
    EXPECT_EQ(galleryOp(), New | ProfileChanged | ImagesChanged);
    // Code 0 stores the server's gallery id and a sync time, but leaves ImagesChanged, since the
    // images have not been sent yet.
    ASSERT_TRUE(m_db.UpdateGalleryState({m_gallery, 321}, 0));
    EXPECT_EQ(galleryOp(), ImagesChanged);
    EXPECT_EQ(m_db.GetGallery(m_gallery)->ServerGalleryID, 321);
    EXPECT_NE(scalar(QStringLiteral("SELECT SyncTime FROM Galleries")), 0);

    // One image still pending keeps the mark; once it is synchronised the
    // gallery is done.
    putRow(1, {0, "a.jpg", "", 0, 1, 0, 0, 0});
    // This row keeps operation 64 to the end, yet the gallery becomes done: an uploaded image does
    // not hold it back despite its failed sync.
    putRow(2, {6, "b.jpg", "", 0, 64, 9, 0, 12}); // sync failed, but uploaded
    ASSERT_TRUE(m_db.LoadGalleries());
    // True means that the check ran, not that the gallery is done; the mark is still there
    // afterwards.
    ASSERT_TRUE(m_db.CheckGalleryDone(m_gallery));
    EXPECT_EQ(galleryOp(), ImagesChanged);
    ImageStatusRecord r;
    r.GalleryID = m_gallery;
    r.ImageID = 1;
    r.ImageState = ImageState_Synced;
    r.ServerImageID = 5;
    r.SyncTime = 100;
    // UpdateImageState makes the done check itself. No separate CheckGalleryDone call follows, and
    // both the table and the loaded gallery lose the mark.
    ASSERT_TRUE(m_db.UpdateImageState(r, 3));
    EXPECT_EQ(galleryOp(), 0);
    EXPECT_EQ(m_db.GetGallery(m_gallery)->UpdateOperation, 0);
    expectLoadedIsFresh();

    // With no images nothing can be pending, so the mark goes at once. New stays, because the
    // gallery itself was never sent.
    const int empty = addGallery(QStringLiteral("Empty"));
    ASSERT_TRUE(m_db.MarkGalleryImagesChanged(empty, 5));
    ASSERT_TRUE(m_db.CheckGalleryDone(empty));
    EXPECT_EQ(m_db.GetGallery(empty)->UpdateOperation, New);

    EXPECT_FALSE(m_db.UpdateGalleryState({99, 0}, 1));
    EXPECT_EQ(m_boxes.texts(),
              QStringList{QStringLiteral(
                  "UpdateGalleryState. Gallery not found in local DB. Please contact Velmora techsupport.")});
}

// Stores a copy of each record in the order received, so that the walk can be checked after it has
// ended.
class RecordingSink : public ITakeStatus
{
public:
    void TakeGalleryStatus(const GalleryStatusRecord& g) override { galleries.push_back(g); }
    void TakeImageStatus(const ImageStatusRecord& i) override { images.push_back(i); }
    std::vector<GalleryStatusRecord> galleries;
    std::vector<ImageStatusRecord> images;
};

// Sets up one gallery for each state: G has no server id, and the others have one and are deleted,
// changed or untouched. The deleted gallery gets an image first, to show that it is not walked.
TEST_F(ImageStates, CatalogueWalkHandsEveryGalleryAndImageToTheSink)
{
    const int deleted = addGallery(QStringLiteral("Deleted"));
    const int changed = addGallery(QStringLiteral("Changed"));
    const int same = addGallery(QStringLiteral("Same"));
    ASSERT_TRUE(m_db.SetServerGalleryID(deleted, 11));
    ASSERT_TRUE(m_db.SetServerGalleryID(changed, 12));
    ASSERT_TRUE(m_db.SetServerGalleryID(same, 13));
    ASSERT_TRUE(m_db.SetGallerySeqNumber(changed, 3));
    ASSERT_TRUE(m_db.AddOrUpdateImage(deleted, QStringLiteral("never.jpg"), 1, 1));
    ASSERT_TRUE(m_db.DeleteGallery(deleted, false));
    // Sequence numbers run against the ids here: image 2 has number 1. first.jpg must therefore
    // arrive first, which a walk by id would get wrong.
    putRow(1, {5, "second.jpg", "", 0, 0, 50, 0, 0}, 2);
    putRow(2, {6, "first.jpg", "", 0, 16, 50, 0, 0}, 1);
    ASSERT_TRUE(
        raw()->exec(QStringLiteral("UPDATE Galleries SET UpdateOperation=0 WHERE GalleryID=%1").arg(same)));

    RecordingSink sink;
    ASSERT_TRUE(m_db.ReportGalleryStates(sink));
    ASSERT_EQ(sink.galleries.size(), 4u);
    const QString root = galleriesFolder();
    EXPECT_EQ(sink.galleries[0].galleryId, m_gallery);
    EXPECT_EQ(sink.galleries[0].state, GalleryState::LocalOnly);
    EXPECT_EQ(sink.galleries[0].folder, root + QStringLiteral("/G/"));
    EXPECT_EQ(sink.galleries[1].galleryId, deleted);
    EXPECT_EQ(sink.galleries[1].state, GalleryState::DeletedLocally);
    // A deleted gallery is still reported, with its server id but without a folder.
    EXPECT_EQ(sink.galleries[1].folder, QString());
    EXPECT_EQ(sink.galleries[1].serverGalleryId, 11);
    EXPECT_EQ(sink.galleries[2].galleryId, changed);
    EXPECT_EQ(sink.galleries[2].state, GalleryState::Changed);
    EXPECT_EQ(sink.galleries[3].galleryId, same);
    EXPECT_EQ(sink.galleries[3].state, GalleryState::Unchanged);

    ASSERT_EQ(sink.images.size(), 2u) << "the deleted gallery's images are not walked";
    EXPECT_EQ(sink.images[0].FullPath, root + QStringLiteral("/G/first.jpg"));
    // Sync time 50 gives the synced bit and operation 16 the deleted value. An image marked
    // deleted is thus still handed over, unlike the images of a deleted gallery.
    EXPECT_EQ(sink.images[0].ImageState, ImageState_Synced | ImageState_DeletedLocally);
    EXPECT_EQ(sink.images[1].FullPath, root + QStringLiteral("/G/second.jpg"));
    EXPECT_EQ(sink.images[1].ServerImageID, 5);
    // Gallery G was never given a server id, so its images report 0 even though they have server
    // ids of their own.
    EXPECT_EQ(sink.images[1].ServerGalleryID, 0);
}

} // namespace
