/*
 * Checks that changes on disk reach an open folder tree. Opening a drive or setting a root folder
 * registers one watch entry, and a change below it leads to a reread and then to folderRefreshed,
 * which for a drive carries the drive's path. The tests open a path, let pending events run,
 * change the disk and wait on a signal spy. Items are looked up by path again after a refresh,
 * because a reread may replace them.
 */
#include "tests/controls/tree/TreeFixture.h"

#include "platform/ui/PostMessage.h"

// Qt
#include <QSignalSpy>
#include <QTest>

namespace {

using MonitorTest = TreeFixture;

// Waits for the next refresh of the given folder; false when none came.
bool waitRefresh(QSignalSpy& spy, int timeoutMs = 5000)
{
    // wait() counts only a signal that arrives during the call. Nothing may run the event loop
    // between the change and this wait, or the refresh could slip by and the wait time out.
    return spy.wait(timeoutMs);
}

TEST_F(MonitorTest, ChangesUnderAnOpenDriveRefreshItAndReopenTheSelection)
{
    CFolderTreeCtrl tree;
    makeTree(tree, false);
    QSignalSpy refreshed(&tree, &CFolderTreeCtrl::folderRefreshed);
    ASSERT_TRUE(tree.SelectPath(mnt + "/Alpha/deep", true));
    QCoreApplication::processEvents();
    // The count is per open drive and not per folder: three levels are open and there is one
    // entry.
    ASSERT_EQ(tree.GetWatchCount(), 1);

    // The steps build on each other: the rename needs the created folder and the delete needs the
    // renamed one.
    struct Step { const char* what; std::function<void()> change; QStringList expected; } steps[] = {
        {"create", [&] { QDir().mkdir(mnt + "/created"); }, {"Alpha", "alpha2", "beta", "created"}},
        {"rename", [&] { QDir().rename(mnt + "/created", mnt + "/renamed"); }, {"Alpha", "alpha2", "beta", "renamed"}},
        {"delete", [&] { QDir().rmdir(mnt + "/renamed"); }, {"Alpha", "alpha2", "beta"}},
        // Deeper than the drive's first level, in a folder the tree shows.
        {"deep", [&] { QDir().mkdir(mnt + "/Alpha/deep/deeper/x"); }, {"Alpha", "alpha2", "beta"}},
    };
    for (const auto& step : steps) {
        // Cleared so that first() below is the refresh of this step and not of an earlier one.
        refreshed.clear();
        step.change();
        ASSERT_TRUE(waitRefresh(refreshed)) << step.what;
        EXPECT_EQ(refreshed.first().first().toString(), mnt) << step.what;
        QTreeWidgetItem* drive = tree.FindItemByPath(mnt);
        ASSERT_TRUE(drive);
        QStringList names = childNames(drive);
        names.removeAll(".dotdir");
        EXPECT_EQ(names, step.expected) << step.what;
        EXPECT_EQ(tree.GetSelectionPath(), mnt + "/Alpha/deep") << step.what;
        EXPECT_TRUE(tree.currentItem()->isExpanded()) << step.what;
    }
    EXPECT_EQ(tree.GetWatchCount(), 1);
}

// A tree whose owner shows the selected folder and refuses every selection
// change while it is busy, as the main window does while it makes thumbnails.
class ShowingTree : public CFolderTreeCtrl
{
public:
    QStringList shown;
    bool busy = false;
    void OnSelectionChanged(QTreeWidgetItem*, const QString& path) override { shown << path; }
    // While busy, even changes from or to no item are refused, so a refresh that restored the
    // selection by asking first would lose it.
    bool OnSelectionChanging(QTreeWidgetItem*, QTreeWidgetItem*) override { return !busy; }
};

QString topRowPath(const CFolderTreeCtrl& tree)
{
    return tree.GetItemPath(tree.itemAt(QPoint(0, 0)));
}

TEST_F(MonitorTest, ChangesBesideTheShownFolderKeepSelectionBranchesAndView)
{
    // Two digits with a leading zero, b00 to b19, so that sorting by name is also sorting by
    // number.
    for (int i = 0; i < 20; ++i)
        QDir().mkpath(mnt + QStringLiteral("/beta/b%1").arg(i, 2, 10, QLatin1Char('0')));
    ShowingTree tree;
    makeTree(tree, false);
    // The height is too small for the twenty folders under beta, so the view has to scroll.
    tree.resize(300, 160);
    QSignalSpy refreshed(&tree, &CFolderTreeCtrl::folderRefreshed);
    ASSERT_TRUE(tree.SelectPath(mnt + "/Alpha/deep", true));
    ASSERT_TRUE(tree.FillOrExpand(tree.FindItemByPath(mnt + "/beta")));
    tree.scrollToItem(tree.FindItemByPath(mnt + "/beta/b05"), QAbstractItemView::PositionAtTop);
    QCoreApplication::processEvents();
    const QString top = topRowPath(tree);
    ASSERT_EQ(top, mnt + "/beta/b05");
    tree.shown.clear();
    tree.busy = true;

    // Each change lands above the first row shown.
    struct Step { const char* what; std::function<bool()> change; QStringList alpha; QStringList drive; } steps[] = {
        {"create beside", [&] { return QDir().mkdir(mnt + "/Alpha/Studio2"); }, {"deep", "Studio2"},
         {"Alpha", "alpha2", "beta"}},
        {"rename beside", [&] { return QDir().rename(mnt + "/Alpha/Studio2", mnt + "/Alpha/aaa"); }, {"aaa", "deep"},
         {"Alpha", "alpha2", "beta"}},
        {"remove beside", [&] { return QDir().rmdir(mnt + "/Alpha/aaa"); }, {"deep"}, {"Alpha", "alpha2", "beta"}},
        {"create in the drive", [&] { return QDir().mkdir(mnt + "/Alpha1"); }, {"deep"},
         {"Alpha", "Alpha1", "alpha2", "beta"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        refreshed.clear();
        ASSERT_TRUE(step.change());
        ASSERT_TRUE(waitRefresh(refreshed));
        QTreeWidgetItem* driveItem = tree.FindItemByPath(mnt);
        QTreeWidgetItem* alpha = tree.FindItemByPath(mnt + "/Alpha");
        ASSERT_TRUE(driveItem && alpha);
        QStringList drive = childNames(driveItem);
        drive.removeAll(".dotdir");
        EXPECT_EQ(drive, step.drive);
        EXPECT_EQ(childNames(alpha), step.alpha);
        EXPECT_EQ(tree.GetSelectionPath(), mnt + "/Alpha/deep");
        // A selection that survives the refresh must not be reported as a change, or the owner
        // would show the folder again.
        EXPECT_TRUE(tree.shown.isEmpty()) << tree.shown.join(", ").toStdString();
        EXPECT_EQ(topRowPath(tree), top);
        QTreeWidgetItem* deep = tree.FindItemByPath(mnt + "/Alpha/deep");
        QTreeWidgetItem* beta = tree.FindItemByPath(mnt + "/beta");
        ASSERT_TRUE(deep && beta);
        EXPECT_TRUE(deep->isExpanded());
        EXPECT_TRUE(beta->isExpanded());
        EXPECT_EQ(beta->childCount(), 20);
    }
}

TEST_F(MonitorTest, TheShownFolderGoneSelectsItsParent)
{
    struct Case { const char* what; std::function<bool(const QString&)> change; QStringList left; } cases[] = {
        {"removed", [](const QString& f) { return QDir().rmdir(f); }, {}},
        {"renamed", [](const QString& f) { return QDir().rename(f, f + "2"); }, {"deeper2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString shownFolder = mnt + "/Alpha/deep/deeper";
        // The first round has removed this folder, so it is made again. Clearing deeper2 as well
        // keeps an earlier rename target out of the way.
        ASSERT_TRUE(QDir().mkpath(shownFolder));
        QDir(mnt + "/Alpha/deep/deeper2").removeRecursively();
        ShowingTree tree;
        makeTree(tree, false);
        QSignalSpy refreshed(&tree, &CFolderTreeCtrl::folderRefreshed);
        ASSERT_TRUE(tree.SelectPath(shownFolder, true));
        QCoreApplication::processEvents();
        tree.shown.clear();
        tree.busy = true; // still making the vanished folder's thumbnails

        ASSERT_TRUE(c.change(shownFolder));
        ASSERT_TRUE(waitRefresh(refreshed));
        EXPECT_EQ(tree.GetSelectionPath(), mnt + "/Alpha/deep");
        // The move to the parent happens although the tree is busy and refuses changes, and it is
        // reported exactly once.
        EXPECT_EQ(tree.shown, QStringList{mnt + "/Alpha/deep"});
        QTreeWidgetItem* deep = tree.FindItemByPath(mnt + "/Alpha/deep");
        ASSERT_TRUE(deep);
        EXPECT_EQ(childNames(deep), c.left);
    }
}

TEST_F(MonitorTest, ReopeningADriveLeavesOneWatch)
{
    CFolderTreeCtrl tree;
    makeTree(tree, false);
    QTreeWidgetItem* drive = tree.SelectPath(mnt, true);
    ASSERT_TRUE(drive);
    for (int i = 0; i < 3; ++i) {
        drive->setExpanded(false);
        EXPECT_EQ(tree.GetWatchCount(), 0);
        drive->setExpanded(true);
        // The drive is already open here; filling it again must not add a second entry.
        tree.FillOrExpand(drive);
        EXPECT_EQ(tree.GetWatchCount(), 1);
    }
    tree.SyncWatches();
    // The drive and its three shown folders (.dotdir, Alpha, alpha2, beta).
    EXPECT_EQ(tree.GetKernelWatchCount(), 5);
}

TEST_F(MonitorTest, MonitoringOffIgnoresChangesAndTheWatchGoesOn)
{
    CFolderTreeCtrl tree;
    makeTree(tree, false);
    QSignalSpy refreshed(&tree, &CFolderTreeCtrl::folderRefreshed);
    ASSERT_TRUE(tree.SelectPath(mnt, true));
    QCoreApplication::processEvents();

    tree.SetMonitoring(false);
    QDir().mkdir(mnt + "/unseen");
    // This wait is expected to run out, hence the short limit.
    EXPECT_FALSE(waitRefresh(refreshed, 800));
    EXPECT_FALSE(childNames(tree.FindItemByPath(mnt)).contains("unseen"));

    tree.SetMonitoring(true);
    QDir().mkdir(mnt + "/seen");
    ASSERT_TRUE(waitRefresh(refreshed));
    const QStringList names = childNames(tree.FindItemByPath(mnt));
    EXPECT_TRUE(names.contains("seen"));
    // The refresh set off by "seen" rereads the folder, and that also brings in what was created
    // while monitoring was off.
    EXPECT_TRUE(names.contains("unseen"));
}

TEST_F(MonitorTest, ABurstOfNewFilesGivesAFewRefreshes)
{
    CFolderTreeCtrl tree;
    makeTree(tree, true);
    QSignalSpy refreshed(&tree, &CFolderTreeCtrl::folderRefreshed);
    ASSERT_TRUE(tree.SelectPath(mnt, true));
    QCoreApplication::processEvents();
    // No events are handled during the loop, so the notices pile up and can be answered together.
    for (int i = 0; i < 500; ++i)
        touch(mnt + QStringLiteral("/burst%1.jpg").arg(i));
    ASSERT_TRUE(waitRefresh(refreshed));
    // Let anything still collected arrive.
    QTest::qWait(1500);
    EXPECT_LE(refreshed.size(), 10);
    // Four folders, the two visible files delta.JPG and Gamma.txt, and the 500 new ones give 506;
    // .hidden.txt is left out.
    EXPECT_EQ(tree.FindItemByPath(mnt)->childCount(), 4 + 2 + 500);
}

TEST_F(MonitorTest, UnwatchingOneEntryLeavesTheOthersWorking)
{
    CFolderTreeCtrl tree;
    makeTree(tree, false);
    QSignalSpy refreshed(&tree, &CFolderTreeCtrl::folderRefreshed);
    QTreeWidgetItem* first = tree.SelectPath(mnt, true);
    QTreeWidgetItem* second = tree.SelectPath(tf.file("mnt2"), true);
    ASSERT_TRUE(first && second);
    ASSERT_EQ(tree.GetWatchCount(), 2);
    // Taken now because collapsing the drive removes the entry, and the id is needed afterwards.
    const int firstId = tree.GetWatchList()[0]->m_id;

    first->setExpanded(false);
    ASSERT_EQ(tree.GetWatchCount(), 1);
    QCoreApplication::processEvents();
    QDir().mkdir(tf.file("mnt2/late"));
    ASSERT_TRUE(waitRefresh(refreshed));
    EXPECT_EQ(refreshed.last().first().toString(), tf.file("mnt2"));
    EXPECT_TRUE(childNames(tree.FindItemByPath(tf.file("mnt2"))).contains("late"));

    // A change posted for the removed entry is dropped.
    refreshed.clear();
    // Stands for a notice that was already queued when its entry went away: the id no longer
    // matches an entry, so no refresh may follow.
    zel::ui::postMessage(&tree, zel::ui::WM_USER, quintptr(firstId));
    QCoreApplication::processEvents();
    EXPECT_TRUE(refreshed.isEmpty());
}

TEST_F(MonitorTest, RootFolderWatchRefreshesTheTopLevel)
{
    CFolderTreeCtrl tree;
    tree.m_strRootFolder = mnt + "/Alpha";
    makeTree(tree, false);
    QSignalSpy refreshed(&tree, &CFolderTreeCtrl::folderRefreshed);
    // The root folder is watched as soon as the tree is built, with nothing selected or expanded.
    ASSERT_EQ(tree.GetWatchCount(), 1);
    QCoreApplication::processEvents();
    QDir().mkdir(mnt + "/Alpha/fresh");
    ASSERT_TRUE(waitRefresh(refreshed));
    // The root folder has no node of its own here, so its folders sit directly under the invisible
    // root; photo.jpg is absent because files are off.
    EXPECT_EQ(childNames(tree.invisibleRootItem()), QStringList({"deep", "fresh"}));
}

} // namespace
