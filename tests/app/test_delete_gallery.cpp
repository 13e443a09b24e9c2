// Deleting a local gallery: the catalogue row always goes; the folder only
// when root and name make a path inside the root.

#include "app/MainView.h"
#include "app/ZELApp.h"
#include "core/trace/Trace.h"
#include "platform/db/Database.h"
#include "platform/registry/Profile.h"
#include "store/db/schema/CatalogueSchema.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TestEnvironment.h"

// Qt
#include <QDir>
#include <QFile>
#include <QWidget>

// Test
#include <gtest/gtest.h>

// System
#include <functional>
#include <unistd.h>

namespace {

// Keeps the ids in the order of the calls. `onForget` runs inside the call, so a test can look at
// the disk at that very moment of a deletion.
struct ViewDouble : IMainView
{
    QList<int> forgotten;
    std::function<void(int)> onForget;
    int ItemCount(int) const override { return 0; }
    int SelectedCount(int) const override { return 0; }
    void ForgetGallery(int id) override
    {
        forgotten << id;
        if (onForget)
            onForget(id);
    }
};

// Records removals apart from the view, so that the two lists can be compared at the end.
struct PanelDouble : ILeftPanel
{
    QList<int> removed;
    int CurrentGallery() const override { return -1; }
    void RemoveGallery(int id) override { removed << id; }
};

struct FrameDouble : IMainFrame
{
    QWidget widget;
    ViewDouble* view = nullptr;
    PanelDouble* panel = nullptr;
    QWidget* window() override { return &widget; }
    void UpdateTitle() override {}
    void ScheduleDelayedAF() override {}
    IMainView* MainView() const override { return view; }
    ILeftPanel* LeftPanel() const override { return panel; }
};

// Only the id is filled in, as the choice of the next gallery is tested by id and position alone.
GalleryRecord gallery(int id)
{
    GalleryRecord g;
    g.GalleryID = id;
    return g;
}

// ASSERT_TRUE needs a function returning void, and a failure leaves this helper only, not the test
// that called it. The file is flushed and closed when `f` goes out of scope.
void touch(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
}

} // namespace

