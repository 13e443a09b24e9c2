#include "store/db/DirectoryFile.h"
#include "tests/store/db/CatalogueFixture.h"

// Qt
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QThread>

// System
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace zel::test;

namespace {

constexpr int kDate = 1079705109; // 03/19/2004 14:05:09 UTC (the tests run with TZ=UTC)

class OrdersAndDirectory : public CatalogueFixture
{
protected:
    void SetUp() override
    {
        CatalogueFixture::SetUp();
        m_gallery = addGallery(QStringLiteral("G"));
    }

    void putRow(int imageId, int serverId, const QString& name, int orderState, int deleted = 0,
                int updateTime = 0, int syncTime = 0, int uploadTime = 0, int updateOperation = 0)
    {
        auto conn = raw();
        auto ins = conn->prepare(QStringLiteral(
            "INSERT INTO GalleryImages (GalleryID, ImageID, SeqNumber, ServerImageID, FileName, OrderState, "
            "Deleted, UpdateTime, SyncTime, UploadTime, UpdateOperation) VALUES (?,?,?,?,?,?,?,?,?,?,?)"));
        ins.bind(1, m_gallery);
        ins.bind(2, imageId);
        ins.bind(3, imageId);
        ins.bind(4, serverId);
        ins.bind(5, name);
        ins.bind(6, orderState);
        ins.bind(7, deleted);
        ins.bind(8, updateTime);
        ins.bind(9, syncTime);
        ins.bind(10, uploadTime);
        ins.bind(11, updateOperation);
        ASSERT_TRUE(ins.execute()) << conn->lastError().toStdString();
    }

    std::map<int, int> orderStates() const
    {
        auto conn = raw();
        auto q = conn->prepare(QStringLiteral("SELECT ServerImageID, OrderState FROM GalleryImages"));
        std::map<int, int> out;
        while (q.next())
            out[q.toInt(0)] = q.toInt(1);
        return out;
    }

    QString folderFile(const QString& name) const { return m_db.GetGalleryPath(m_gallery) + QLatin1Char('/') + name; }

    QByteArray directoryFile() const
    {
        QFile file(folderFile(QStringLiteral("$$$_ZEL_Directory.CSV")));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    // Replaces the file the way a rotation does: new bytes under another
    // name, renamed over it.
    void putFile(const QString& name, const QByteArray& bytes)
    {
        const QString temp = folderFile(QStringLiteral(".new-") + name);
        QFile file(temp);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
        file.close();
        ASSERT_EQ(::rename(QFile::encodeName(temp).constData(), QFile::encodeName(folderFile(name)).constData()), 0);
    }

    void putJpeg(const QString& name, int width, int height)
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(QColor::fromRgb(width * 7 % 256, height * 13 % 256, 90));
        ASSERT_TRUE(image.save(folderFile(name), "JPEG"));
    }

    qint64 sizeOf(const QString& name) const { return QFileInfo(folderFile(name)).size(); }

    int m_gallery = 0;
};

// The names of the files a call opens in one folder, as the kernel reports
// the opens.
class FolderOpens
{
public:
    explicit FolderOpens(const QString& folder) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        EXPECT_GE(m_fd, 0);
        EXPECT_GE(inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_OPEN), 0);
    }
    ~FolderOpens() { ::close(m_fd); }

    // Sorted, one entry per open.
    std::vector<std::string> take()
    {
        std::vector<std::string> names;
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                if (e->len > 0 && !(e->mask & IN_ISDIR) && std::strcmp(e->name, "$$$_ZEL_Directory.CSV") != 0)
                    names.emplace_back(e->name);
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    int m_fd;
};

constexpr qint64 kSecondNs = 1000000000;

// Sets a file's times as a file system's clock would have stamped them.
void stampTimes(struct stat& st, qint64 ns)
{
    st.st_mtim = st.st_ctim = timespec{static_cast<time_t>(ns / kSecondNs), static_cast<long>(ns % kSecondNs)};
}

// A picture whose bytes depend only on its dimensions: turned, it keeps its
// length.
QByteArray ppm(int width, int height)
{
    return QByteArray("P6\n") + QByteArray::number(width) + ' ' + QByteArray::number(height) + "\n255\n" +
           QByteArray(width * height * 3, '\x40');
}


