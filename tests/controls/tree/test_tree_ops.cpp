/*
 * Drives the folder tree's file operations the way a user would, with keys, the label editor and
 * the mouse, and compares the disk with the tree afterwards. The fixture shows a real tree over
 * temporary folders, collects opened paths through a handler and answers message boxes from a
 * recorder. Answers therefore have to be set before the action that asks, and the recorder cleared
 * before calls are counted anew. A separate group tests copyPath without a tree: a copy that fails
 * must leave the old target whole and nothing beside it.
 */
#include "tests/controls/tree/TreeFixture.h"

#include "platform/shell/ShellOps.h"
#include "tests/support/MessageBoxRecorder.h"

// Qt
#include <QLineEdit>
#include <QStandardPaths>
#include <QTest>

// System
#include <sys/stat.h>

namespace {

using zel::ui::IDNO;
using zel::ui::IDYES;

// Fixture with a visible, filled tree in which deleting, renaming and dragging are allowed. Tests
// reach items through child(), which looks them up again at each call, so an item that has gone
// shows as null instead of a stale pointer.
class OpsTest : public TreeFixture
{
protected:
    void SetUp() override
    {
        TreeFixture::SetUp();
        // The handler takes the place of a real open: it notes the local path and reports success.
        // It captures this, so it must not outlive the fixture.
        zel::shell::setOpenHandler([this](const QUrl& url) {
            opened << url.toLocalFile();
            return true;
        });
        tree.m_bAllowDelete = tree.m_bAllowRename = tree.m_bAllowDrag = true;
        makeTree(tree, true);
        tree.show();
        drive = tree.SelectPath(mnt, true);
        // A failed assertion here makes GoogleTest skip the test body, so the tests can use drive
        // without a check of their own.
        ASSERT_TRUE(drive);
    }
    void TearDown() override
    {
        // Removed first, since the handler points into this object.
        zel::shell::setOpenHandler(nullptr);
        TreeFixture::TearDown();
    }

    QTreeWidgetItem* child(const char* name) { return tree.FindChildItem(drive, name); }
    // The point is in viewport coordinates, which is why the mouse events below go to the viewport
    // and not to the tree.
    QPoint centre(QTreeWidgetItem* item) { return tree.visualItemRect(item).center(); }
    // Events are processed after the key press, so that work queued by the command is done before
    // the caller looks at the result.
    void key(Qt::Key k, Qt::KeyboardModifiers mods = {})
    {
        QTest::keyClick(&tree, k, mods);
        QCoreApplication::processEvents();
    }

