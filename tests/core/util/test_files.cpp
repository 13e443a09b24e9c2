// Files and folders on a real file system: existence, attributes, times,
// folder sizes, gallery folders and image scans.

#include "core/util/Files.h"

#include "platform/shell/Mounts.h"
#include "tests/support/TestEnvironment.h"

// Qt
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QUrl>

// System
#include <cstdlib>
#include <sys/stat.h>
#include <utime.h>

// Test
#include <gtest/gtest.h>

using zel::test::TempFolder;

namespace {

// The content's length matters to the size tests; the default is one byte.
void writeFile(const QString& path, const QByteArray& content = "x")
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(path);
    file.write(content);
}

// Sets access and modification time alike, in whole seconds, so a test can compare the time
// exactly.
void setModified(const QString& path, time_t time)
{
    struct utimbuf times
    {
        time, time
    };
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
}

// Describes the machine's mounts for one test.
class MountFixture
{
public:
    // The override holds for the whole process until the destructor lifts it, so two of these must
    // not overlap: the first to end would remove the other's table.
    explicit MountFixture(const QByteArray& table) { zel::shell::setMountTableOverride(table); }
    ~MountFixture() { zel::shell::setMountTableOverride(std::nullopt); }
};

// The image reader the imaging layer installs, for one test.
class ReaderFixture
{
public:
    explicit ReaderFixture(zel::util::ImageInfoReader reader)
    {
        zel::util::setImageInfoReader(std::move(reader));
    }
    // A null reader uninstalls the current one, which later scans rely on when they expect empty
    // image information.
    ~ReaderFixture() { zel::util::setImageInfoReader(nullptr); }
};

TEST(FileFacts, ExistenceOfFilesAndFolders)
{
    TempFolder temp;
    const QString photo = temp.file(QString::fromUtf8("Größe ä.jpg"));
    writeFile(photo);
    QDir(temp.path()).mkdir("Gallery");
    ASSERT_TRUE(QFile::link(temp.file("missing"), temp.file("dangling")));
    ASSERT_TRUE(QFile::link(photo, temp.file("link.jpg")));

    EXPECT_TRUE(IsExistingFile(photo));
    EXPECT_TRUE(IsExistingFile(temp.file("link.jpg")));
    EXPECT_FALSE(IsExistingFile(temp.file(QString::fromUtf8("größe ä.jpg")))); // case-sensitive
    EXPECT_FALSE(IsExistingFile(temp.file("Gallery")));
    EXPECT_FALSE(IsExistingFile(temp.file("Gallery/.")));
    EXPECT_FALSE(IsExistingFile(temp.file("Gallery/..")));
    // Links are followed for existence: link.jpg counts as its photo, while a link to nothing
    // counts as no file.
    EXPECT_FALSE(IsExistingFile(temp.file("dangling")));
    EXPECT_FALSE(IsExistingFile(""));

    EXPECT_TRUE(IsExistingFolder(temp.file("Gallery")));
    EXPECT_TRUE(IsExistingFolder(temp.file("Gallery/")));
    EXPECT_TRUE(IsExistingFolder("/"));
    EXPECT_FALSE(IsExistingFolder(temp.file("gallery")));
    EXPECT_FALSE(IsExistingFolder(photo));
    EXPECT_FALSE(IsExistingFolder(""));

    // A bare name is looked up in the current folder.
    const QString previous = QDir::currentPath();
    // The current folder belongs to the process, so it is put back after the two lookups.
    QDir::setCurrent(temp.path());
    EXPECT_TRUE(IsExistingFile(QString::fromUtf8("Größe ä.jpg")));
    EXPECT_TRUE(IsExistingFolder("Gallery"));
    QDir::setCurrent(previous);
}

TEST(FileFacts, TimeAndSize)
{
    TempFolder temp;
    writeFile(temp.file("a.jpg"), "12345");
    setModified(temp.file("a.jpg"), 1079716032);
    time_t time = 0;
    quint32 size = 0;
    ASSERT_TRUE(GetFileTimeAndSize(temp.file("a.jpg"), time, size));
    EXPECT_EQ(time, 1079716032);
    EXPECT_EQ(size, 5u);
    // The same name in another case is another file, so the call has to fail.
    EXPECT_FALSE(GetFileTimeAndSize(temp.file("A.jpg"), time, size));
    EXPECT_FALSE(GetFileTimeAndSize("", time, size));
}