TEST_F(OrdersAndDirectory, MergeOrderBringsOrderStatesInLineWithTheService)
{
    struct Expected
    {
        int serverId;
        int imageId;
        const char* fileName;
        bool deleted;
        int mark;
        bool operator==(const Expected&) const = default;
    };
    struct Case
    {
        const char* what;
        std::vector<int> order;
        std::vector<Expected> merged;
        std::map<int, int> statesAfter; // ServerImageID -> OrderState
    };
    const std::vector<Case> cases = {
        {"empty order resets waiting rows", {}, {}, {{0, 1}, {100, 0}, {200, 0}, {300, 2}, {400, 0}}},
        {"new, waiting, delivered, unknown and twice-ordered",
         {300, 100, 999, 200, 100},
         {{100, 1, "a.jpg", false, 1}, {200, 2, "b.jpg", false, 1}},
         {{0, 1}, {100, 1}, {200, 1}, {300, 2}, {400, 0}}},
        {"soft-deleted image is still matched",
         {400},
         {{400, 4, "d.jpg", true, 1}},
         {{0, 1}, {100, 0}, {200, 0}, {300, 2}, {400, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(raw()->exec(QStringLiteral("DELETE FROM GalleryImages")));
        putRow(1, 100, QStringLiteral("a.jpg"), 0);
        putRow(2, 200, QStringLiteral("b.jpg"), 1);
        putRow(3, 300, QStringLiteral("c.jpg"), 2);
        putRow(4, 400, QStringLiteral("d.jpg"), 1, -1);
        putRow(5, 0, QStringLiteral("e.jpg"), 1); // never synchronised: not the service's business
        std::vector<OrderItem> order;
        for (int id : c.order) {
            OrderItem item;
            item.serverImageId = id;
            order.push_back(item);
        }
        ASSERT_TRUE(m_db.MergeOrder(order));
        std::vector<Expected> merged;
        for (const auto& item : order) {
            EXPECT_EQ(item.galleryId, m_gallery);
            merged.push_back({item.serverImageId, item.imageId, nullptr, item.deleted, item.orderMark});
            EXPECT_EQ(item.fileName, QString::fromUtf8(c.merged.at(merged.size() - 1).fileName));
            merged.back().fileName = c.merged.at(merged.size() - 1).fileName;
        }
        EXPECT_EQ(merged, c.merged);
        EXPECT_EQ(orderStates(), c.statesAfter);
    }
    EXPECT_TRUE(m_boxes.calls().isEmpty());
}

TEST_F(OrdersAndDirectory, CountsOfOrderedAndUploadedImages)
{
    putRow(1, 100, QStringLiteral("a.jpg"), 1, 0, 0, 0, 5);
    putRow(2, 200, QStringLiteral("b.jpg"), 1);
    putRow(3, 0, QStringLiteral("c.jpg"), 1, 0, 0, 0, 5);
    putRow(4, 300, QStringLiteral("d.jpg"), 2, 0, 0, 0, 5);
    // A refused or pending full-size upload keeps its attempt time: it is
    // not on the service.
    putRow(5, 400, QStringLiteral("e.jpg"), 1, 0, 0, 0, 5, 128);
    ASSERT_TRUE(m_db.CountOrderedImages());
    EXPECT_EQ(m_db.GetOrderedImageCount(), 3);
    int uploaded = -1;
    ASSERT_TRUE(m_db.CountUploadedImages(m_gallery, uploaded));
    EXPECT_EQ(uploaded, 2);
}

TEST_F(OrdersAndDirectory, DirectoryFileIsWrittenWholeByteForByte)
{
    const QString folder = m_db.GetGalleryPath(m_gallery);
    ASSERT_TRUE(QImage(4, 3, QImage::Format_RGB32).save(folder + QStringLiteral("/a.jpg"), "JPEG"));
    const qint64 size = QFileInfo(folder + QStringLiteral("/a.jpg")).size();
    putRow(1, 5, QStringLiteral("a.jpg"), 0, 0, 1, kDate, 0);
    putRow(2, 6, QStringLiteral("b.jpg"), 0, 0, 1, 2, kDate + 60);
    putRow(3, 0, QStringLiteral("c.jpg"), 1, 0, 1, 2, 0);
    putRow(4, 0, QStringLiteral("d.jpg"), 2, 0, 1, 2, kDate);
    putRow(5, 0, QStringLiteral("say \"cheese\".jpg"), 0, 0, kDate, 0, 0);
    putRow(6, 7, QStringLiteral("deleted.jpg"), 0, -1, 1, 2, 3);
    {
        QFile old(folder + QStringLiteral("/$$$_ZEL_Directory.CSV"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(4000, 'z'));
    }
    ASSERT_TRUE(m_db.WriteDirectoryFile(m_gallery));
    QFile file(folder + QStringLiteral("/$$$_ZEL_Directory.CSV"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray expected =
        QStringLiteral(
            "\"5\",\"a.jpg\",\"Sync\",\"03/19/2004 14:05:09\",\"%1 bytes\",\"4x3\"\r\n"
            "\"6\",\"b.jpg\",\"Upl\",\"03/19/2004 14:06:09\",\"0 bytes\",\"0x0\"\r\n"
            "\"\",\"c.jpg\",\"Upl\",\"\",\"0 bytes\",\"0x0\"\r\n"
            "\"\",\"d.jpg\",\"Fulf\",\"03/19/2004 14:05:09\",\"0 bytes\",\"0x0\"\r\n"
            "\"\",\"say \"\"cheese\"\".jpg\",\"Fresh\",\"03/19/2004 14:05:09\",\"0 bytes\",\"0x0\"\r\n")
            .arg(size)
            .toUtf8();
    EXPECT_EQ(file.readAll(), expected);

    ASSERT_TRUE(raw()->exec(QStringLiteral("DELETE FROM GalleryImages WHERE Deleted=0")));
    ASSERT_TRUE(m_db.WriteDirectoryFile(m_gallery));
    EXPECT_EQ(QFileInfo(file).size(), 0) << "no non-deleted image: an empty file";
    EXPECT_TRUE(m_boxes.calls().isEmpty());
}

TEST_F(OrdersAndDirectory, DirectoryFileFailureNamesItsCause)
{
    const QString path = m_db.GetGalleryPath(m_gallery) + QStringLiteral("/$$$_ZEL_Directory.CSV");
    {
        // Another writer holds the file.
        QFile held(path);
        ASSERT_TRUE(held.open(QIODevice::WriteOnly));
        held.write("theirs");
        held.flush();
        ASSERT_EQ(::flock(held.handle(), LOCK_EX | LOCK_NB), 0);
        EXPECT_FALSE(m_db.WriteDirectoryFile(m_gallery));
        ASSERT_EQ(m_boxes.calls().size(), 1);
        EXPECT_EQ(m_boxes.calls()[0].text,
                  QStringLiteral("ZEL Directory file for gallery G could not be open for "
                                 "following reason:\nSharing Violation.\nPlease, contact "
                                 "Velmora techsupport"));
        EXPECT_EQ(m_boxes.calls()[0].caption, QStringLiteral("Error"));
        EXPECT_EQ(m_boxes.calls()[0].flags, zel::ui::MB_ICONSTOP);
    }
    QFile kept(path);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("theirs")) << "never cut under another writer";

    struct Case
    {
        int error;
        const char* text;
    } cases[] = {{EACCES, "Access Denied"},    {EROFS, "Access Denied"},   {EIO, "Hardware Error"},
                 {EBUSY, "Sharing Violation"}, {ENOLCK, "Lock Violation"}, {ENOSPC, "Disk Full"},
                 {EISDIR, "Unknown Error"}};
    for (const auto& c : cases)
        EXPECT_EQ(zel::store::DirectoryFileErrorText(c.error), QString::fromLatin1(c.text)) << c.error;
}

} // namespace

TEST_F(OrdersAndDirectory, DirectoryFileFollowsTheFilesOnDiskAcrossRewrites)
{
    putJpeg(QStringLiteral("a.jpg"), 40, 30);
    putJpeg(QStringLiteral("b.jpg"), 16, 16);
    putFile(QStringLiteral("p.ppm"), ppm(4, 3));
    putJpeg(QStringLiteral("gone.jpg"), 10, 20);
    ASSERT_TRUE(QFile::copy(folderFile(QStringLiteral("a.jpg")), folderFile(QStringLiteral("twin.jpg"))));
    putRow(1, 5, QStringLiteral("a.jpg"), 0, 0, 1, kDate, 0);
    putRow(2, 0, QStringLiteral("b.jpg"), 0, 0, kDate, 0, 0);
    putRow(3, 0, QStringLiteral("p.ppm"), 1, 0, 1, 2, kDate);
    putRow(4, 8, QStringLiteral("gone.jpg"), 0, 0, 1, kDate, kDate + 60);
    putRow(5, 0, QStringLiteral("twin.jpg"), 0, 0, kDate, 0, 0);
    ASSERT_TRUE(m_db.WriteDirectoryFile(m_gallery));
    EXPECT_EQ(directoryFile(),
              QStringLiteral("\"5\",\"a.jpg\",\"Sync\",\"03/19/2004 14:05:09\",\"%1 bytes\",\"40x30\"\r\n"
                             "\"\",\"b.jpg\",\"Fresh\",\"03/19/2004 14:05:09\",\"%2 bytes\",\"16x16\"\r\n"
                             "\"\",\"p.ppm\",\"Upl\",\"03/19/2004 14:05:09\",\"47 bytes\",\"4x3\"\r\n"
                             "\"8\",\"gone.jpg\",\"Upl\",\"03/19/2004 14:06:09\",\"%3 bytes\",\"10x20\"\r\n"
                             "\"\",\"twin.jpg\",\"Fresh\",\"03/19/2004 14:05:09\",\"%1 bytes\",\"40x30\"\r\n")
                  .arg(sizeOf(QStringLiteral("a.jpg")))
                  .arg(sizeOf(QStringLiteral("b.jpg")))
                  .arg(sizeOf(QStringLiteral("gone.jpg")))
                  .toUtf8());

    // Behind the catalogue's back: b.jpg is replaced by a larger picture,
    // p.ppm turned with its length and time kept, gone.jpg deleted, twin.jpg
    // grows by a tag record; a new file arrives with its row; a.jpg's row
    // changes state.
    struct stat before
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(folderFile(QStringLiteral("p.ppm"))).constData(), &before), 0);
    putJpeg(QStringLiteral("b.jpg.tmp"), 24, 20);
    putFile(QStringLiteral("b.jpg"), [&] {
        QFile f(folderFile(QStringLiteral("b.jpg.tmp")));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }());
    ASSERT_TRUE(QFile::remove(folderFile(QStringLiteral("b.jpg.tmp"))));
    putFile(QStringLiteral("p.ppm"), ppm(3, 4));
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(folderFile(QStringLiteral("p.ppm"))).constData(), times, 0), 0);
    ASSERT_TRUE(QFile::remove(folderFile(QStringLiteral("gone.jpg"))));
    {
        QFile twin(folderFile(QStringLiteral("twin.jpg")));
        ASSERT_TRUE(twin.open(QIODevice::Append));
        twin.write(QByteArray(37, 't'));
    }
    putJpeg(QStringLiteral("new.jpg"), 8, 6);
    putRow(6, 0, QStringLiteral("new.jpg"), 0, 0, kDate, 0, 0);
    ASSERT_TRUE(raw()->exec(QStringLiteral("UPDATE GalleryImages SET UploadTime=%1 WHERE ImageID=1").arg(kDate + 120)));
    ASSERT_TRUE(m_db.WriteDirectoryFile(m_gallery));
    EXPECT_EQ(directoryFile(),
              QStringLiteral("\"5\",\"a.jpg\",\"Upl\",\"03/19/2004 14:07:09\",\"%1 bytes\",\"40x30\"\r\n"
                             "\"\",\"b.jpg\",\"Fresh\",\"03/19/2004 14:05:09\",\"%2 bytes\",\"24x20\"\r\n"
                             "\"\",\"p.ppm\",\"Upl\",\"03/19/2004 14:05:09\",\"47 bytes\",\"3x4\"\r\n"
                             "\"8\",\"gone.jpg\",\"Upl\",\"03/19/2004 14:06:09\",\"0 bytes\",\"0x0\"\r\n"
                             "\"\",\"twin.jpg\",\"Fresh\",\"03/19/2004 14:05:09\",\"%3 bytes\",\"40x30\"\r\n"
                             "\"\",\"new.jpg\",\"Fresh\",\"03/19/2004 14:05:09\",\"%4 bytes\",\"8x6\"\r\n")
                  .arg(sizeOf(QStringLiteral("a.jpg")))
                  .arg(sizeOf(QStringLiteral("b.jpg")))
                  .arg(sizeOf(QStringLiteral("a.jpg")) + 37)
                  .arg(sizeOf(QStringLiteral("new.jpg")))
                  .toUtf8());
    EXPECT_TRUE(m_boxes.calls().isEmpty());
}

