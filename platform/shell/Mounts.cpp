/*
 * Works out which mount a path lies on and what kind of drive that is. The table comes from the
 * kernel, or from an override text when one is set, and parseMountTable turns it into entries.
 * mountOf resolves the path's links and picks the deepest mount point above it, then classifyMount
 * judges that entry by its file system type and device name, asking sysfs about removable disks
 * through a replaceable query. driveKindOf and fileSystemOf chain these steps and reread the table
 * on each call.
 */
#include "platform/shell/Mounts.h"

// Qt
#include <QDir>
#include <QFile>
#include <QFileInfo>

// System
#include <mutex>

namespace zel::shell {

namespace {

std::mutex g_overrideMutex;
// No value means the kernel's table is used. An empty text still counts as an override and gives a
// table without entries. Read and written only under g_overrideMutex.
std::optional<QByteArray> g_override;

// The kernel writes a blank, tab, newline or backslash inside a field as a
// three-digit octal escape.
QString unescapeField(const QByteArray& field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field[i];
        // The bound makes sure that three characters follow the backslash. In "/media/My\040Disk"
        // the digits "040" are octal for 32, a blank; a backslash without three octal digits after
        // it is kept as it stands.
        if (c == '\\' && i + 3 < field.size()) {
            const QByteArray digits = field.mid(i + 1, 3);
            bool ok = digits.size() == 3;
            for (char d : digits)
                ok = ok && d >= '0' && d <= '7';
            if (ok) {
                out.append(char(digits.toInt(nullptr, 8)));
                i += 3;
                continue;
            }
        }
        out.append(c);
    }
    // Decoded only once all bytes are in place, because a UTF-8 character can span several of
    // them.
    return QString::fromUtf8(out);
}

// Absolute, with every link of its existing part resolved.
QString resolvedPath(const QString& path)
{
    QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QString existing = absolute;
    QString rest;
    // Moves missing parts from the end of the path into rest until something exists, since
    // canonicalFilePath gives an empty text for a missing file. For "/media/usb/new/a.jpg" with
    // only "/media/usb" there, rest ends as "/new/a.jpg". A target about to be created can thus be
    // placed on its mount too.
    while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash < 0)
            return absolute;
        rest.prepend(existing.mid(slash));
        existing = existing.left(slash);
    }
    // Reached when not even the first folder exists: cutting "/nosuch" at its slash leaves
    // nothing, which stands for the root.
    if (existing.isEmpty())
        existing = QStringLiteral("/");
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    if (canonical.isEmpty())
        return absolute;
    return QDir::cleanPath(canonical + rest);
}

bool containsPath(const QString& mountPoint, const QString& path)
{
    // The root needs its own case, as adding a slash to it would give "//", which no cleaned path
    // starts with. For the others the added slash keeps "/media/usb2" from counting as inside
    // "/media/usb".
    if (mountPoint == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    // Linux names are case-sensitive: "/Media" is not under "/media".
    return path == mountPoint || path.startsWith(mountPoint + QLatin1Char('/'));
}

// A file that is missing or can't be opened counts as a flag that is not set.
bool readFlag(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) && f.readAll().trimmed() == "1";
}

} // namespace

QList<MountEntry> parseMountTable(const QByteArray& text)
{
    QList<MountEntry> table;
    for (const QByteArray& line : text.split('\n')) {
        // Fields are split before they are unescaped; the other way round, a blank inside a mount
        // point would break it into two fields.
        const QList<QByteArray> fields = line.simplified().split(' ');
        // Also drops the empty piece after the final newline.
        if (fields.size() < 4)
            continue;
        // The order follows the mount table's columns: device, mount point, file system type,
        // options.
        table.append({unescapeField(fields[0]), unescapeField(fields[1]), unescapeField(fields[2]),
                      unescapeField(fields[3])});
    }
    return table;
}

void setMountTableOverride(std::optional<QByteArray> text)
{
    std::lock_guard lock(g_overrideMutex);
    g_override = std::move(text);
}