TEST(DeleteLocalGallery, NextGalleryIsTheOneAfterOrBeforeTheLast)
{
    // The ids are out of numeric order on purpose: "next" means the position in the list. Deleting
    // 5 gives 3, the entry behind it, and not 9, the next higher id.
    const std::vector<GalleryRecord> three = {gallery(5), gallery(3), gallery(9)};
    struct Case
    {
        std::vector<GalleryRecord> galleries;
        int deleted;
        int next;
    };
    const std::vector<Case> cases = {
        {three, 5, 3},         // first
        {three, 3, 9},         // middle
        {three, 9, 3},         // last
        {{gallery(4)}, 4, -1}, // only
        {three, 77, -1},       // not loaded
        {{}, 1, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CZELApp::NextGalleryAfterDelete(c.galleries, c.deleted), c.next) << c.deleted;
}

// Builds a catalogue of ten galleries, some with names that would lead out of the root or to the
// root itself, and deletes them one by one. After each step it checks the row, the current gallery
// and the folders that a wrong path would have hit. The log is read at the end, since a folder
// left in place is reported only there.
TEST(DeleteLocalGallery, OnlyAFolderInsideItsRootIsErased)
{
    zel::test::TestEnvironment::freshRegistry();
    zel::profile::setApplication(QStringLiteral("VelmoraNet"), QStringLiteral("ZEL 2.3"));
    zel::test::TempFolder tf;
    const QString root = tf.file(QStringLiteral("Galleries"));
    const QString outside = tf.file(QStringLiteral("Outside"));
    // Gallery 6 has a root id without a row. With an empty root its path would be just "Orphan",
    // taken from the current directory, so a folder of that name waits there.
    const QString cwd = tf.file(QStringLiteral("Cwd"));
    for (const QString& folder :
         {root + "/Keep", root + "/Gone", root + "/a/b", outside, cwd + "/Orphan", root + "/Nest/Inner"})
        ASSERT_TRUE(QDir().mkpath(folder));
    touch(root + "/Keep/img.jpg");
    touch(root + "/a/b/img.jpg");
    touch(outside + "/img.jpg");
    touch(cwd + "/Orphan/img.jpg");
    touch(root + "/Nest/Inner/img.jpg");
    // Lies in the parent of the root, where the name ".." would lead.
    touch(tf.file(QStringLiteral("beside-root.txt")));
    ASSERT_EQ(
        ::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(root + "/Link").constData()), 0);

    const QString database = tf.file(QStringLiteral("ZEL.MDB"));
    {
        QString error;
        zel::store::registerCatalogueCollation();
        auto db = zel::db::Connection::open(database, &error, zel::db::Connection::Mode::Create);
        ASSERT_TRUE(db) << error.toStdString();
        ASSERT_TRUE(zel::store::CreateCatalogueSchema(*db, &error)) << error.toStdString();
        ASSERT_TRUE(db->exec(QStringLiteral("UPDATE Version SET Version=5")));
        ASSERT_TRUE(db->exec(
            QStringLiteral("INSERT INTO GalleryRoots (RootID, RootPath) VALUES (0, '%1')").arg(root)));
        // A root whose folder an older catalogue also gave to gallery 10.
        ASSERT_TRUE(db->exec(
            QStringLiteral("INSERT INTO GalleryRoots (RootID, RootPath) VALUES (1, '%1/Nest/')").arg(root)));
        // Root id 9 is not in GalleryRoots. Names "" and "." would mean the root itself, ".." its
        // parent, and "a/b" a folder two levels down. Gallery 10's folder is at the same time root
        // 1, which holds gallery 11.
        const std::vector<std::tuple<int, int, QString>> rows = {
            {1, 0, "Keep"}, {2, 0, ""},       {3, 0, "."},    {4, 0, ".."},
            {5, 0, "a/b"},  {6, 9, "Orphan"}, {7, 0, "Link"}, {8, 0, "Gone"}, {10, 0, "Nest"}, {11, 1, "Inner"}};
        // The sequence follows the rows above, so the gallery after a deleted one is the next row.
        int seq = 1;
        for (const auto& [id, rootId, name] : rows)
            ASSERT_TRUE(db->exec(QStringLiteral("INSERT INTO Galleries (GalleryID, RootID, SeqNumber, Name, "
                                                "CreationType, Deleted) VALUES (%1, %2, %3, '%4', 0, 0)")
                                     .arg(id)
                                     .arg(rootId)
                                     .arg(seq++)
                                     .arg(name)));
    }

    zel::trace::setLoggingMode(1);
    WriteTraceText('0', 0, "start log", tf.path() + QLatin1Char('/'));
    const QString previousCwd = QDir::currentPath();
    // The current directory belongs to the whole process, so the old one is kept and set again
    // further down.
    ASSERT_TRUE(QDir::setCurrent(cwd));
    zel::test::MessageBoxRecorder boxes;
    CZELApp app;
    ViewDouble view;
    PanelDouble panel;
    auto frame = std::make_unique<FrameDouble>();
    frame->view = &view;
    frame->panel = &panel;
    app.SetMainFrame(std::move(frame));
    app.m_pDB = std::make_unique<CZELDB>();
    ASSERT_TRUE(app.m_pDB->Open(database));
    ASSERT_TRUE(app.m_pDB->LoadGalleryRoots(root));
    ASSERT_TRUE(app.m_pDB->LoadGalleries());
    // Galleries with an odd name or an unknown root are loaded as well; otherwise the deletions
    // below would test nothing.
    ASSERT_EQ(app.m_pDB->Galleries().size(), 10u);

    struct Case
    {
        int id;
        int next;
    };
    // A folder that is another root's keeps it and its galleries.
    EXPECT_TRUE(app.DeleteLocalGallery(10, false));
    // Erasing "Nest" as gallery 10's folder would have taken gallery 11 with it.
    EXPECT_TRUE(QFile::exists(root + "/Nest/Inner/img.jpg"));
    EXPECT_TRUE(app.DeleteLocalGallery(11, false)); // the folder of the inner one goes
    EXPECT_FALSE(QDir(root + "/Nest/Inner").exists());
    // Root 1 stays although its only gallery is gone.
    EXPECT_TRUE(QDir(root + "/Nest").exists());
    // The two deletions above are dropped from the records, so the final comparison covers just
    // the eight that follow.
    view.forgotten.clear();
    panel.removed.clear();
    // Unsafe names first: each leaves every folder where it was.
    for (const Case& c : {Case{2, 3}, Case{3, 4}, Case{4, 5}, Case{5, 6}, Case{6, 7}}) {
        // The deletion succeeds even though the folder stays, because the row is removed in any
        // case.
        EXPECT_TRUE(app.DeleteLocalGallery(c.id, false)) << c.id;
        EXPECT_EQ(app.m_pDB->GetGallery(c.id), nullptr) << c.id;
        // Gallery 1 is still there, but the one behind the deleted gallery is chosen: after 2
        // comes 3, and at last after 6 comes 7.
        EXPECT_EQ(app.m_CurrentGalleryID, c.next) << c.id;
        EXPECT_TRUE(QFile::exists(root + "/Keep/img.jpg")) << c.id;
        EXPECT_TRUE(QFile::exists(root + "/a/b/img.jpg")) << c.id;
        EXPECT_TRUE(QFile::exists(cwd + "/Orphan/img.jpg")) << c.id;
        EXPECT_TRUE(QFile::exists(tf.file(QStringLiteral("beside-root.txt")))) << c.id;
    }
    // A gallery folder that is a link loses the link, never its target.
    EXPECT_TRUE(app.DeleteLocalGallery(7, false));
    // isSymLink looks at the entry itself, so this shows that the link is gone; the next line
    // shows that its target kept its file.
    EXPECT_FALSE(QFileInfo(root + "/Link").isSymLink());
    EXPECT_TRUE(QFile::exists(outside + "/img.jpg"));
    EXPECT_EQ(app.m_CurrentGalleryID, 8);
    // The last one: the one before it becomes current. The view ends its
    // thumbnail work on the folder before the folder is deleted.
    bool folderThereWhenForgotten = false;
    // The flag turns true only if the view is told about gallery 8 while the folder still exists.
    // It stays false if the view is told too late or not at all.
    view.onForget = [&](int id) { folderThereWhenForgotten = id == 8 && QDir(root + "/Gone").exists(); };
    EXPECT_TRUE(app.DeleteLocalGallery(8, true));
    EXPECT_TRUE(folderThereWhenForgotten);
    view.onForget = nullptr;
    EXPECT_FALSE(QDir(root + "/Gone").exists());
    EXPECT_TRUE(QFile::exists(root + "/Keep/img.jpg"));
    // Gallery 8 was the last in the list and only gallery 1 is left before it.
    EXPECT_EQ(app.m_CurrentGalleryID, 1);
    // The only one left: no current gallery.
    EXPECT_TRUE(app.DeleteLocalGallery(1, false));
    EXPECT_FALSE(QDir(root + "/Keep").exists());
    // The root itself stays even when its last gallery has gone.
    EXPECT_TRUE(QDir(root).exists());
    EXPECT_EQ(app.m_CurrentGalleryID, -1);

    // View and panel are each told once per deletion and in the same order, also for the galleries
    // whose folder was left in place.
    EXPECT_EQ(panel.removed, QList<int>({2, 3, 4, 5, 6, 7, 8, 1}));
    EXPECT_EQ(view.forgotten, panel.removed);
    // A folder left behind raises no message box; the user is not interrupted for it.
    EXPECT_TRUE(boxes.calls().isEmpty()) << boxes.texts().join('\n').toStdString();
    QDir::setCurrent(previousCwd);

    // Each folder left in place is named in an error line.
    QFile logFile(zel::trace::logFileName());
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
    const QStringList errors = QString::fromUtf8(logFile.readAll())
                                   .split(QLatin1Char('\n'))
                                   .filter(QStringLiteral("is not a safe path and is not deleted"));
    // The first readAll left the position at the end, so without this the second search would read
    // nothing.
    logFile.seek(0);
    const QStringList shared =
        QString::fromUtf8(logFile.readAll())
            .split(QLatin1Char('\n'))
            .filter(QStringLiteral("/Nest` is the folder of gallery root %1/Nest/. It is not deleted.").arg(root));
    // Logging is process-wide and is switched off again before the checks below, where a failed
    // assertion would end the test early.
    WriteTraceText('0', 0, "stop log", QString());
    zel::trace::setLoggingMode(0);
    // One line each for galleries 2 to 6. Gallery 10 has a wording of its own and is counted
    // separately.
    ASSERT_EQ(errors.size(), 5) << errors.join('\n').toStdString();
    for (const QString& line : errors)
        EXPECT_TRUE(line.startsWith(QLatin1String("E "))) << line.toStdString();
    // The quotes are part of the search text, so "." doesn't also match the line for "..". The
    // orphan's line shows an empty root, as its root id is unknown.
    for (const char* name : {"\"\"", "\".\"", "\"..\"", "\"a/b\"", "\"Orphan\" (root \"\")"})
        EXPECT_EQ(errors.filter(QStringLiteral("gallery ") + QString::fromUtf8(name)).size(), 1) << name;
    EXPECT_EQ(shared.size(), 1) << shared.join('\n').toStdString();
}
