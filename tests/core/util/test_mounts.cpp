// The mount table and the drive kinds, over fixture text.

#include "platform/shell/Mounts.h"

#include "tests/support/TestEnvironment.h"

// Qt
#include <QDir>
#include <QFile>

// Test
#include <gtest/gtest.h>

using zel::shell::DriveKind;
using zel::shell::MountEntry;

namespace {

// Mount lines are parsed into entries, a path is matched to the entry that contains it, and that
// entry's file system and device decide the drive kind. The first two tests share this text. Its
// blank line and its two-field line are dropped, so ten lines give eight entries, which the tests
// index in file order. The last two entries have the same mount point, which lets the lookup show
// which of them wins.
const QByteArray kTable = "sysfs /sys sysfs rw,nosuid 0 0\n"
                          "proc /proc proc rw 0 0\n"
                          "/dev/sda2 / ext4 rw,relatime 0 0\n"
                          "\n"
                          "/dev/sda3 /home ext4 rw 0 0\n"
                          "/dev/sdb1 /media/anna/CARD vfat rw,uid=1000 0 0\n"
                          "/dev/sdc1 /media/anna/CARD\\0402 exfat rw 0 0\n"
                          "fileserver:/export/photos /mnt/photos nfs4 rw,vers=4.2 0 0\n"
                          "broken line\n"
                          "tmpfs /mnt/photos tmpfs rw 0 0\n";

TEST(MountTable, ParsesFieldsAndEscapes)
{
    const QList<MountEntry> table = zel::shell::parseMountTable(kTable);
    // A shorter list ends the test here, because the indexing below would run past its end.
    ASSERT_EQ(table.size(), 8);
    EXPECT_EQ(table[2].device, "/dev/sda2");
    EXPECT_EQ(table[2].mountPoint, "/");
    EXPECT_EQ(table[2].fileSystem, "ext4");
    EXPECT_EQ(table[2].options, "rw,relatime");
    // An escape takes exactly three octal digits: \0402 is \040, a blank, followed by an ordinary
    // 2.
    EXPECT_EQ(table[5].mountPoint, "/media/anna/CARD 2");
    EXPECT_EQ(table[6].device, "fileserver:/export/photos");

    // \134 is octal for a backslash and \011 for a tab. The second line has only four fields and
    // is still accepted, so the two trailing numbers are not required.
    const QList<MountEntry> odd =
        zel::shell::parseMountTable("a /b\\134c\\x t o 0 0\n/dev/x /ü\\011 ext4 rw\n");
    ASSERT_EQ(odd.size(), 2);
    EXPECT_EQ(odd[0].mountPoint, "/b\\c\\x"); // a backslash not followed by three octal digits stays
    EXPECT_EQ(odd[1].mountPoint, QString::fromUtf8("/ü\t"));
}

TEST(MountTable, PathBelongsToTheLongestContainingMountPoint)
{
    const QList<MountEntry> table = zel::shell::parseMountTable(kTable);
    // In the first row both / and /media/anna/CARD contain the path, and the longer one wins. A
    // path equal to a mount point belongs to that mount.
    const std::pair<const char*, const char*> cases[] = {
        {"/media/anna/CARD/DCIM/IMG_1.jpg", "/media/anna/CARD"},
        {"/media/anna/CARD", "/media/anna/CARD"},
        {"/media/anna/CARD 2/x.jpg", "/media/anna/CARD 2"},
        {"/media/anna/CARDS/x.jpg", "/"}, // a mount point ends at a separator
        {"/Media/anna/CARD/x.jpg", "/"},  // names are case-sensitive
        {"/home/anna/Pictures", "/home"},
        {"/", "/"},
    };
    for (const auto& [path, mountPoint] : cases) {
        const auto entry = zel::shell::mountOf(QString::fromUtf8(path), table);
        ASSERT_TRUE(entry) << path;
        EXPECT_EQ(entry->mountPoint, QString::fromUtf8(mountPoint)) << path;
    }
    // The later of two mounts on one point hides the earlier.
    EXPECT_EQ(zel::shell::mountOf("/mnt/photos/a.jpg", table)->fileSystem, "tmpfs");
    // An empty path belongs to no mount, even though this table has a root entry that contains
    // every absolute path.
    EXPECT_FALSE(zel::shell::mountOf("", table));
    EXPECT_FALSE(zel::shell::mountOf("/x", {}));
}

TEST(MountTable, LinksCountForTheFileSystemTheyLeadTo)
{
    zel::test::TempFolder temp;
    QDir(temp.path()).mkdir("real");
    ASSERT_TRUE(QFile::link(temp.file("real"), temp.file("link")));
    // The path goes into the table without octal escapes, so the temporary folder's path must
    // contain no blank or backslash.
    const QByteArray text =
        "/dev/sda2 / ext4 rw 0 0\nsrv:/x " + QFile::encodeName(temp.file("real")) + " nfs rw 0 0\n";
    const QList<MountEntry> table = zel::shell::parseMountTable(text);
    // Neither missing nor a.jpg exists. The link is still followed, so the path counts as
    // real/missing/a.jpg, below the nfs mount.
    EXPECT_EQ(zel::shell::mountOf(temp.file("link/missing/a.jpg"), table)->fileSystem, "nfs");
    EXPECT_EQ(zel::shell::mountOf(temp.file("link"), table)->fileSystem, "nfs");
    // This sibling is not below the nfs mount point, so only the root entry contains it.
    EXPECT_EQ(zel::shell::mountOf(temp.file("other"), table)->fileSystem, "ext4");
}

TEST(DriveKinds, FromFileSystemTypeAndDevice)
{
    // The caller answers whether a device is removable, which keeps the results independent of the
    // machine's disks. Only /dev/sdb1 gets a yes, so the vfat row is Removable while the other
    // plain disks are Fixed.
    const auto removable = [](const QString& device) { return device == "/dev/sdb1"; };
    // The file system type can settle the kind without this answer: /dev/sr0 gets a no and is
    // still CdRom. A device outside /dev, such as rpool/home on zfs, can be Fixed, but an
    // unfamiliar type such as madeupfs is Unknown.
    const struct
    {
        MountEntry entry;
        DriveKind kind;
    } cases[] = {
        {{"/dev/sda2", "/", "ext4", "rw"}, DriveKind::Fixed},
        {{"/dev/nvme0n1p3", "/data", "xfs", "rw"}, DriveKind::Fixed},
        {{"/dev/sdb1", "/media/anna/CARD", "vfat", "rw"}, DriveKind::Removable},
        {{"fileserver:/export", "/mnt/nfs", "nfs4", "rw"}, DriveKind::Network},
        {{"//nas/photos", "/mnt/smb", "cifs", "rw"}, DriveKind::Network},
        {{"anna@host:", "/mnt/ssh", "fuse.sshfs", "rw"}, DriveKind::Network},
        {{"host:/vol", "/mnt/x", "glusterfs", "rw"}, DriveKind::Network},
        {{"tmpfs", "/tmp", "tmpfs", "rw"}, DriveKind::Ram},
        {{"proc", "/proc", "proc", "rw"}, DriveKind::Ram},
        {{"/dev/sr0", "/media/anna/DISC", "iso9660", "ro"}, DriveKind::CdRom},
        {{"/dev/sr0", "/media/anna/DVD", "udf", "ro"}, DriveKind::CdRom},
        {{"overlay", "/", "overlay", "rw"}, DriveKind::Fixed},
        {{"rpool/home", "/home", "zfs", "rw"}, DriveKind::Fixed},
        {{"none", "/x", "madeupfs", "rw"}, DriveKind::Unknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zel::shell::classifyMount(c.entry, removable), c.kind) << qPrintable(c.entry.mountPoint);
}

TEST(DriveKinds, CurrentTableCanBeReplacedByFixtureText)
{
    // The override stays in force for later lookups until it is reset below. The checks in between
    // are EXPECTs, so a failed one doesn't skip the reset.
    zel::shell::setMountTableOverride(QByteArray("tmpfs / tmpfs rw 0 0\n//nas/p /mnt/p cifs rw 0 0\n"));
    EXPECT_EQ(zel::shell::driveKindOf("/anything"), DriveKind::Ram);
    EXPECT_EQ(zel::shell::driveKindOf("/mnt/p/a.jpg"), DriveKind::Network);
    EXPECT_EQ(zel::shell::fileSystemOf("/mnt/p"), "cifs");
    zel::shell::setMountTableOverride(std::nullopt);
    // The kernel's own table always has the root.
    EXPECT_TRUE(zel::shell::mountOf("/", zel::shell::readMountTable()));
}

} // namespace
