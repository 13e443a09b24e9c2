/*
 * Gives tests a new SQLite catalogue in a temporary folder, a CZELDB opened and loaded on it, and
 * a recorder for message boxes. Tests change data through m_db and check the file through raw() or
 * scalar(), which open their own connections and so see just what was committed.
 * expectLoadedIsFresh() joins both sides by loading the file into a second CZELDB and comparing. A
 * derived fixture with its own SetUp() must call this one before it uses m_db. Apart from that, a
 * small inotify watcher counts finished writes of one file.
 */
#pragma once

#include "platform/db/Database.h"
#include "store/db/CZELDB.h"
#include "store/db/schema/CatalogueSchema.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TestEnvironment.h"

// Qt
#include <QDir>
#include <QFile>

// System
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

// Test
#include <gtest/gtest.h>

// Every field, as a fresh load would give it.
inline bool operator==(const GalleryRecord& a, const GalleryRecord& b)
{
    // A field added to GalleryRecord has to be added here too, or expectLoadedIsFresh() and the
    // comparisons of whole lists will not notice when it goes stale.
    return a.GalleryID == b.GalleryID && a.RootID == b.RootID && a.ServerGalleryID == b.ServerGalleryID &&
           a.SeqNumber == b.SeqNumber && a.Name == b.Name && a.CreationType == b.CreationType &&
           a.CreationTime == b.CreationTime && a.Published == b.Published && a.GalleryType == b.GalleryType &&
           a.EventDate == b.EventDate && a.Category == b.Category && a.Description == b.Description &&
           a.Security == b.Security && a.Pwd == b.Pwd && a.Searchable == b.Searchable &&
           a.ShowCaption == b.ShowCaption && a.ImagesPage == b.ImagesPage && a.Background == b.Background &&
           a.Proof == b.Proof && a.UpdateOperation == b.UpdateOperation && a.ImageCount == b.ImageCount;
}

namespace zel::test {

// A fresh catalogue file with its galleries folder, opened and loaded as
// start-up does.
class CatalogueFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_galleries = m_dir.file(QStringLiteral("Galleries"));
        QDir().mkpath(m_galleries);
        QString why;
        // Each step needs the one before it: the file must exist to be opened, and be open to be
        // loaded. An ASSERT stops at the first failure.
        ASSERT_TRUE(zel::store::CreateCatalogueFile(path(), &why)) << why.toStdString();
        ASSERT_TRUE(m_db.Open(path()));
        ASSERT_TRUE(m_db.LoadGalleryRoots(m_galleries));
        ASSERT_TRUE(m_db.LoadGalleries());
        ASSERT_TRUE(m_db.LoadDefaultSettings());
    }

    QString path() const { return m_dir.file(QStringLiteral("ZEL.MDB")); }
    QString galleriesFolder() const { return m_galleries; }

    // A second connection to the same file, for raw looks and sabotage.
    std::unique_ptr<zel::db::Connection> raw() const
    {
        // On failure this records the reason and returns null. The connection closes when the
        // caller's pointer goes, often at the end of the same statement.
        QString why;
        auto conn = zel::db::Connection::open(path(), &why);
        EXPECT_TRUE(conn) << why.toStdString();
        return conn;
    }

    qint64 scalar(const QString& sql) const
    {
        // A connection of its own, so the value comes from the file and not from what m_db has in
        // memory. Only the first column of the first row is read.
        auto conn = raw();
        auto q = conn->prepare(sql);
        EXPECT_TRUE(q.next()) << sql.toStdString() << ": " << conn->lastError().toStdString();
        return q.toInt64(0);
    }

    // Adds a gallery the way the gallery dialog does; returns its id.
    int addGallery(const QString& name)
    {
        GalleryRecord g;
        int id = 0;
        int seq = 0;
        // The store hands out both the id and the place in the display order. The current root
        // decides where the gallery's folder will be.
        EXPECT_TRUE(m_db.GetNextGalleryIDs(id, seq));
        g.GalleryID = id;
        g.SeqNumber = seq;
        g.RootID = m_db.GetCurrentRootID();
        g.Name = name;
        EXPECT_TRUE(m_db.InsertGallery(g));
        // Only after the insert: GetGalleryPath() gives an empty path for an id that is not
        // loaded.
        QDir().mkpath(m_db.GetGalleryPath(id));
        return id;
    }

    // The loaded catalogue must equal what a fresh start would load.
    void expectLoadedIsFresh()
    {
        // Loaded in the same order as in SetUp(). A failed ASSERT ends this helper but not the
        // test that called it.
        CZELDB fresh;
        ASSERT_TRUE(fresh.Open(path()));
        ASSERT_TRUE(fresh.LoadGalleryRoots(m_galleries));
        ASSERT_TRUE(fresh.LoadGalleries());
        ASSERT_TRUE(fresh.LoadDefaultSettings());
        EXPECT_EQ(m_db.Roots(), fresh.Roots());
        EXPECT_EQ(m_db.Defaults(), fresh.Defaults());
        // The sizes must agree before the loop, which uses one index for both lists.
        ASSERT_EQ(m_db.Galleries().size(), fresh.Galleries().size());
        for (size_t i = 0; i < fresh.Galleries().size(); ++i) {
            const auto& a = m_db.Galleries()[i];
            const auto& b = fresh.Galleries()[i];
            EXPECT_TRUE(a == b) << "gallery at " << i << ": loaded " << a.GalleryID << " '"
                                << a.Name.toStdString() << "' seq " << a.SeqNumber << " op "
                                << a.UpdateOperation << " count " << a.ImageCount << ", fresh " << b.GalleryID
                                << " '" << b.Name.toStdString() << "' seq " << b.SeqNumber << " op "
                                << b.UpdateOperation << " count " << b.ImageCount;
        }
    }

    TempFolder m_dir;
    QString m_galleries;
    MessageBoxRecorder m_boxes;
    // Declared last and so destroyed first, while the folder and the message recorder still exist.
    CZELDB m_db;
};

// Counts the writes of a gallery's directory file, as the kernel reports
// them.
class DirectoryFileWrites
{
public:
    // Watches the folder, not the file, so the file need not exist yet. The event comes when a
    // file that was open for writing is closed; a rename into place is not counted.
    explicit DirectoryFileWrites(const QString& folder) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        EXPECT_GE(inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_CLOSE_WRITE), 0);
    }
    ~DirectoryFileWrites() { ::close(m_fd); }
    // Returns the writes since the last call, as reading takes the events out of the queue. The
    // descriptor does not block, so read() fails once the queue is empty and ends the loop.
    int take()
    {
        int count = 0;
        alignas(inotify_event) char buffer[16 * 1024];
        for (ssize_t n; (n = ::read(m_fd, buffer, sizeof buffer)) > 0;)
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                count += e->len > 0 && std::strcmp(e->name, "$$$_ZEL_Directory.CSV") == 0;
                // Events vary in length: the fixed part is followed by len bytes of name with
                // padding, and len may be 0.
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        return count;
    }

private:
    int m_fd;
};

} // namespace zel::test