TEST_F(OrdersAndDirectory, DirectoryFileRewriteReadsOnlyTheImagesThatChanged)
{
    constexpr int kImages = 300;
    const auto name = [](int i) { return QStringLiteral("img%1.jpg").arg(i, 4, 10, QLatin1Char('0')); };
    for (int i = 1; i <= kImages; ++i) {
        putJpeg(name(i), 8 + i % 5, 8);
        putRow(i, 0, name(i), 0, 0, kDate, 0, 0);
    }
    // Written long before: their times are trusted.
    std::set<ino_t> images;
    for (int i = 1; i <= kImages; ++i) {
        struct stat st
        {
        };
        ASSERT_EQ(::stat(QFile::encodeName(folderFile(name(i))).constData(), &st), 0);
        images.insert(st.st_ino);
    }
    m_db.DirectoryFiles().fileTimes = [&images](struct stat& st) {
        if (images.count(st.st_ino))
            stampTimes(st, qint64(st.st_mtim.tv_sec - 3600) * kSecondNs);
    };
    // The gallery's first file: no stamp of the file system's clock to
    // trust the times by yet.
    ASSERT_TRUE(m_db.WriteDirectoryFile(m_gallery));
    ASSERT_TRUE(m_db.WriteDirectoryFile(m_gallery));
    const QByteArray first = directoryFile();

    FolderOpens opens(m_db.GetGalleryPath(m_gallery));
    ASSERT_TRUE(m_db.WriteDirectoryFile(m_gallery));
    EXPECT_EQ(opens.take(), std::vector<std::string>{}) << "nothing changed, nothing read";
    EXPECT_EQ(directoryFile(), first);

    // One image's upload ends: its row changes and its file gains a tag.
    ASSERT_TRUE(raw()->exec(QStringLiteral("UPDATE GalleryImages SET ServerImageID=77, SyncTime=%1 WHERE ImageID=7")
                                .arg(kDate)));
    {
        QFile tagged(folderFile(name(11)));
        ASSERT_TRUE(tagged.open(QIODevice::Append));
        tagged.write(QByteArray(64, 'g'));
    }
    opens.take();
    ASSERT_TRUE(m_db.WriteDirectoryFile(m_gallery));
    EXPECT_EQ(opens.take(), std::vector<std::string>{name(11).toStdString()});
    const QList<QByteArray> lines = directoryFile().split('\n');
    ASSERT_EQ(lines.size(), kImages + 1);
    EXPECT_EQ(lines[6], QByteArray("\"77\",\"img0007.jpg\",\"Sync\",\"03/19/2004 14:05:09\",\"") +
                            QByteArray::number(sizeOf(name(7))) + " bytes\",\"10x8\"\r");
    EXPECT_EQ(lines[10], QByteArray("\"\",\"img0011.jpg\",\"Fresh\",\"03/19/2004 14:05:09\",\"") +
                             QByteArray::number(sizeOf(name(11))) + " bytes\",\"9x8\"\r");
}

