// Deleting a folder tree: everything inside goes, nothing outside it does.

#include "core/util/Files.h"

#include "platform/ui/MessageBox.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TestEnvironment.h"

// Qt
#include <QDir>
#include <QFile>

// Test
#include <gtest/gtest.h>

using zel::test::TempFolder;

namespace {

// A failed assertion here returns from this helper alone, and the calling test carries on.
void writeFile(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(path);
    file.write("x");
}

TEST(DeleteDirectory, RemovesTheWholeTree)
{
    TempFolder temp;
    // Records the message boxes, so a test can demand silence on success or read the text and icon
    // on failure.
    zel::test::MessageBoxRecorder boxes;
    const QString gallery = temp.file(QString::fromUtf8("Größe"));
    QDir(temp.path()).mkpath(QString::fromUtf8("Größe/sub/deeper"));
    // Two names differing just in case, a hidden file, a space and nested folders: one entry
    // skipped by the listing would keep its folder from being removed.
    for (const char* name : {"a.jpg", "A.jpg", ".hidden", "sub/b.jpg", "sub/deeper/c d.jpg"})
        writeFile(gallery + "/" + QString::fromUtf8(name));
    // On POSIX systems, removing a file needs write access to its folder and not to the file, so a
    // read-only file must not stop the deletion.
    QFile::setPermissions(gallery + "/a.jpg", QFile::ReadOwner);

    Delete_Directory(gallery + "/");
    EXPECT_FALSE(QFileInfo::exists(gallery));
    EXPECT_TRUE(boxes.calls().isEmpty());
}

TEST(DeleteDirectory, LinksAreRemovedNotFollowed)
{
    TempFolder temp;
    zel::test::MessageBoxRecorder boxes;
    QDir(temp.path()).mkpath("gallery/sub");
    QDir(temp.path()).mkpath("outside/folder");
    writeFile(temp.file("outside/keep.jpg"));
    writeFile(temp.file("outside/folder/keep.jpg"));
    // Following this link would empty a folder outside the tree. The dangling one below matters
    // too: exists() calls it missing, yet it still occupies its folder.
    ASSERT_TRUE(QFile::link(temp.file("outside/folder"), temp.file("gallery/sub/to-folder")));
    ASSERT_TRUE(QFile::link(temp.file("outside/keep.jpg"), temp.file("gallery/to-file.jpg")));
    ASSERT_TRUE(QFile::link(temp.file("nowhere"), temp.file("gallery/dangling")));

    Delete_Directory(temp.file("gallery"));
    EXPECT_FALSE(QFileInfo::exists(temp.file("gallery")));
    EXPECT_TRUE(QFileInfo::exists(temp.file("outside/keep.jpg")));
    EXPECT_TRUE(QFileInfo::exists(temp.file("outside/folder/keep.jpg")));
    EXPECT_TRUE(boxes.calls().isEmpty());

    // A folder that is itself a link: the link goes, its target stays whole.
    ASSERT_TRUE(QFile::link(temp.file("outside"), temp.file("linked-gallery")));
    // With a trailing slash the system resolves the link to its target, so the slash must not
    // reach the calls that inspect or remove it.
    Delete_Directory(temp.file("linked-gallery/"));
    // isSymLink() looks at the link itself, whereas exists() would report on the target.
    EXPECT_FALSE(QFileInfo(temp.file("linked-gallery")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(temp.file("outside/folder/keep.jpg")));
    EXPECT_TRUE(boxes.calls().isEmpty());
}

TEST(DeleteDirectory, EmptyPathIsProhibited)
{
    TempFolder temp;
    zel::test::MessageBoxRecorder boxes;
    writeFile(temp.file("keep.jpg"));
    const QString previous = QDir::currentPath();
    // An empty path could be taken for the current folder. Making that the temporary folder limits
    // what a failure could delete and lets keep.jpg reveal it.
    QDir::setCurrent(temp.path());
    Delete_Directory("");
    // Restored before the assertions, because a failed ASSERT leaves the test at once.
    QDir::setCurrent(previous);

    EXPECT_TRUE(QFileInfo::exists(temp.file("keep.jpg")));
    ASSERT_EQ(boxes.calls().size(), 1);
    EXPECT_EQ(boxes.calls()[0].text,
              "Attempt to recursively delete folder when root folder is empty!. Operation prohibited.");
    // The mask picks the icon out of the flags: a stop sign for a refusal, against the information
    // icon for a system error below.
    EXPECT_EQ(boxes.calls()[0].flags & 0xF0, unsigned(zel::ui::MB_ICONSTOP));
}

TEST(DeleteDirectory, FileSystemRootIsRecognisedHoweverWritten)
{
    // Delete_Directory refuses these before touching anything; the refusal is
    // checked on the predicate so that a fault can never reach the real root.
    TempFolder temp;
    ASSERT_TRUE(QFile::link("/", temp.file("to-root")));
    // Comparing text with "/" would miss most of these: the doubled slash, the dot parts and the
    // links have to be resolved first.
    for (const QString& root : {QString("/"), QString("//"), QString("/tmp/.."), QString("/./"),
                                temp.file("to-root"), temp.file("to-root/")})
        EXPECT_TRUE(zel::util::isFileSystemRoot(root)) << qPrintable(root);
    for (const QString& other : {temp.path(), QString("/tmp"), QString("relative")})
        EXPECT_FALSE(zel::util::isFileSystemRoot(other)) << qPrintable(other);
}

TEST(DeleteDirectory, FailureShowsTheSystemText)
{
    TempFolder temp;
    zel::test::MessageBoxRecorder boxes;
    Delete_Directory(temp.file("missing"));
    ASSERT_EQ(boxes.calls().size(), 1);
    EXPECT_EQ(boxes.calls()[0].text, "No such file or directory");
    EXPECT_EQ(boxes.calls()[0].flags & 0xF0, unsigned(zel::ui::MB_ICONINFORMATION));

    // A file is not a folder: it is left alone.
    boxes.clear();
    writeFile(temp.file("a.jpg"));
    // The file must survive and the reason must be reported, so this path may not fall back to
    // removing a plain file.
    Delete_Directory(temp.file("a.jpg"));
    EXPECT_TRUE(QFileInfo::exists(temp.file("a.jpg")));
    ASSERT_EQ(boxes.calls().size(), 1);
    EXPECT_EQ(boxes.calls()[0].text, "Not a directory");
}

} // namespace