QList<MountEntry> readMountTable()
{
    {
        std::lock_guard lock(g_overrideMutex);
        if (g_override)
            return parseMountTable(*g_override);
    }
    // /proc files report a size of 0, so read until the end instead.
    QFile file(QStringLiteral("/proc/self/mounts"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return parseMountTable(file.readAll());
}

std::optional<MountEntry> mountOf(const QString& path, const QList<MountEntry>& table)
{
    if (path.isEmpty())
        return std::nullopt;
    const QString resolved = resolvedPath(path);
    // The longest matching mount point wins. For "/media/usb/a.jpg" the entries "/", "/media" and
    // "/media/usb" all match, and the last one is taken whatever the order of the table.
    std::optional<MountEntry> best;
    for (const MountEntry& entry : table) {
        // A later entry on the same mount point hides the earlier one.
        if (containsPath(entry.mountPoint, resolved) &&
            (!best || entry.mountPoint.size() >= best->mountPoint.size()))
            best = entry;
    }
    return best;
}

bool isRemovableDevice(const QString& device)
{
    if (!device.startsWith(QLatin1String("/dev/")))
        return false;
    // /dev/disk/by-uuid/... and similar names are links to the device node.
    QString node = QFileInfo(device).canonicalFilePath();
    if (node.isEmpty())
        node = device;
    // The sysfs entry is a link into the device tree, so its resolved path shows the bus and the
    // parent disk. A device without such an entry is reported as not removable.
    const QString sysfs = QStringLiteral("/sys/class/block/") + QFileInfo(node).fileName();
    const QString devicePath = QFileInfo(sysfs).canonicalFilePath();
    if (devicePath.isEmpty())
        return false;
    // Checked before the flag because many USB hard disks report themselves as not removable.
    if (devicePath.contains(QLatin1String("/usb")))
        return true;
    // A partition carries no flag of its own; its disk is the parent folder.
    return readFlag(devicePath + QStringLiteral("/removable")) ||
           readFlag(devicePath + QStringLiteral("/../removable"));
}

// The order of the tests matters. Network and memory types are settled by name first, optical
// drives are picked out before the general "/dev/" test, and the query is asked only about devices
// that remain under "/dev/".
DriveKind classifyMount(const MountEntry& entry, const RemovableQuery& removable)
{
    static const QStringList network = {"nfs",
                                        "nfs4",
                                        "cifs",
                                        "smb3",
                                        "smbfs",
                                        "ncpfs",
                                        "afs",
                                        "ceph",
                                        "glusterfs",
                                        "lustre",
                                        "davfs",
                                        "9p",
                                        "sshfs",
                                        "fuse.sshfs",
                                        "fuse.rclone",
                                        "fuse.davfs2",
                                        "fuse.s3fs",
                                        "fuse.gvfsd-fuse",
                                        "fuse.glusterfs",
                                        "fuse.ceph"};
    static const QStringList ram = {"tmpfs",      "ramfs",   "proc",      "sysfs",       "devtmpfs",
                                    "devpts",     "cgroup",  "cgroup2",   "securityfs",  "debugfs",
                                    "tracefs",    "pstore",  "bpf",       "mqueue",      "hugetlbfs",
                                    "configfs",   "fusectl", "autofs",    "binfmt_misc", "efivarfs",
                                    "rpc_pipefs", "nsfs",    "selinuxfs", "fuse.lxcfs",  "fuse.portal"};
    static const QStringList optical = {"iso9660", "udf"};
    // Local file systems whose device field names no block device.
    static const QStringList stacked = {"overlay", "aufs", "zfs", "btrfs", "fuse.mergerfs"};

    const QString& type = entry.fileSystem;
    if (network.contains(type) || entry.device.startsWith(QLatin1String("//")))
        return DriveKind::Network;
    if (ram.contains(type))
        return DriveKind::Ram;
    if (optical.contains(type) || entry.device.startsWith(QLatin1String("/dev/sr")) ||
        entry.device.startsWith(QLatin1String("/dev/scd")) || entry.device == QLatin1String("/dev/cdrom"))
        return DriveKind::CdRom;
    // Without a query every such device counts as fixed. A btrfs volume on a "/dev/" node is
    // decided here, so a removable one is still recognised.
    if (entry.device.startsWith(QLatin1String("/dev/")))
        return removable && removable(entry.device) ? DriveKind::Removable : DriveKind::Fixed;
    // Reached by names such as the ZFS dataset "tank/home", which would otherwise end as Unknown.
    if (stacked.contains(type))
        return DriveKind::Fixed;
    // "server:/export" is how NFS-like mounts name their source.
    if (entry.device.contains(QLatin1String(":/")))
        return DriveKind::Network;
    return DriveKind::Unknown;
}

DriveKind driveKindOf(const QString& path)
{
    const auto entry = mountOf(path, readMountTable());
    return entry ? classifyMount(*entry) : DriveKind::Unknown;
}

// Empty when the path is empty or no mount entry contains it.
QString fileSystemOf(const QString& path)
{
    const auto entry = mountOf(path, readMountTable());
    return entry ? entry->fileSystem : QString();
}

} // namespace zel::shell
