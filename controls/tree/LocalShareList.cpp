/*
 * Collects the paths of folders served by Samba and NFS and answers whether a given path is one of
 * them. Refresh copies the configured sources, has readLocalSharePaths load each file and pass its
 * text to the matching parser, and stores the results without trailing slashes. IsShared then
 * searches that stored list and reads no files. The parsers work on text alone and share
 * logicalLines, so a statement continued with a backslash reaches them as one line.
 */
#include "controls/tree/LocalShareList.h"

// Qt
#include <QDir>
#include <QFile>

// System
#include <mutex>

namespace {

std::mutex g_sourcesMutex;
std::optional<LocalShareSources> g_sources;

QString readText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// Lines with their '\' continuations joined.
QStringList logicalLines(const QString& text)
{
    QStringList lines;
    QString pending;
    for (QString line : text.split(QLatin1Char('\n'))) {
        // The carriage return goes first, or a backslash before a CRLF line end would not be seen
        // as a continuation.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.endsWith(QLatin1Char('\\'))) {
            line.chop(1);
            pending += line;
            continue;
        }
        lines << pending + line;
        pending.clear();
    }
    if (!pending.isEmpty())
        lines << pending;
    return lines;
}

QString normalised(QString path)
{
    // The size test keeps the root folder "/" from becoming empty.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

bool isYes(const QString& value)
{
    const QString v = value.trimmed().toLower();
    return v == QLatin1String("yes") || v == QLatin1String("true") || v == QLatin1String("1");
}

// Samba ignores case and blanks in parameter names.
QString parameterName(const QString& name)
{
    QString out;
    for (QChar c : name)
        if (!c.isSpace())
            out += c.toLower();
    return out;
}

} // namespace

QStringList sambaSharePaths(const QString& configText)
{
    QStringList paths;
    QString section;
    QString path;
    bool printable = false;
    // A section can be judged only when it is complete, as "printable" may follow "path", so this
    // runs at the next header and once more after the last line. Parameters before the first
    // header have an empty section name and give no share.
    auto finish = [&] {
        const QString name = section.toLower();
        const bool special = name.isEmpty() || name == QLatin1String("global") ||
                             name == QLatin1String("homes") || name == QLatin1String("printers") ||
                             name == QLatin1String("print$");
        if (!special && !printable && !path.isEmpty())
            paths << path;
    };
    for (const QString& raw : logicalLines(configText)) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            finish();
            const qsizetype close = line.indexOf(QLatin1Char(']'));
            // For "[data]" close is 5 and mid(1, 4) gives "data"; without a "]" the length -1
            // takes the rest of the line.
            section = line.mid(1, close < 0 ? -1 : close - 1).trimmed();
            path.clear();
            printable = false;
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString name = parameterName(line.left(eq));
        const QString value = line.mid(eq + 1).trimmed();
        if (name == QLatin1String("path") || name == QLatin1String("directory"))
            path = value;
        else if (name == QLatin1String("printable") || name == QLatin1String("printok"))
            printable = isYes(value);
    }
    finish();
    return paths;
}

QString sambaUserSharePath(const QString& shareFileText)
{
    for (const QString& raw : logicalLines(shareFileText)) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1String("path=")))
            return line.mid(5).trimmed();
    }
    return {};
}

QStringList nfsExportPaths(const QString& exportsText)
{
    QStringList paths;
    for (const QString& raw : logicalLines(exportsText)) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        QString path;
        if (line.startsWith(QLatin1Char('"'))) {
            const qsizetype close = line.indexOf(QLatin1Char('"'), 1);
            path = line.mid(1, close < 0 ? -1 : close - 1);
        } else {
            // Only the first word is the path; the clients and options after it are ignored.
            qsizetype end = 0;
            while (end < line.size() && !line[end].isSpace())
                ++end;
            path = line.left(end);
        }
        // exportfs writes a blank in a path as \040 (octal escapes).
        QString decoded;
        // In "/srv/my\040docs" the digits 040 are octal for 32, a blank; i moves on by 3 and the
        // loop by 1, past all four characters. A backslash without an octal number in the next
        // three characters stays as it is.
        for (qsizetype i = 0; i < path.size(); ++i) {
            bool ok = false;
            int code = 0;
            if (path[i] == QLatin1Char('\\') && i + 3 < path.size())
                code = path.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                decoded += QChar(code);
                i += 3;
            } else {
                decoded += path[i];
            }
        }
        if (decoded.startsWith(QLatin1Char('/')))
            paths << decoded;
    }
    return paths;
}

QStringList readLocalSharePaths(const LocalShareSources& sources)
{
    QStringList paths = sambaSharePaths(readText(sources.sambaConfig));
    const QDir users(sources.sambaUserShares);
    for (const QString& name : users.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString path = sambaUserSharePath(readText(users.filePath(name)));
        if (!path.isEmpty())
            paths << path;
    }
    paths << nfsExportPaths(readText(sources.nfsExports));
    const QDir exportsFolder(sources.nfsExportsFolder);
    for (const QString& name :
         exportsFolder.entryList({QStringLiteral("*.exports")}, QDir::Files, QDir::Name))
        paths << nfsExportPaths(readText(exportsFolder.filePath(name)));
    return paths;
}

CLocalShareList& CLocalShareList::instance()
{
    static CLocalShareList list;
    return list;
}

CLocalShareList::CLocalShareList()
{
    Refresh();
}

void CLocalShareList::setSources(std::optional<LocalShareSources> sources)
{
    {
        // The lock ends with this block because Refresh takes the same non-recursive mutex and
        // would deadlock under it.
        std::lock_guard guard(g_sourcesMutex);
        g_sources = std::move(sources);
    }
    instance().Refresh();
}

void CLocalShareList::Refresh()
{
    LocalShareSources sources;
    {
        // Only the copy is made under the lock, so slow file reading does not hold up a caller of
        // setSources here.
        std::lock_guard guard(g_sourcesMutex);
        if (g_sources)
            sources = *g_sources;
    }
    m_paths.clear();
    for (const QString& path : readLocalSharePaths(sources))
        m_paths << normalised(path);
}

bool CLocalShareList::IsShared(const QString& path) const
{
    // The stored paths went through normalised too, so "/srv/data/" matches "/srv/data". Only the
    // shared folder itself matches: with "/srv/data" shared, "/srv/data/sub" gives false.
    const QString wanted = normalised(path);
    for (const QString& shared : m_paths)
        if (shared.compare(wanted, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}