TEST(FileFacts, WindowsFileTimes)
{
    // Subtracting 116444736000000000 and dividing by 10000000 gives 1079716032 with 9999999 left
    // over. The remainder is dropped, not rounded up to the next second.
    const quint64 fileTime = 116444736000000000ULL + 1079716032ULL * 10000000ULL + 9999999ULL;
    time_t time = 0;
    FileTimeToTimeT(fileTime, time, true);
    EXPECT_EQ(time, 1079716032);
    // Read back through the local calendar, in a zone with summer time.
    setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
    // Makes the C library read the changed TZ variable before the conversion uses it.
    tzset();
    // This moment is noon in the zone's summer time. Taking the calendar fields for standard time
    // would give 1088701200, an hour too late.
    FileTimeToTimeT(116444736000000000ULL + 1088697600ULL * 10000000ULL, time, false);
    EXPECT_EQ(time, 1088697600);
}

TEST(FileFacts, DriveKindsFromTheMountTable)
{
    TempFolder temp;
    {
        // The one entry for "/" covers the temporary folder wherever it lies, so the answer does
        // not depend on the machine. Each block ends its table before the next one is installed.
        MountFixture mounts("/dev/sda2 / ext4 rw 0 0\n");
        EXPECT_TRUE(IsFixedDrive(temp.path()));
        EXPECT_FALSE(IsNTFSDrive(temp.path()));
    }
    {
        MountFixture mounts("/dev/sda2 / ntfs3 rw 0 0\n");
        EXPECT_TRUE(IsNTFSDrive(temp.path()));
    }
    {
        // A network file system is not a fixed drive, even when mounted at the root.
        MountFixture mounts("//nas/share / cifs rw 0 0\n");
        EXPECT_FALSE(IsFixedDrive(temp.path()));
    }
}

TEST(FileAttributes, HiddenThroughTheFolderList)
{
    TempFolder temp;
    QDir(temp.path()).mkdir("$$$_TN_STORAGE_$$$");
    writeFile(temp.file("b.jpg"));
    const QString storage = temp.file("$$$_TN_STORAGE_$$$");
    const QString list = temp.file(".hidden");

    EXPECT_FALSE(zel::util::isHidden(storage));
    // The slash must be stripped before the name is listed, or the entry would not match the
    // folder's name.
    EXPECT_TRUE(SetHiddenAttribute(storage + "/", true));
    EXPECT_TRUE(zel::util::isHidden(storage));
    EXPECT_TRUE(SetHiddenAttribute(temp.file("b.jpg"), true));
    EXPECT_TRUE(SetHiddenAttribute(storage, true)); // already hidden: listed once
    QFile file(list);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Names stand in the order they were hidden, one to a line, each with a closing line break.
    EXPECT_EQ(file.readAll(), "$$$_TN_STORAGE_$$$\nb.jpg\n");
    file.close();

    EXPECT_TRUE(SetHiddenAttribute(storage, false));
    EXPECT_FALSE(zel::util::isHidden(storage));
    // Showing one name removes its own line and leaves the others in place.
    EXPECT_TRUE(zel::util::isHidden(temp.file("b.jpg")));
    EXPECT_TRUE(SetHiddenAttribute(temp.file("b.jpg"), false));
    EXPECT_FALSE(QFile::exists(list)); // an empty list is removed

    // A dot name is hidden by itself and cannot be shown without renaming.
    writeFile(temp.file(".tags"));
    // Hiding a dot name succeeds with nothing to write. Neither this nor the two failing calls
    // after it may create a list file.
    EXPECT_TRUE(SetHiddenAttribute(temp.file(".tags"), true));
    EXPECT_FALSE(SetHiddenAttribute(temp.file(".tags"), false));
    EXPECT_FALSE(SetHiddenAttribute(temp.file("missing.jpg"), true));
    EXPECT_FALSE(QFile::exists(list));
}

TEST(FileAttributes, ClearingGivesTheOwnerWriteAccess)
{
    TempFolder temp;
    const QString path = temp.file("a.jpg");
    writeFile(path);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
    ClearFileAttributes(path);
    struct stat st
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // Just the owner's write bit is added: 0444 with 0200 gives 0644, and group and others stay
    // read-only.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    ClearFileAttributes(temp.file("missing.jpg")); // nothing to do, no failure
}

