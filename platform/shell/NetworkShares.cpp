/*
 * Turns mount-table entries into a list of network shares and the hosts behind them. networkShares
 * filters the table by file-system type, has splitNetworkSource take the host and remote path out
 * of the device text, and builds a share from the two. networkHosts then reduces that list to its
 * servers. Nothing is kept between calls, so a changed table needs a new pass.
 */
#include "platform/shell/NetworkShares.h"

// Qt
#include <QSet>

namespace zel::shell {

bool isHostedNetworkFileSystem(const QString& fileSystem)
{
    static const QStringList types = {"cifs", "smb3", "smbfs", "nfs", "nfs4", "fuse.sshfs", "sshfs"};
    return types.contains(fileSystem);
}

// Returns with both outputs free of outer slashes, so "fileserver:/export/photos/" gives
// "export/photos". On false the outputs are not to be used.
bool splitNetworkSource(const QString& source, QString& host, QString& remotePath)
{
    // Backslashes become slashes first, so "\\host\share" splits at the same place as
    // "//host/share".
    if (source.startsWith(QLatin1String("//")) || source.startsWith(QLatin1String("\\\\"))) {
        QString rest = source.mid(2);
        rest.replace(QLatin1Char('\\'), QLatin1Char('/'));
        const qsizetype slash = rest.indexOf(QLatin1Char('/'));
        host = slash < 0 ? rest : rest.left(slash);
        remotePath = slash < 0 ? QString() : rest.mid(slash + 1);
    } else {
        QString rest = source;
        const qsizetype at = rest.indexOf(QLatin1Char('@'));
        const qsizetype firstColon = rest.indexOf(QLatin1Char(':'));
        // An "@" counts as the end of a user name when it stands before the first colon:
        // "me@host:/x" loses "me@", while "host:/a@b" keeps its path whole.
        if (at >= 0 && (firstColon < 0 || at < firstColon))
            rest = rest.mid(at + 1);
        qsizetype colon;
        // A bracketed address holds colons itself, so the separator is looked for right after the
        // bracket: in "[::1]:/x" the bracket closes at 4 and the colon is at 5.
        if (rest.startsWith(QLatin1Char('['))) {
            const qsizetype close = rest.indexOf(QLatin1Char(']'));
            if (close < 0)
                return false;
            host = rest.mid(1, close - 1);
            colon = close + 1;
            if (colon >= rest.size() || rest[colon] != QLatin1Char(':'))
                return false;
        } else {
            colon = rest.indexOf(QLatin1Char(':'));
            if (colon < 0)
                return false;
            host = rest.left(colon);
        }
        remotePath = rest.mid(colon + 1);
    }
    while (remotePath.startsWith(QLatin1Char('/')))
        remotePath.remove(0, 1);
    // A slash left at the end would make the last element, and so the share's name, empty.
    while (remotePath.endsWith(QLatin1Char('/')))
        remotePath.chop(1);
    return !host.isEmpty();
}

QList<NetworkShare> networkShares(const QList<MountEntry>& table)
{
    QList<NetworkShare> shares;
    for (const MountEntry& entry : table) {
        if (!isHostedNetworkFileSystem(entry.fileSystem))
            continue;
        NetworkShare share;
        QString remotePath;
        if (!splitNetworkSource(entry.device, share.host, remotePath))
            continue;
        // The share is known by its last element, as a Windows share is by its
        // name; an export of the host's whole tree (or an sshfs home) has none.
        share.name = remotePath.isEmpty() ? QStringLiteral("~") : remotePath.section(QLatin1Char('/'), -1);
        share.remote = entry.device;
        share.mountPoint = entry.mountPoint;
        share.fileSystem = entry.fileSystem;
        // The list holds at most one share per mount point, so the search can stop at the first
        // match. The new share goes to the end, taking the later entry's position.
        for (qsizetype i = 0; i < shares.size(); ++i) {
            if (shares[i].mountPoint == share.mountPoint) {
                shares.removeAt(i);
                break;
            }
        }
        shares.append(share);
    }
    return shares;
}

QStringList networkHosts(const QList<NetworkShare>& shares)
{
    QStringList hosts;
    for (const NetworkShare& share : shares) {
        // Compared with case, so "NAS" and "nas" count as two hosts.
        if (!hosts.contains(share.host))
            hosts.append(share.host);
    }
    return hosts;
}

} // namespace zel::shell
