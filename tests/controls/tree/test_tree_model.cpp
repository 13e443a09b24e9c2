/*
 * Checks how the folder tree control turns paths into items and folders into listings. SelectPath
 * walks down from a drive or the root folder, reading levels as it goes, while FindItemByPath
 * looks only among items already read. Other tests cover drive listing, sorting, masks, expand
 * buttons and the right to refuse a selection. Several change the disk between calls, because
 * items and button flags reflect the last reading and not the present state of the folder.
 */
#include "tests/controls/tree/TreeFixture.h"

// Qt
#include <QTest>

namespace {

using ModelTest = TreeFixture;

QString pathOf(CFolderTreeCtrl& tree, QTreeWidgetItem* item)
{
    // The marker lets the tables below expect a null item in the same column as a path.
    return item ? tree.GetItemPath(item) : QStringLiteral("<none>");
}

TEST_F(ModelTest, DrivesAreRootHomeAndReadyVolumes)
{
    const QList<FolderTreeDrive> drives = CFolderTreeCtrl::ListDrives();
    QStringList paths;
    for (const auto& d : drives)
        paths << d.path;
    ASSERT_GE(paths.size(), 2);
    EXPECT_EQ(paths[0], "/");
    EXPECT_EQ(paths[1], QDir::homePath());
    EXPECT_TRUE(paths.contains(mnt));
    // This folder and /run are both tmpfs in the mount table, yet only this one is listed, so the
    // file system type alone does not decide.
    EXPECT_TRUE(paths.contains(tf.file("ram")));
    EXPECT_FALSE(paths.contains("/proc"));
    EXPECT_FALSE(paths.contains("/run"));

    CFolderTreeCtrl tree;
    makeTree(tree);
    struct Row { QString path; bool root; } rows[] = {
        {"/", true}, {QDir::homePath(), true}, {mnt, true}, {mnt + "/", true},
        {mnt + "/Alpha", false}, {"/proc", false}, {"", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(tree.IsDriveRoot(row.path), row.root) << row.path.toStdString();

    // The hide mask leaves out RAM disks (tmpfs) but keeps fixed drives.
    tree.m_dwDriveHideMask = DRIVE_HIDE_RAMDISK;
    tree.RebuildTree();
    // The drives are children of this node, so it is filled before they are counted.
    tree.FillOrExpand(tree.GetMyComputerNode());
    QStringList shown;
    for (int i = 0; i < tree.GetMyComputerNode()->childCount(); ++i)
        shown << tree.GetItemPath(tree.GetMyComputerNode()->child(i));
    EXPECT_TRUE(shown.contains(mnt));
    EXPECT_FALSE(shown.contains(tf.file("ram")));
}

TEST_F(ModelTest, SelectPathAndFindItemByPath)
{
    CFolderTreeCtrl tree;
    makeTree(tree);
    struct Row { QString path; QString expected; } rows[] = {
        {mnt + "/Alpha/deep", mnt + "/Alpha/deep"},
        {mnt + "/Alpha/", mnt + "/Alpha"}, // trailing separator
        {"/", "/"},
        {QDir::homePath(), QDir::homePath()},
        {mnt, mnt},                         // a mount is entered as its own drive
        {mnt + "/delta.JPG", mnt + "/delta.JPG"},
        {mnt + "/Missing/deep", "<none>"},  // missing part
        {mnt + "/Alpha/deeper", "<none>"},
        {"", "<none>"},
    };
    for (const auto& row : rows) {
        // For rows that expect no item only the null result is checked; what stays selected is
        // left open. "/Alpha/deeper" fails although a folder of that name exists one level further
        // down, since each part must be found directly under the one before.
        EXPECT_EQ(pathOf(tree, tree.SelectPath(row.path)), row.expected) << row.path.toStdString();
        if (row.expected != "<none>") {
            EXPECT_EQ(tree.GetSelectionPath(), row.expected);
            EXPECT_EQ(pathOf(tree, tree.FindItemByPath(row.path)), row.expected);
        }
    }
    // The mount's items hang under the mount's drive, not under "/".
    QTreeWidgetItem* deep = tree.FindItemByPath(mnt + "/Alpha/deep");
    ASSERT_TRUE(deep);
    // The parent of deep is Alpha, and the parent of Alpha is the drive item.
    EXPECT_EQ(tree.GetItemPath(deep->parent()->parent()), mnt);
    // FindItemByPath neither selects nor reads: an unread level is none.
    const QString selected = tree.GetSelectionPath();
    // The folder exists on disk, but deep was selected without being opened, so its children have
    // not been read. The next check succeeds because the walk to Alpha had already read the
    // mount's first level, where beta is too.
    EXPECT_EQ(tree.FindItemByPath(mnt + "/Alpha/deep/deeper"), nullptr);
    EXPECT_EQ(tree.FindItemByPath(mnt + "/beta"), tree.FindChildItem(deep->parent()->parent(), "beta"));
    EXPECT_EQ(tree.GetSelectionPath(), selected);
}

TEST_F(ModelTest, RootFolderAcceptsOnlyPathsInsideIt)
{
    // This folder must exist, or the "/Alphabet/x" row would fail merely because the path is
    // missing and would say nothing about comparing whole names.
    QDir().mkpath(mnt + "/Alphabet/x");
    CFolderTreeCtrl tree;
    tree.m_strRootFolder = mnt + "/Alpha";
    makeTree(tree);
    // Without a node for the root folder, its contents are the top-level items; with
    // m_bShowRootFolderNode set further down, the same two hang under a single item.
    ASSERT_EQ(tree.topLevelItemCount(), 2); // deep, photo.jpg
    struct Row { QString path; QString expected; } rows[] = {
        {mnt + "/Alpha/deep/deeper", mnt + "/Alpha/deep/deeper"},
        {mnt + "/Alpha/deep/", mnt + "/Alpha/deep"},
        {mnt + "/Alpha", "<none>"},      // itself: nothing left to walk
        {mnt + "/Alpha/", "<none>"},
        {mnt + "/beta", "<none>"},       // outside
        {mnt + "/Alphabet/x", "<none>"}, // a longer name is not inside
    };
    for (const auto& row : rows)
        EXPECT_EQ(pathOf(tree, tree.SelectPath(row.path)), row.expected) << row.path.toStdString();

    tree.m_bShowRootFolderNode = true;
    tree.RebuildTree();
    ASSERT_EQ(tree.topLevelItemCount(), 1);
    EXPECT_EQ(tree.GetRootFolderNode()->childCount(), 2);
    EXPECT_EQ(pathOf(tree, tree.SelectPath(mnt + "/Alpha/deep")), mnt + "/Alpha/deep");
}

TEST_F(ModelTest, ListingOrderMasksHiddenFilesAndNameModes)
{
    CFolderTreeCtrl tree;
    makeTree(tree);
    // The second argument also opens the item, so its children are there to be compared.
    QTreeWidgetItem* drive = tree.SelectPath(mnt, true);
    ASSERT_TRUE(drive);
    // Folders first, each group sorted ignoring case; dot files are hidden,
    // dot folders are listed by this tree (its owner may filter them).
    EXPECT_EQ(childNames(drive),
              QStringList({".dotdir", "Alpha", "alpha2", "beta", "delta.JPG", "Gamma.txt"}));

    struct Row { int mode; QString mask; QStringList files; bool hidden; } rows[] = {
        {0, "*.*", {"delta", "Gamma"}, true},
        {1, "*.*", {"delta.JPG", "Gamma.txt"}, false},
        {2, "*.*", {"delta.JPG", "Gamma.txt"}, false},
        {2, "*.jpg", {"delta.JPG"}, false},
        {2, "g?mma.*", {"Gamma.txt"}, false},
    };
    for (const auto& row : rows) {
        tree.m_nNameDisplayMode = row.mode;
        tree.m_strFileMask = row.mask;
        // Lists the drive anew, so that the mode and mask just set take effect.
        tree.DisplayPath(mnt, drive);
        // Skips the four folders .dotdir, Alpha, alpha2 and beta. They stay in front under each
        // mask, since masks apply to files alone; "*.jpg" leaves delta.JPG at index 4, matched
        // without regard to case.
        QStringList files = childNames(drive).mid(4);
        EXPECT_EQ(files, row.files) << row.mode << row.mask.toStdString();
        EXPECT_EQ(tree.GetItemInfo(drive->child(4))->m_bExtensionHidden, row.hidden);
    }
    // With no attribute in the mask, nothing is hidden for being a dot file.
    tree.m_dwHiddenAttribMask = 0;
    tree.m_strFileMask = "*.*";
    tree.DisplayPath(mnt, drive);
    EXPECT_TRUE(childNames(drive).contains(".hidden.txt"));
}

TEST_F(ModelTest, NamesSortIgnoringCaseThenByExactName)
{
    // Names around the eight-character mark, punctuation that sorts between
    // the upper- and lower-case letters, names differing only in case, and
    // names beyond ASCII among plain ones.
    const QString folder = tf.file("names");
    QDir().mkpath(folder);
    const QString eclair = QStringLiteral(u"\u00e9clair");
    const QString aerger = QStringLiteral(u"\u00c4rger");
    const QStringList names = {"photo.jpg", "Zeta", "img_00009.JPG", "abcdefgh", eclair, "B1.txt", "_under",
                               "IMG_00010.jpg", "ABCDEFGH1", "Photo.jpg", "apple", aerger, "b_2.txt", "abcdefg"};
    for (const QString& name : names)
        touch(folder + "/" + name);
    CFolderTreeCtrl tree;
    makeTree(tree);
    // A bare item is enough, because DisplayPath is told the folder to read.
    auto* parent = new QTreeWidgetItem(QStringList{"names"});
    tree.addTopLevelItem(parent);
    tree.DisplayPath(folder, parent);
    // Letters compare as lower case: '_' (0x5F) comes before 'a' (0x61), so "_under" leads,
    // whereas upper case would put it after 'Z' (0x5A). "B1.txt" precedes "b_2.txt" because '1'
    // (0x31) is below '_'. "Photo.jpg" and "photo.jpg" tie, and the exact name decides with 'P'
    // below 'p'. The names beyond ASCII follow by code point, U+00E4 before U+00E9.
    EXPECT_EQ(childNames(parent),
              QStringList({"_under", "abcdefg", "abcdefgh", "ABCDEFGH1", "apple", "B1.txt", "b_2.txt", "img_00009.JPG",
                           "IMG_00010.jpg", "Photo.jpg", "photo.jpg", "Zeta", aerger, eclair}));
}

TEST_F(ModelTest, ChildrenFlags)
{
    CFolderTreeCtrl tree;
    makeTree(tree, false);
    QTreeWidgetItem* drive = tree.SelectPath(mnt, true);
    ASSERT_TRUE(drive);
    // Files are off, so a button depends on subfolders: Alpha has deep, the other two have none.
    struct Row { const char* name; bool flag; } rows[] = {{"Alpha", true}, {"alpha2", false}, {"beta", false}};
    for (const auto& row : rows)
        EXPECT_EQ(tree.HasChildrenFlag(tree.FindChildItem(drive, row.name)), row.flag) << row.name;

    // Files shown: a folder holding only a file gets a button.
    touch(mnt + "/beta/only.txt");
    tree.ShowFileItems(true);
    // Looked up again, so the test does not depend on items surviving the switch to showing files.
    drive = tree.SelectPath(mnt, true);
    EXPECT_TRUE(tree.HasChildrenFlag(tree.FindChildItem(drive, "beta")));
    // Read when nothing in it is shown any more: the button goes.
    QFile::remove(mnt + "/beta/only.txt");
    // The flag still dates from when the file existed; opening beta reads the folder, finds
    // nothing and clears it.
    QTreeWidgetItem* beta = tree.SelectPath(mnt + "/beta", true);
    ASSERT_TRUE(beta);
    EXPECT_EQ(beta->childCount(), 0);
    EXPECT_FALSE(tree.HasChildrenFlag(beta));
}

TEST_F(ModelTest, VanishedItemsAreRemovedAndTheParentKeepsItsButtonWhileChildrenRemain)
{
    CFolderTreeCtrl tree;
    makeTree(tree, false);
    QTreeWidgetItem* drive = tree.SelectPath(mnt, true);
    ASSERT_TRUE(drive);
    const int before = drive->childCount();

    // Selected after it vanished: removed, nothing reported.
    QDir(mnt + "/beta").removeRecursively();
    QTreeWidgetItem* beta = tree.FindChildItem(drive, "beta");
    tree.setCurrentItem(beta);
    // The removal may come through the event loop after the selection, so the count is polled.
    // FillItem below removes the item before it returns, and a plain comparison does there.
    QTRY_COMPARE(drive->childCount(), before - 1);
    EXPECT_TRUE(tree.HasChildrenFlag(drive));

    // Expanded after it vanished: removed too.
    QDir(mnt + "/Alpha").removeRecursively();
    EXPECT_FALSE(tree.FillItem(tree.FindChildItem(drive, "Alpha")));
    EXPECT_EQ(drive->childCount(), before - 2);
    EXPECT_TRUE(tree.HasChildrenFlag(drive));

    // The last child gone: the button goes with it.
    QTreeWidgetItem* deep = nullptr;
    QDir().mkpath(mnt + "/solo/only");
    // The folder was created after the drive was read, so the drive is listed again to get an item
    // for it.
    tree.DisplayPath(mnt, drive);
    QTreeWidgetItem* solo = tree.SelectPath(mnt + "/solo", true);
    ASSERT_TRUE(solo);
    deep = tree.FindChildItem(solo, "only");
    QDir(mnt + "/solo/only").removeRecursively();
    EXPECT_FALSE(tree.FillItem(deep));
    EXPECT_FALSE(tree.HasChildrenFlag(solo));
}

class VetoTree : public CFolderTreeCtrl
{
public:
    bool OnSelectionChanging(QTreeWidgetItem* from, QTreeWidgetItem* to) override
    {
        ++asked;
        // A change from or to no item is let through even while refusing, so the veto covers only
        // moves between two items.
        return !refuse || from == nullptr || to == nullptr;
    }
    void OnSelectionChanged(QTreeWidgetItem*, const QString& path) override { changed << path; }
    bool refuse = false;
    int asked = 0;
    QStringList changed;
};

TEST_F(ModelTest, VetoIsAskedBeforeEverySelectionChange)
{
    VetoTree tree;
    makeTree(tree, false);
    // Mouse clicks need a shown tree, where the item rectangles are laid out.
    tree.show();
    QTreeWidgetItem* drive = tree.SelectPath(mnt, true);
    ASSERT_TRUE(drive);
    QTreeWidgetItem* alpha = tree.FindChildItem(drive, "Alpha");
    QTreeWidgetItem* beta = tree.FindChildItem(drive, "beta");
    ASSERT_TRUE(alpha && beta);

    tree.refuse = true;
    // Opening the drive above has already asked, so the count starts afresh.
    tree.asked = 0;
    tree.changed.clear();
    // Program, mouse and key each ask and are refused.
    EXPECT_EQ(tree.SelectPath(mnt + "/Alpha"), nullptr);
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.visualItemRect(beta).center());
    QTest::mouseClick(tree.viewport(), Qt::RightButton, {}, tree.visualItemRect(beta).center());
    QTest::keyClick(&tree, Qt::Key_Down);
    // Four attempts were made: the call, two clicks and a key. The bound is a minimum because one
    // attempt may ask more than once.
    EXPECT_GE(tree.asked, 4);
    EXPECT_EQ(tree.currentItem(), drive);
    EXPECT_TRUE(tree.changed.isEmpty());

    tree.refuse = false;
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.visualItemRect(beta).center());
    EXPECT_EQ(tree.currentItem(), beta);
    // One click gives exactly one report; the refused attempts leave none behind.
    EXPECT_EQ(tree.changed, QStringList{mnt + "/beta"});
}

} // namespace