TEST(FolderContents, SizeCountsOnlyFilesInsideTheFolder)
{
    TempFolder temp;
    QDir(temp.path()).mkpath("root/sub/deeper");
    QDir(temp.path()).mkpath("outside");
    writeFile(temp.file("root/a.jpg"), "123");
    writeFile(temp.file("root/sub/deeper/.b"), "4567");
    writeFile(temp.file("outside/big"), QByteArray(1000, 'x'));
    // Counting this link's target would add 1000 bytes to the expected 3 + 4 = 7.
    ASSERT_TRUE(QFile::link(temp.file("outside/big"), temp.file("root/link-to-file")));
    ASSERT_TRUE(QFile::link(temp.file("outside"), temp.file("root/sub/link-to-folder")));
    // A link back to the root would send a walk that follows links round in circles.
    ASSERT_TRUE(QFile::link(temp.file("root"), temp.file("root/sub/loop")));

    EXPECT_EQ(GetFolderSize(temp.file("root")), 7u);
    EXPECT_EQ(GetFolderSize(temp.file("root/")), 7u);
    // A path that is not a folder has size 0, the same answer as for a missing one.
    EXPECT_EQ(GetFolderSize(temp.file("root/a.jpg")), 0u);
    EXPECT_EQ(GetFolderSize(temp.file("missing")), 0u);
}

TEST(FolderContents, GalleryFoldersOfARoot)
{
    TempFolder temp;
    // The listing refuses a root that is not on a fixed disk, so the test supplies a table in
    // which it is.
    MountFixture mounts("/dev/sda2 / ext4 rw 0 0\n");
    const QString root = temp.file("root");
    // The storage folder and .trash must be left out. Jones holds just a dot folder, which must
    // not make the root count as nested.
    for (const char* folder :
         {"root/Smith", "root/adams", "root/$$$_TN_STORAGE_$$$", "root/.trash", "root/Jones/.cache"})
        QDir(temp.path()).mkpath(folder);
    writeFile(temp.file("root/notes.txt"));

    QStringList folders{"stale"};
    EXPECT_EQ(ListGalleryFolders(root, folders), GalleryFoldersOk);
    // The stale entry is gone, and the order ignores case: by character code "adams" would come
    // last.
    EXPECT_EQ(folders, QStringList({root + "/adams", root + "/Jones", root + "/Smith"}));

    QDir(root).mkpath("Smith/Wedding");
    // Nested is a finding and not a failure: the list is still filled, with the top level alone.
    EXPECT_EQ(ListGalleryFolders(root + "/", folders), GalleryFoldersNested);
    EXPECT_EQ(folders, QStringList({root + "/adams", root + "/Jones", root + "/Smith"}));

    folders = QStringList{"kept"};
    EXPECT_EQ(ListGalleryFolders(temp.file("root/notes.txt"), folders), GalleryRootNotFolder);
    EXPECT_EQ(ListGalleryFolders(temp.file("missing"), folders), GalleryRootNotFolder);
    // When the root is not a folder the caller's list stays as it was, unlike the image scans
    // below, which empty theirs.
    EXPECT_EQ(folders, QStringList{"kept"});
}

TEST(FolderContents, GalleryRootMustBeOnAFixedDisk)
{
    TempFolder temp;
    // The temporary folder lies under both mount points, and the longer one has to win. Taking the
    // entry for "/" would call it a fixed disk.
    MountFixture mounts(QByteArray("/dev/sda2 / ext4 rw 0 0\nsrv:/p ") + QFile::encodeName(temp.path()) +
                        " nfs4 rw 0 0\n");
    QDir(temp.path()).mkdir("Smith");
    QStringList folders;
    EXPECT_EQ(ListGalleryFolders(temp.path(), folders), GalleryRootNotFixed);
    EXPECT_TRUE(folders.isEmpty());
}

