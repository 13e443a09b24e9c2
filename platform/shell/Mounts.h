#pragma once

// Qt
#include <QByteArray>
#include <QList>
#include <QString>

// System
#include <functional>
#include <optional>

// The machine's mounted file systems, read from the kernel's mount table, and
// what kind of drive each one is. The old program asked the system for a
// drive letter's type and file-system name; here a path belongs to the mount
// with the longest mount point that contains it.

namespace zel::shell {

enum class DriveKind {
    Unknown,
    Fixed,     // a local disk
    Removable, // a USB stick, a memory card
    Network,   // NFS, SMB and other remote file systems
    Ram,       // tmpfs, ramfs and the kernel's pseudo file systems
    CdRom,     // optical media
};

struct MountEntry
{
    QString device;     // "/dev/sda1", "server:/export", "tmpfs"
    QString mountPoint; // "/", "/media/user/CARD"
    QString fileSystem; // "ext4", "nfs4", "vfat"
    QString options;    // "rw,relatime"
};

// Parses mount-table text in the kernel's format (device, mount point, type,
// options, two numbers; blanks in a field written as octal escapes such as
// \040). Lines that do not have the four fields are skipped.
QList<MountEntry> parseMountTable(const QByteArray& text);

// The mount table of this process (/proc/self/mounts), or the text given to
// setMountTableOverride.
QList<MountEntry> readMountTable();

// Tests describe the machine with fixture text; an empty optional goes back
// to the kernel's table.
void setMountTableOverride(std::optional<QByteArray> text);

// The entry whose mount point is the longest that contains `path`. The path is
// made absolute and its symbolic links resolved as far as it exists, so a path
// reached through a link counts for the file system the link leads to.
std::optional<MountEntry> mountOf(const QString& path, const QList<MountEntry>& table);

// Answers whether a block device ("/dev/sdb1") is removable.
using RemovableQuery = std::function<bool(const QString& device)>;

// Asks sysfs: the device or the disk holding the partition reports
// "removable", or sits on a USB bus.
bool isRemovableDevice(const QString& device);

// The kind of drive a mount is. Network and RAM kinds come from the file
// system type, optical media from the type or the device; a block device is
// removable or fixed as `removable` says; a file system stacked on local disks
// (overlay, zfs, btrfs subvolumes) is fixed.
DriveKind classifyMount(const MountEntry& entry, const RemovableQuery& removable = isRemovableDevice);

// The drive kind and file-system type of the mount holding `path`, from the
// current mount table; Unknown and empty when no mount holds it.
DriveKind driveKindOf(const QString& path);
QString fileSystemOf(const QString& path);

} // namespace zel::shell
