#pragma once

// Qt
#include <QString>
#include <QStringList>

// System
#include <optional>

// Where Linux keeps the lists of the folders a machine serves to others:
// Samba's configuration, Samba's user shares (one file per share) and NFS's
// exports. Tests point them at fixture files.
struct LocalShareSources
{
    QString sambaConfig = QStringLiteral("/etc/samba/smb.conf");
    QString sambaUserShares = QStringLiteral("/var/lib/samba/usershares");
    QString nfsExports = QStringLiteral("/etc/exports");
    QString nfsExportsFolder = QStringLiteral("/etc/exports.d"); // its *.exports files
};

// The folders the machine shares, read from each source in turn. A missing
// or unreadable source adds nothing and says nothing. Samba's [global],
// [homes] and printer sections ([printers], [print$], any section with
// "printable = yes") count as no folder share.
QStringList readLocalSharePaths(const LocalShareSources& sources);

// The parsers of the three formats, one file's text each.
QStringList sambaSharePaths(const QString& configText);
QString sambaUserSharePath(const QString& shareFileText);
QStringList nfsExportPaths(const QString& exportsText);

// The machine's own shares, from which the folder tree marks shared drives
// and folders. One process-wide list; `Refresh` re-reads the sources.
class CLocalShareList
{
public:
    static CLocalShareList& instance();
    // Replaces where the list is read from (nothing: the system's places)
    // and reads it again.
    static void setSources(std::optional<LocalShareSources> sources);

    void Refresh();
    // Whether a folder share has this path, letters compared without regard
    // to case; a trailing '/' does not count.
    bool IsShared(const QString& path) const;
    int count() const { return static_cast<int>(m_paths.size()); }

private:
    CLocalShareList();
    QStringList m_paths;
};
