// The main view's listing, the catalogue's folder scan and the folder tree
// pick the same image files of a folder full of awkward entries.

#include "controls/tree/FolderTreeCtrl.h"
#include "core/util/Files.h"
#include "platform/shell/FolderList.h"
#include "store/db/FolderScan.h"
#include "tests/support/TestEnvironment.h"

// Qt
#include <QDir>
#include <QFile>

// System
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Test
#include <gtest/gtest.h>

namespace {

QStringList sorted(QStringList names)
{
    names.sort(Qt::CaseSensitive);
    return names;
}

TEST(ImageLister, ViewCatalogueAndTreeAgree)
{
    zel::test::TempFolder tf;
    const QString folder = tf.file("gallery");
    QDir().mkpath(folder);
    // Made by their bytes: a name that is not valid UTF-8 can't pass through
    // a QString.
    const auto touch = [&](const QByteArray& name) {
        const int fd =
            ::open((QFile::encodeName(folder) + '/' + name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0) << name.constData();
        ASSERT_EQ(::write(fd, "jpeg", 4), 4);
        ::close(fd);
    };
    const auto link = [&](const char* target, const char* name) {
        ASSERT_EQ(::symlink(target, (QFile::encodeName(folder) + '/' + name).constData()), 0) << name;
    };
    for (const char* name : {"a.jpg", "B.JPG", "c.Jpeg", "d.jpe", "notes.txt", "jpg", ".hidden.jpg",
                             ".a.jpg.Xy12Zq", "e.jpg.Xy12Zq"})
        touch(name);
    touch("bad\xff name.jpg"); // not valid UTF-8: it could not be opened again by its text
    touch(QString::fromUtf8("Größe.jpg").toUtf8());
    link("a.jpg", "link.jpg");
    link("missing.jpg", "dangling.jpg");
    link("folder.jpg", "to-folder.jpg");
    QDir().mkpath(folder + "/folder.jpg");
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + "/pipe.jpg").constData(), 0600), 0);

    const QStringList expected =
        sorted({"a.jpg", "B.JPG", "c.Jpeg", "d.jpe", "link.jpg", QString::fromUtf8("Größe.jpg")});

    QStringList catalogue;
    QString error;
    ASSERT_TRUE(zel::store::listJpegNames(folder, catalogue, error)) << error.toStdString();
    EXPECT_EQ(sorted(catalogue), expected);

    QStringList view;
    ListFolderImageNames(folder, view);
    EXPECT_EQ(sorted(view), expected);
    std::vector<FolderImageItem> items;
    ScanFolderImages(folder, items);
    QStringList scanned;
    for (const FolderImageItem& item : items)
        scanned.append(item.name);
    EXPECT_EQ(scanned, view) << "the scan and the names list in one order";

    // The tree shows every file; through the same name filter it shows the
    // same images.
    CFolderTreeCtrl tree;
    tree.DisplayPath(folder, nullptr, false);
    QStringList shown;
    for (int i = 0; i < tree.topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = tree.topLevelItem(i);
        const QString name = QFileInfo(tree.GetItemPath(item)).fileName();
        if (tree.IsFileItem(item) && zel::shell::isImageName(name))
            shown.append(name);
    }
    EXPECT_EQ(sorted(shown), expected);

    // A folder that can't be read is an error for the catalogue, not an
    // empty gallery.
    EXPECT_FALSE(zel::store::listJpegNames(tf.file("absent"), catalogue, error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(catalogue.isEmpty());
    ::unlink((QFile::encodeName(folder) + "/bad\xff name.jpg").constData());
}

} // namespace