TEST(FolderContents, ImageScanListsJpegFilesWithTheirFacts)
{
    TempFolder temp;
    writeFile(temp.file("b.JPG"), "bb");
    writeFile(temp.file("a.jpg"), "a");
    writeFile(temp.file("A.jpg"), "AAA"); // a second file: names are case-sensitive
    writeFile(temp.file(QString::fromUtf8("ö.jpeg")), "oooo");
    writeFile(temp.file("c.png"));
    writeFile(temp.file("._a.jpg")); // a copy tool's side file, not an image
    // A folder whose name looks like an image must not be listed, and the image in sub shows that
    // the scan stays on one level.
    QDir(temp.path()).mkdir("d.jpg");
    QDir(temp.path()).mkdir("sub");
    writeFile(temp.file("sub/e.jpg"));
    setModified(temp.file("b.JPG"), 1079716032);

    std::vector<FolderImageItem> items{FolderImageItem{"stale"}};
    ScanFolderImages(temp.path(), items);
    ASSERT_EQ(items.size(), 4u);
    QStringList names;
    for (const FolderImageItem& item : items)
        names.append(item.name);
    EXPECT_EQ(names.mid(2), QStringList({"b.JPG", QString::fromUtf8("ö.jpeg")}));
    // Without regard to case these two names are equal, so their order is left open and they are
    // compared as a set.
    EXPECT_EQ(QSet<QString>(names.begin(), names.begin() + 2), QSet<QString>({"a.jpg", "A.jpg"}));
    EXPECT_EQ(items[2].fileTime, 1079716032);
    EXPECT_EQ(items[2].fileSize, 2u);
    EXPECT_EQ(items[3].fileSize, 4u);
    EXPECT_EQ(items[2].info, ImageFileInfo{}); // no image reader installed

    QStringList listed{"stale"};
    ListFolderImageNames(temp.path() + "/", listed);
    // Both functions must give the same names in the same order, including the pair whose order
    // was left open above.
    EXPECT_EQ(listed, names);

    // A path that is not a folder clears the items of the previous scan, so old results cannot
    // pass for new ones.
    ScanFolderImages(temp.file("a.jpg"), items);
    EXPECT_TRUE(items.empty());
    ListFolderImageNames(temp.file("missing"), listed);
    EXPECT_TRUE(listed.isEmpty());
}

TEST(FolderContents, ImageInformationComesFromTheInstalledReader)
{
    TempFolder temp;
    writeFile(temp.file("wide.jpg"));
    writeFile(temp.file("broken.jpg"));
    // The reader fails for one file and succeeds for the other, after writing to the first element
    // in both cases.
    ReaderFixture reader([](const QString& path, ImageFileInfo& info) {
        info[0] = 99; // written before failing: must not survive
        if (path.endsWith("broken.jpg"))
            return false;
        info[2] = 640;
        info[3] = 480;
        info[4] = 24;
        return true;
    });

    std::vector<FolderImageItem> items;
    ScanFolderImages(temp.path(), items);
    ASSERT_EQ(items.size(), 2u);
    // "broken.jpg" sorts first. Its entry stays in the list, but the 99 written before the failure
    // is wiped.
    EXPECT_EQ(items[0].info, ImageFileInfo{});
    // Elements the reader did not set are 0, so the array has to be cleared before the reader is
    // called.
    EXPECT_EQ(items[1].info, (ImageFileInfo{99, 0, 640, 480, 24, 0, 0}));

    // The direct call must clear the caller's old values on failure too, not just the reader's
    // partial ones.
    ImageFileInfo info{1, 2, 3, 4, 5, 6, 7};
    EXPECT_FALSE(GetImageFileInfo(temp.file("broken.jpg"), info));
    EXPECT_EQ(info, ImageFileInfo{});
}

TEST(Drops, LocalFilesInDropOrder)
{
    QMimeData drop;
    // Two local files surround a web address. The address is skipped, and the rest keep the order
    // of the drop instead of being sorted.
    drop.setUrls({QUrl::fromLocalFile(QString::fromUtf8("/photos/b ä.jpg")),
                  QUrl("https://example.com/x.jpg"), QUrl::fromLocalFile("/photos/a.jpg")});
    QStringList files{"stale"};
    GetDroppedFiles(&drop, files);
    EXPECT_EQ(files, QStringList({QString::fromUtf8("/photos/b ä.jpg"), "/photos/a.jpg"}));
    // A drop without data is accepted and empties the list.
    GetDroppedFiles(nullptr, files);
    EXPECT_TRUE(files.isEmpty());
}

} // namespace