TEST_F(OrdersAndDirectory, RewritesDuringARunLookOnlyAtChangedRowsAndTheFlushAtAllFiles)
{
    constexpr int kImages = 300;
    const auto name = [](int i) { return QStringLiteral("img%1.jpg").arg(i, 4, 10, QLatin1Char('0')); };
    std::map<ino_t, int> images;
    for (int i = 1; i <= kImages; ++i) {
        putJpeg(name(i), 8 + i % 5, 8);
        putRow(i, 0, name(i), 0, 0, kDate, 0, 0);
        struct stat st
        {
        };
        ASSERT_EQ(::stat(QFile::encodeName(folderFile(name(i))).constData(), &st), 0);
        images[st.st_ino] = i;
    }
    // Written long before, so their times are trusted; which images each
    // rewrite looks at.
    std::set<int> looked;
    m_db.DirectoryFiles().fileTimes = [&](struct stat& st) {
        const auto it = images.find(st.st_ino);
        if (it == images.end())
            return;
        looked.insert(it->second);
        stampTimes(st, qint64(st.st_mtim.tv_sec - 3600) * kSecondNs);
    };
    ASSERT_TRUE(m_db.WriteDirectoryFile(m_gallery));
    ASSERT_EQ(looked.size(), size_t(kImages));

    // An upload ends: its row changes. Another file changes behind the
    // program's back meanwhile.
    ASSERT_TRUE(raw()->exec(QStringLiteral("UPDATE GalleryImages SET ServerImageID=77, SyncTime=%1 WHERE ImageID=7")
                                .arg(kDate)));
    {
        QFile grown(folderFile(name(11)));
        ASSERT_TRUE(grown.open(QIODevice::Append));
        grown.write(QByteArray(64, 'g'));
    }
    looked.clear();
    m_db.DirectoryFileChanged(m_gallery, 7);
    EXPECT_EQ(looked, std::set<int>{7}) << "the run's rewrite looks at the changed row's file alone";
    QList<QByteArray> lines = directoryFile().split('\n');
    ASSERT_EQ(lines.size(), kImages + 1);
    EXPECT_TRUE(lines[6].startsWith("\"77\",\"img0007.jpg\",\"Sync\""));

    // The run ends: every file is looked at, the one changed behind its back
    // included.
    looked.clear();
    m_db.FlushDirectoryFiles();
    EXPECT_EQ(looked.size(), size_t(kImages));
    lines = directoryFile().split('\n');
    ASSERT_EQ(lines.size(), kImages + 1);
    EXPECT_TRUE(lines[10].contains(QByteArray::number(sizeOf(name(11))) + " bytes")) << lines[10].toStdString();
    looked.clear();
    m_db.FlushDirectoryFiles();
    EXPECT_TRUE(looked.empty()) << "nothing owed after the full look";

    // A changed row that no longer stands under its name in the file: the
    // rewrite reads every row.
    ASSERT_TRUE(QFile::rename(folderFile(name(12)), folderFile(QStringLiteral("renamed.jpg"))));
    ASSERT_TRUE(raw()->exec(QStringLiteral("UPDATE GalleryImages SET FileName='renamed.jpg' WHERE ImageID=12")));
    m_db.DirectoryFileChanged(m_gallery, 12);
    lines = directoryFile().split('\n');
    ASSERT_EQ(lines.size(), kImages + 1);
    EXPECT_TRUE(lines[11].startsWith("\"\",\"renamed.jpg\",\"Fresh\"")) << lines[11].toStdString();
    m_db.FlushDirectoryFiles();

    // A row named as changed whose columns read the same: its file is looked
    // at all the same (a tag may have gone into it).
    {
        QFile tagged(folderFile(name(13)));
        ASSERT_TRUE(tagged.open(QIODevice::Append));
        tagged.write(QByteArray(32, 't'));
    }
    m_db.DirectoryFileChanged(m_gallery, 13);
    lines = directoryFile().split('\n');
    ASSERT_EQ(lines.size(), kImages + 1);
    EXPECT_TRUE(lines[12].contains(QByteArray::number(sizeOf(name(13))) + " bytes")) << lines[12].toStdString();
    m_db.FlushDirectoryFiles();
    m_db.DirectoryFiles().fileTimes = nullptr;
    EXPECT_TRUE(m_boxes.calls().isEmpty());
}

