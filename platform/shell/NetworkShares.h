#pragma once

#include "platform/shell/Mounts.h"

// Qt
#include <QList>
#include <QString>

// The machine's view of the network: there is no browse list on Linux, so the
// network is what is mounted from it. Each mounted network file system is a
// share of its host; the hosts are the servers.

namespace zel::shell {

struct NetworkShare
{
    QString host;       // "fileserver", from "//fileserver/photos" or "fileserver:/export"
    QString name;       // "photos": the last element of the remote path
    QString remote;     // "//fileserver/photos" or "fileserver:/export/photos"
    QString mountPoint; // where the share's files are reached
    QString fileSystem; // "cifs", "nfs4", "fuse.sshfs", ...
};

// True for the file-system types whose source names a host: cifs, smb3,
// smbfs, nfs, nfs4 and fuse.sshfs (sshfs).
bool isHostedNetworkFileSystem(const QString& fileSystem);

// The host and remote path of a mount source; false when the source names no
// host. "//host/share/sub" gives host and "share/sub"; "user@host:/x" and
// "host:/x" give host and "x"; "[::1]:/x" gives "::1".
bool splitNetworkSource(const QString& source, QString& host, QString& remotePath);

// The shares of a mount table, in table order; a mount point listed twice
// counts once (the later entry hides the earlier).
QList<NetworkShare> networkShares(const QList<MountEntry>& table);

// The distinct hosts of the shares, in order of first appearance.
QStringList networkHosts(const QList<NetworkShare>& shares);

} // namespace zel::shell