    CFolderTreeCtrl tree;
    QTreeWidgetItem* drive = nullptr;
    QStringList opened;
    zel::test::MessageBoxRecorder boxes;
};

TEST_F(OpsTest, KeyTable)
{
    tree.setCurrentItem(child("Alpha"));
    key(Qt::Key_Return);
    EXPECT_EQ(opened, QStringList{mnt + "/Alpha"});

    key(Qt::Key_Backspace); // up one level
    EXPECT_EQ(tree.currentItem(), drive);

    // The visits so far are Alpha and then the drive, which Backspace selected. Going up therefore
    // counts as a step in the history, and Alt+Left undoes it.
    key(Qt::Key_Left, Qt::AltModifier); // back to Alpha
    EXPECT_EQ(tree.GetSelectionPath(), mnt + "/Alpha");
    key(Qt::Key_Right, Qt::AltModifier); // forward to the drive
    EXPECT_EQ(tree.currentItem(), drive);

    tree.setCurrentItem(child("beta"));
    key(Qt::Key_F2);
    // The label editor is found as a line edit below the tree. Escape closes it without a rename,
    // so beta keeps its name for the steps that follow.
    QLineEdit* editor = tree.findChild<QLineEdit*>();
    ASSERT_TRUE(editor);
    QTest::keyClick(editor, Qt::Key_Escape);

    boxes.answer(IDNO);
    key(Qt::Key_Delete); // asks first
    // Asserted, not just expected, because the next line reads the first call.
    ASSERT_EQ(boxes.calls().size(), 1);
    EXPECT_TRUE(boxes.calls()[0].text.contains("beta"));
    EXPECT_TRUE(QFileInfo::exists(mnt + "/beta"));

    key(Qt::Key_F5); // refresh keeps the selection
    EXPECT_EQ(tree.GetSelectionPath(), mnt + "/beta");

    // Refused commands: a drive root is neither deleted nor renamed.
    tree.setCurrentItem(tree.FindItemByPath(mnt));
    EXPECT_FALSE(tree.IsCommandEnabled(ID_TREE_DELETE));
    EXPECT_FALSE(tree.IsCommandEnabled(ID_TREE_RENAME));
    EXPECT_TRUE(tree.IsCommandEnabled(ID_TREE_OPEN));
    // Called directly, past the command check, the deletion must still refuse a drive root by
    // itself.
    EXPECT_FALSE(tree.DeleteItemOnDisk(tree.currentItem()));
    tree.m_bAllowOpen = false;
    EXPECT_FALSE(tree.IsCommandEnabled(ID_TREE_OPEN));

    // No file manager answers on the (missing) session bus.
    EXPECT_FALSE(tree.ShowItemProperties(tree.FindItemByPath(mnt + "/Alpha")));
}

TEST_F(OpsTest, HistoryKeepsTheLimitAndForgetsDeletedItems)
{
    QDir().mkpath(mnt + "/many");
    // The number is padded to two digits, f00 to f24, so that order by name equals order by number
    // and child(i) is folder i.
    for (int i = 0; i < 25; ++i)
        QDir().mkpath(mnt + QStringLiteral("/many/f%1").arg(i, 2, 10, QLatin1Char('0')));
    // The folders were made after the fixture had filled the tree, so the drive is displayed again
    // to pick them up.
    tree.DisplayPath(mnt, drive);
    QTreeWidgetItem* many = tree.SelectPath(mnt + "/many", true);
    ASSERT_TRUE(many);
    for (int i = 0; i < 25; ++i)
        tree.setCurrentItem(many->child(i));
    // With child 24 current, the items left behind end at child 23. A limit of 20 keeps children 4
    // to 23, and what came earlier has dropped out.
    ASSERT_EQ(tree.GetBackList().size(), 20);
    EXPECT_EQ(tree.GetBackList().first(), many->child(4)); // the oldest went first
    EXPECT_EQ(tree.GetBackList().last(), many->child(23));

    // Collapsing deletes the children: they leave both lists.
    tree.setCurrentItem(many);
    // Going back puts an entry into the forward list, so that the collapse below does not run with
    // the back list alone.
    ASSERT_TRUE(tree.GoBack());
    ASSERT_FALSE(tree.GetForwardList().isEmpty());
    tree.setCurrentItem(many);
    many->setExpanded(false);
    for (QTreeWidgetItem* item : tree.GetBackList())
        EXPECT_TRUE(item == many || item == drive || !item->parent() || item->parent() != many);
    for (QTreeWidgetItem* item : tree.GetForwardList())
        EXPECT_NE(item->parent(), many);
    // The loop ends only because each step back shortens the list; it also visits whatever entries
    // the collapse has left.
    while (tree.CanGoBack())
        tree.GoBack(); // never selects a deleted item
    EXPECT_TRUE(tree.currentItem());

    // A lower limit has to trim the lists that already exist, not just those that grow later.
    tree.SetMaxHistory(2);
    EXPECT_LE(tree.GetBackList().size(), 2);
    EXPECT_LE(tree.GetForwardList().size(), 2);
}

TEST_F(OpsTest, RenameKeepsAHiddenExtensionAndRefusesClashesAndBadNames)
{
    // In this mode the label hides the extension. child() still finds the item by its full name,
    // "delta.JPG", while the text shown is "delta".
    tree.m_nNameDisplayMode = 0;
    tree.DisplayPath(mnt, drive);
    QTreeWidgetItem* delta = child("delta.JPG");
    ASSERT_TRUE(delta);
    EXPECT_EQ(delta->text(0), "delta");

    // Through the label editor: the typed text replaces the shown name.
    tree.setCurrentItem(delta);
    // RenameItem only opens the editor; the file is renamed once the edit is committed with
    // Return.
    ASSERT_TRUE(tree.RenameItem(delta));
    auto* editor = tree.findChild<QLineEdit*>();
    ASSERT_TRUE(editor);
    editor->setText("omega");
    QTest::keyClick(editor, Qt::Key_Return);
    // The macro keeps events running while it waits, so the rename may happen a little after the
    // key press.
    QTRY_VERIFY(QFileInfo::exists(mnt + "/omega.JPG"));
    EXPECT_EQ(delta->text(0), "omega");
    // Label, stored name and path have to change together. The hidden ".JPG" is added to the typed
    // "omega" again.
    EXPECT_EQ(tree.GetItemInfo(delta)->m_strName, "omega.JPG");
    EXPECT_EQ(tree.GetItemPath(delta), mnt + "/omega.JPG");

    // The hidden extension is added before the clash is looked for: "Gamma" becomes "Gamma.JPG",
    // which is the file made below, so Gamma.txt plays no part in the refusal.
    struct Row { QString text; bool renamed; bool message; } rows[] = {
        {"Gamma", false, true},  // Gamma.txt is there: not replaced... different ext, see below
        {"", false, true},
        {"a/b", false, true},
        {".", false, true},
        {"..", false, true},
    };
    touch(mnt + "/Gamma.JPG");
    for (const auto& row : rows) {
        // Cleared for each row, so that the count is that row's own messages.
        boxes.clear();
        EXPECT_EQ(tree.OnEndLabelEdit(delta, row.text), row.renamed) << row.text.toStdString();
        EXPECT_EQ(boxes.calls().size(), row.message ? 1 : 0) << row.text.toStdString();
        EXPECT_EQ(delta->text(0), "omega");
        EXPECT_TRUE(QFileInfo::exists(mnt + "/omega.JPG"));
    }
    QFile gamma(mnt + "/Gamma.JPG");
    ASSERT_TRUE(gamma.open(QIODevice::ReadOnly));
    EXPECT_EQ(gamma.readAll(), "x"); // the clash left the other file alone

    // A folder's children follow its new path.
    QTreeWidgetItem* alpha = tree.SelectPath(mnt + "/Alpha", true);
    // The item found before the rename stays valid, and its child "deep" gets its new path without
    // the folder being read again here.
    ASSERT_TRUE(tree.OnEndLabelEdit(alpha, "Omega"));
    EXPECT_EQ(tree.GetItemPath(tree.FindChildItem(alpha, "deep")), mnt + "/Omega/deep");
}

TEST_F(OpsTest, DeleteMovesToTheTrashUnlessShiftIsHeld)
{
    tree.setCurrentItem(child("Gamma.txt"));
    boxes.answer(IDYES);
    key(Qt::Key_Delete);
    EXPECT_FALSE(QFileInfo::exists(mnt + "/Gamma.txt"));
    EXPECT_EQ(child("Gamma.txt"), nullptr);
    EXPECT_TRUE(boxes.calls()[0].text.contains("trash"));
    // It is in a trash can, with its info record.
    QStringList trashed;
    // Where a deleted file goes depends on the file system it lies on: the home trash, or a .Trash
    // folder with the user's number at the top of the volume. Any of these places is accepted.
    for (const QString& can : {QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash",
                               tf.path() + "/.Trash-" + QString::number(getuid()),
                               QDir::rootPath() + "tmp/.Trash-" + QString::number(getuid())})
        if (QFileInfo::exists(can + "/files/Gamma.txt"))
            trashed << can;
    EXPECT_FALSE(trashed.isEmpty());

    // Without this the first recorded call would still be the question about the trash.
    boxes.clear();
    tree.setCurrentItem(child("beta"));
    boxes.answer(IDYES);
    key(Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_FALSE(QFileInfo::exists(mnt + "/beta"));
    EXPECT_EQ(child("beta"), nullptr);
    EXPECT_TRUE(boxes.calls()[0].text.contains("permanently"));

    // Declined: nothing changes.
    boxes.clear();
    tree.setCurrentItem(child("delta.JPG"));
    boxes.answer(IDNO);
    EXPECT_FALSE(tree.DeleteItemOnDisk(child("delta.JPG")));
    EXPECT_TRUE(QFileInfo::exists(mnt + "/delta.JPG"));
}

TEST(FileTransfer, ACopyNeverCostsTheFileItWasToReplace)
{
    zel::test::TempFolder tf;
    const auto write = [](const QString& path, const QByteArray& data) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    };
    const auto read = [](const QString& path) {
        QFile f(path);
        // The marker text tells a missing or unreadable file from an empty one.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
    };
    QDir().mkpath(tf.file("out"));
    write(tf.file("new.jpg"), "new");
    // A named pipe exists and has a name like a picture, but holds no file content to copy. It
    // makes the copy fail at the source while the target is in order.
    ASSERT_EQ(::mkfifo(QFile::encodeName(tf.file("pipe.jpg")).constData(), 0600), 0);
    using zel::shell::TransferResult;
    // Without leave to replace, an existing target gives Exists and not Failed. The successful row
    // shows that the same call does replace the file when the source can be read.
    struct Row { const char* from; bool replace; TransferResult result; QByteArray target; } rows[] = {
        {"new.jpg", false, TransferResult::Exists, "old"},
        {"pipe.jpg", true, TransferResult::Failed, "old"},    // unreadable source: the old file stays
        {"missing.jpg", true, TransferResult::Failed, "old"}, // gone meanwhile: likewise
        {"new.jpg", true, TransferResult::Done, "new"},
    };
    for (const auto& row : rows) {
        // Written anew for each row, so that every case starts from the same old content.
        write(tf.file("out/target.jpg"), "old");
        EXPECT_EQ(zel::shell::copyPath(tf.file(row.from), tf.file("out/target.jpg"), row.replace), row.result)
            << row.from;
        EXPECT_EQ(read(tf.file("out/target.jpg")), row.target) << row.from;
        // Nothing half-copied is left beside it.
        EXPECT_EQ(QDir(tf.file("out")).entryList(QDir::Files | QDir::Hidden), QStringList{"target.jpg"}) << row.from;
    }
    EXPECT_EQ(zel::shell::copyPath(tf.file("new.jpg"), tf.file("out/fresh.jpg"), false), TransferResult::Done);
    EXPECT_EQ(read(tf.file("out/fresh.jpg")), "new");
    // A new target takes over the permissions of its source as well as the bytes.
    EXPECT_EQ(QFileInfo(tf.file("out/fresh.jpg")).permissions(), QFileInfo(tf.file("new.jpg")).permissions());

    // A folder over a folder: a copy that fails half-way (a pipe inside)
    // leaves the old folder whole; one that succeeds replaces it.
    QDir().mkpath(tf.file("bad"));
    QDir().mkpath(tf.file("good"));
    // One file that can be copied lies beside the pipe, so the copy may already have got somewhere
    // when it fails.
    write(tf.file("bad/a.jpg"), "bad");
    ASSERT_EQ(::mkfifo(QFile::encodeName(tf.file("bad/pipe.jpg")).constData(), 0600), 0);
    write(tf.file("good/a.jpg"), "good");
    QDir().mkpath(tf.file("dest/folder"));
    write(tf.file("dest/folder/old.jpg"), "old");
    EXPECT_EQ(zel::shell::copyPath(tf.file("bad"), tf.file("dest/folder"), true), TransferResult::Failed);
    EXPECT_EQ(read(tf.file("dest/folder/old.jpg")), "old");
    // Hidden entries are listed too, so a working copy or a backup left beside the folder would
    // show.
    EXPECT_EQ(QDir(tf.file("dest")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"folder"});
    EXPECT_EQ(zel::shell::copyPath(tf.file("good"), tf.file("dest/folder"), false), TransferResult::Exists);
    EXPECT_EQ(zel::shell::copyPath(tf.file("good"), tf.file("dest/folder"), true), TransferResult::Done);
    EXPECT_EQ(read(tf.file("dest/folder/a.jpg")), "good");
    // Replacing a folder does not merge: a file that was only in the old one is gone.
    EXPECT_FALSE(QFileInfo::exists(tf.file("dest/folder/old.jpg")));
    EXPECT_EQ(QDir(tf.file("dest")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"folder"});
}

TEST_F(OpsTest, DraggingAFileOntoAFolder)
{
    // Plays a whole drag. The first move of 12 pixels goes past Qt's usual distance for starting a
    // drag, and the second reaches the target. The moves are built by hand so that they carry the
    // held button and the modifier keys. A null target means a point outside the viewport.
    auto drag = [&](QTreeWidgetItem* from, QTreeWidgetItem* onto, Qt::KeyboardModifiers mods = {}) {
        const QPoint start = centre(from);
        QTest::mousePress(tree.viewport(), Qt::LeftButton, mods, start);
        QMouseEvent move(QEvent::MouseMove, start + QPoint(0, 12), tree.viewport()->mapToGlobal(start),
                         Qt::NoButton, Qt::LeftButton, mods);
        QApplication::sendEvent(tree.viewport(), &move);
        const QPoint end = onto ? centre(onto) : QPoint(-50, -50);
        QMouseEvent move2(QEvent::MouseMove, end, tree.viewport()->mapToGlobal(end), Qt::NoButton, Qt::LeftButton, mods);
        QApplication::sendEvent(tree.viewport(), &move2);
        QTest::mouseRelease(tree.viewport(), Qt::LeftButton, mods, end);
    };

    // Refused targets: a file, its own folder, itself; a folder never drags.
    drag(child("Gamma.txt"), child("delta.JPG"));
    drag(child("Gamma.txt"), drive);
    drag(child("Gamma.txt"), child("Gamma.txt"));
    drag(child("beta"), child("alpha2"));
    drag(child("Gamma.txt"), nullptr); // outside: cancelled
    EXPECT_TRUE(QFileInfo::exists(mnt + "/Gamma.txt"));
    EXPECT_TRUE(QFileInfo::exists(mnt + "/beta"));
    EXPECT_FALSE(tree.IsDragging());

    // Ctrl copies and leaves the item in place.
    drag(child("Gamma.txt"), child("beta"), Qt::ControlModifier);
    EXPECT_TRUE(QFileInfo::exists(mnt + "/beta/Gamma.txt"));
    EXPECT_TRUE(child("Gamma.txt"));
    // The folder that received the file becomes the current item.
    EXPECT_EQ(tree.currentItem(), child("beta"));
    EXPECT_TRUE(tree.HasChildrenFlag(child("beta")));

    // A plain drop moves; a clash asks and "no" leaves both files.
    touch(mnt + "/alpha2/delta.JPG");
    boxes.answer(IDNO);
    drag(child("delta.JPG"), child("alpha2"));
    // The recorder has not been cleared since the test began, so one call also proves that the
    // refused drags and the copy asked nothing.
    ASSERT_EQ(boxes.calls().size(), 1);
    EXPECT_TRUE(QFileInfo::exists(mnt + "/delta.JPG"));
    EXPECT_TRUE(child("delta.JPG"));

    // alpha2 has no Gamma.txt, so this move goes through without a question.
    drag(child("Gamma.txt"), child("alpha2"));
    EXPECT_FALSE(QFileInfo::exists(mnt + "/Gamma.txt"));
    EXPECT_TRUE(QFileInfo::exists(mnt + "/alpha2/Gamma.txt"));
    EXPECT_EQ(child("Gamma.txt"), nullptr);
}

} // namespace