// A run's first rewrite of a large gallery's file reads every image header
// (seconds when the files are not in the page cache): none of it on the UI
// thread, however the run goes on after its first change, and the file the
// same as a full look writes.
TEST_F(OrdersAndDirectory, ARunsFirstRewriteReadsNoHeaderOnTheUiThread)
{
    constexpr int kImages = 100;
    const auto name = [](int i) { return QStringLiteral("img%1.jpg").arg(i, 4, 10, QLatin1Char('0')); };
    std::set<ino_t> images;
    for (int i = 1; i <= kImages; ++i) {
        putJpeg(name(i), 8 + i % 5, 8 + i % 3);
        putRow(i, 0, name(i), 0, 0, kDate, 0, 0);
        struct stat st
        {
        };
        ASSERT_EQ(::stat(QFile::encodeName(folderFile(name(i))).constData(), &st), 0);
        images.insert(st.st_ino);
    }
    std::atomic<int> onUi{0}, elsewhere{0};
    const auto freshCache = [&] {
        auto& cache = m_db.DirectoryFiles();
        cache = {};
        // Written long before: their times are trusted.
        cache.fileTimes = [&images](struct stat& st) {
            if (images.count(st.st_ino))
                stampTimes(st, qint64(st.st_mtim.tv_sec - 3600) * kSecondNs);
        };
        cache.headerRead = [&](const QString&) {
            ++(QThread::currentThread() == QCoreApplication::instance()->thread() ? onUi : elsewhere);
        };
    };
    const auto sync = [&](int i) {
        ASSERT_TRUE(raw()->exec(QStringLiteral("UPDATE GalleryImages SET ServerImageID=%1, SyncTime=%2 WHERE ImageID=%1")
                                    .arg(i)
                                    .arg(kDate)));
    };
    const auto waitForFile = [&](const QByteArray& expected) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 20000 &&
               !(QFile::exists(folderFile(QStringLiteral("$$$_ZEL_Directory.CSV"))) && directoryFile() == expected))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    };
    // Lets the one-second pause after a rewrite run out.
    const auto quiet = [] {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 1300)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    };

    struct Road
    {
        const char* what;
        std::vector<int> changes; // the rows the run changes, in order
        std::function<void()> then;
    };
    const std::vector<Road> roads = {
        {"the run goes on", {7}, [] {}},
        {"more uploads end at once", {8, 9, 10}, [] {}},
        {"the run ends at once", {11}, [&] { m_db.FlushDirectoryFiles(); }},
        {"the catalogue closes at once", {12},
         [&] {
             m_db.Close();
             ASSERT_TRUE(m_db.Open(path()));
             ASSERT_TRUE(m_db.LoadGalleryRoots(m_galleries));
             ASSERT_TRUE(m_db.LoadGalleries());
         }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.what);
        for (int i : road.changes)
            sync(i);
        // What a full look writes, on a cache that knows nothing.
        freshCache();
        ASSERT_TRUE(m_db.WriteDirectoryFile(m_gallery));
        const QByteArray expected = directoryFile();
        ASSERT_EQ(expected.count('\n'), kImages);
        quiet();

        // A run that knows nothing of the files yet.
        ASSERT_TRUE(QFile::remove(folderFile(QStringLiteral("$$$_ZEL_Directory.CSV"))));
        freshCache();
        onUi = 0;
        elsewhere = 0;
        for (int i : road.changes)
            m_db.DirectoryFileChanged(m_gallery, i);
        road.then();
        waitForFile(expected);
        EXPECT_EQ(directoryFile().toStdString(), expected.toStdString());
        EXPECT_EQ(onUi.load(), 0);
        EXPECT_EQ(elsewhere.load(), kImages);
        m_db.FlushDirectoryFiles();
        EXPECT_EQ(directoryFile(), expected);
        EXPECT_EQ(onUi.load(), 0) << "the run's closing look trusts what the worker read";
        quiet();
    }
    m_db.DirectoryFiles() = {};
    EXPECT_TRUE(m_boxes.calls().isEmpty());
}

// A large gallery's rewrite looks at its files and writes a file of a line
// each (most of a second at 20,000 images): whichever way a run asks for
// it, it is made on a worker, never on the UI thread, and leaves the file a
// full look writes. Only the roads that must have the file written before
// they return (a direct rewrite, closing the catalogue) wait and write here.
// Each road is a case of its own on a fresh gallery, so that shards run them
// side by side; the last case is the file held by another program.
class LargeGalleryRewrites : public OrdersAndDirectory, public ::testing::WithParamInterface<int>
{
};

TEST_P(LargeGalleryRewrites, LeaveTheUiThread)
{
    constexpr int kImages = 600;
    const auto name = [](int i) { return QStringLiteral("img%1.jpg").arg(i, 4, 10, QLatin1Char('0')); };
    std::set<ino_t> images;
    for (int i = 1; i <= kImages; ++i) {
        putJpeg(name(i), 8 + i % 5, 8 + i % 3);
        putRow(i, 0, name(i), 0, 0, kDate, 0, 0);
        struct stat st
        {
        };
        ASSERT_EQ(::stat(QFile::encodeName(folderFile(name(i))).constData(), &st), 0);
        images.insert(st.st_ino);
    }
    // On the UI thread: the image files looked at, the rewrites made (each
    // looks at its own file's times before it writes), and the gallery's
    // rows read whole (20,000 rows hold the window for a tenth of a second).
    std::atomic<int> uiLooks{0}, uiRewrites{0}, uiRows{0};
    const auto freshCache = [&] {
        auto& cache = m_db.DirectoryFiles();
        cache = {};
        cache.rowsRead = [&](int rows) {
            if (QThread::currentThread() == QCoreApplication::instance()->thread())
                uiRows += rows;
        };
        cache.fileTimes = [&](struct stat& st) {
            const bool image = images.count(st.st_ino) > 0;
            if (QThread::currentThread() == QCoreApplication::instance()->thread())
                ++(image ? uiLooks : uiRewrites);
            // Written long before: their times are trusted.
            if (image)
                stampTimes(st, qint64(st.st_mtim.tv_sec - 3600) * kSecondNs);
        };
    };
    const auto sync = [&](int i) {
        ASSERT_TRUE(raw()->exec(QStringLiteral("UPDATE GalleryImages SET ServerImageID=%1, SyncTime=%2 WHERE ImageID=%1")
                                    .arg(i)
                                    .arg(kDate + i)));
    };
    const auto settle = [&] {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 30000 && m_db.DirectoryFilePending(m_gallery))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_FALSE(m_db.DirectoryFilePending(m_gallery));
    };
    // Lets the one-second pause after a rewrite run out.
    const auto quiet = [] {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 1300)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    };
    const auto reopen = [&] {
        m_db.Close();
        ASSERT_TRUE(m_db.Open(path()));
        ASSERT_TRUE(m_db.LoadGalleryRoots(m_galleries));
        ASSERT_TRUE(m_db.LoadGalleries());
    };
    std::vector<int> all;
    for (int i = 1; i <= kImages; ++i)
        all.push_back(i);

    struct Road
    {
        const char* what;
        std::vector<int> changes; // the rows the run changes, in order
        std::function<void()> then;
        int uiLooks;    // image files the UI thread looks at
        int uiRewrites; // rewrites made on the UI thread
        int uiRows;     // rows the UI thread reads whole
    };
    const std::vector<Road> roads = {
        {"the run's first change", {7}, [] {}, 0, 0, 0},
        // Those that came while the worker wrote are patched in, on a worker
        // too: the file is written whole however few changed.
        {"more changes while the worker writes", {8, 9, 10}, [] {}, 0, 0, 0},
        {"the run ends at once", {11}, [&] { m_db.FlushDirectoryFiles(); }, 0, 0, 0},
        {"the run ends at once, its gallery checked", {12}, [&] { m_db.FlushDirectoryFiles({m_gallery}); }, 0, 0, 0},
        {"every row changes while the worker writes", all, [] {}, 0, 0, 0},
        {"a direct rewrite waits for the worker", {13}, [&] { EXPECT_TRUE(m_db.WriteDirectoryFile(m_gallery)); },
         kImages, 1, kImages},
        {"the catalogue closes at once", {14}, reopen, kImages, 1, kImages},
    };
    if (size_t(GetParam()) < roads.size()) {
        const Road& road = roads[size_t(GetParam())];
        SCOPED_TRACE(road.what);
        for (int i : road.changes)
            sync(i);
        // What a full look writes, on a cache that knows nothing.
        freshCache();
        ASSERT_TRUE(m_db.WriteDirectoryFile(m_gallery));
        const QByteArray expected = directoryFile();
        ASSERT_EQ(expected.count('\n'), kImages);
        quiet();

        ASSERT_TRUE(QFile::remove(folderFile(QStringLiteral("$$$_ZEL_Directory.CSV"))));
        freshCache();
        uiLooks = 0;
        uiRewrites = 0;
        uiRows = 0;
        for (int i : road.changes)
            m_db.DirectoryFileChanged(m_gallery, i);
        road.then();
        settle();
        // The run's end looks at every file again, on a worker too.
        m_db.FlushDirectoryFiles({m_gallery});
        settle();
        EXPECT_EQ(directoryFile().toStdString(), expected.toStdString());
        EXPECT_EQ(uiLooks.load(), road.uiLooks);
        EXPECT_EQ(uiRewrites.load(), road.uiRewrites);
        EXPECT_EQ(uiRows.load(), road.uiRows);
        return;
    }

    // Another program holds the file while the worker would write it: the
    // failure is shown (on the UI thread) and their file is left whole.
    {
        QFile held(folderFile(QStringLiteral("$$$_ZEL_Directory.CSV")));
        ASSERT_TRUE(held.open(QIODevice::WriteOnly | QIODevice::Truncate));
        held.write("theirs");
        held.flush();
        ASSERT_EQ(::flock(held.handle(), LOCK_EX | LOCK_NB), 0);
        freshCache();
        m_db.DirectoryFileChanged(m_gallery, 15);
        settle();
        ASSERT_EQ(m_boxes.calls().size(), 1);
        EXPECT_TRUE(m_boxes.calls()[0].text.contains(QStringLiteral("Sharing Violation")))
            << m_boxes.calls()[0].text.toStdString();
        EXPECT_EQ(directoryFile(), QByteArray("theirs"));
    }
    m_db.FlushDirectoryFiles({m_gallery});
    settle();
    EXPECT_EQ(directoryFile().count('\n'), kImages) << "written once the lock is free";
    m_db.DirectoryFiles() = {};
    EXPECT_EQ(m_boxes.calls().size(), 1);
}

INSTANTIATE_TEST_SUITE_P(OrdersAndDirectory, LargeGalleryRewrites, ::testing::Range(0, 8));

TEST_F(OrdersAndDirectory, DirectoryFileSeesAFileRewrittenInPlaceWithinTheClocksTick)
{
    // The same file, rewritten over its own bytes with the same length: only
    // its times could tell, and on these clocks they do not.
    const auto rewriteInPlace = [&](const QByteArray& bytes) {
        QFile file(folderFile(QStringLiteral("p.ppm")));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_EQ(file.write(bytes), bytes.size());
    };
    const auto line = [](const char* dimensions) {
        return QByteArray("\"\",\"p.ppm\",\"Fresh\",\"03/19/2004 14:05:09\",\"47 bytes\",\"") + dimensions + "\"\r\n";
    };
    putRow(1, 0, QStringLiteral("p.ppm"), 0, 0, kDate, 0, 0);
    rewriteInPlace(ppm(4, 3));
    struct stat picture
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(folderFile(QStringLiteral("p.ppm"))).constData(), &picture), 0);
    const qint64 tick = qint64(1700000000) * kSecondNs;
    struct Clock
    {
        const char* what;
        qint64 file; // every file time within the tick
        qint64 now;  // this machine's clock meanwhile
    } clocks[] = {
        {"a clock of whole seconds", tick, tick + kSecondNs / 3},
        {"fine times on a coarse tick", tick + kSecondNs / 2, tick + kSecondNs * 6 / 10},
        {"a server's clock behind ours", tick, tick + 30 * kSecondNs},
    };
    for (const auto& c : clocks) {
        SCOPED_TRACE(c.what);
        QFile::remove(folderFile(QStringLiteral("$$$_ZEL_Directory.CSV")));
        auto& cache = m_db.DirectoryFiles();
        cache = {};
        // The clocks stand within one tick until they move ten seconds on;
        // the picture is not written after that.
        bool moved = false;
        cache.fileTimes = [&](struct stat& st) {
            stampTimes(st, moved && st.st_ino != picture.st_ino ? c.file + 10 * kSecondNs : c.file);
        };
        cache.now = [&](qint64) { return moved ? c.now + 10 * kSecondNs : c.now; };

        rewriteInPlace(ppm(4, 3));
        ASSERT_TRUE(m_db.WriteDirectoryFile(m_gallery));
        EXPECT_EQ(directoryFile().toStdString(), line("4x3").toStdString());
        rewriteInPlace(ppm(3, 4));
        ASSERT_TRUE(m_db.WriteDirectoryFile(m_gallery));
        EXPECT_EQ(directoryFile().toStdString(), line("3x4").toStdString());

        // Once the clocks have moved past the picture's tick, its times are
        // trusted again: its header is not read for every rewrite.
        moved = true;
        ASSERT_TRUE(m_db.WriteDirectoryFile(m_gallery));
        ASSERT_TRUE(m_db.WriteDirectoryFile(m_gallery));
        FolderOpens opens(m_db.GetGalleryPath(m_gallery));
        ASSERT_TRUE(m_db.WriteDirectoryFile(m_gallery));
        EXPECT_EQ(opens.take(), std::vector<std::string>{});
        EXPECT_EQ(directoryFile().toStdString(), line("3x4").toStdString());
        cache = {};
    }
    EXPECT_TRUE(m_boxes.calls().isEmpty());
}

TEST_F(OrdersAndDirectory, OwedDirectoryFileRewritesAreMadeTogetherAndNeverLost)
{
    const auto state = [&](int i) {
        ASSERT_TRUE(raw()->exec(QStringLiteral("UPDATE GalleryImages SET ServerImageID=%1, SyncTime=%2 WHERE ImageID=%1")
                                    .arg(i)
                                    .arg(kDate)));
    };
    const auto expectTrue = [&] {
        const QByteArray written = directoryFile();
        EXPECT_TRUE(m_db.WriteDirectoryFile(m_gallery));
        EXPECT_EQ(written, directoryFile());
    };
    putJpeg(QStringLiteral("a.jpg"), 8, 6);
    for (int i = 1; i <= 20; ++i)
        putRow(i, 0, QStringLiteral("a.jpg"), 0, 0, kDate, 0, 0);
    DirectoryFileWrites writes(m_db.GetGalleryPath(m_gallery));

    // Twenty changes in a row: the first written at once, the others
    // together a second later.
    for (int i = 1; i <= 20; ++i) {
        state(i);
        m_db.DirectoryFileChanged(m_gallery);
    }
    EXPECT_EQ(writes.take(), 1);
    int later = 0;
    QElapsedTimer clock;
    clock.start();
    while (later == 0 && clock.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        later += writes.take();
    }
    EXPECT_EQ(later, 1);
    expectTrue();
    writes.take();

    // A flush makes what is owed at once, and only that; so does closing.
    m_db.FlushDirectoryFiles();
    EXPECT_EQ(writes.take(), 0);
    for (int i : {3, 4}) {
        state(i);
        m_db.DirectoryFileChanged(m_gallery);
    }
    EXPECT_EQ(writes.take(), 1);
    m_db.FlushDirectoryFiles();
    EXPECT_EQ(writes.take(), 1);
    expectTrue();
    writes.take();
    for (int i : {5, 6}) {
        state(i);
        m_db.DirectoryFileChanged(m_gallery);
    }
    EXPECT_EQ(writes.take(), 1);
    m_db.Close();
    EXPECT_EQ(writes.take(), 1);
    ASSERT_TRUE(m_db.Open(path()));
    ASSERT_TRUE(m_db.LoadGalleryRoots(m_galleries));
    ASSERT_TRUE(m_db.LoadGalleries());
    expectTrue();
    EXPECT_TRUE(m_boxes.calls().isEmpty());
}
