/*
 * Tells whether a folder would share files with a root or gallery already loaded. findFolderClash
 * brings the candidate and each folder it is checked against into resolved form, has folderOverlap
 * compare the two as text, and returns the first hit, which folderClashText turns into a sentence.
 * The comparison works only on resolved paths, since a link or a ".." would hide that two
 * spellings name one place.
 */
#include "store/db/FolderOverlap.h"

#include "store/db/CZELDB.h"
#include "store/db/schema/CatalogueSchema.h"

// Qt
#include <QDir>
#include <QFile>
#include <QStringList>

// System
#include <climits>
#include <cstdlib>

namespace zel::store {

QString resolvedFolder(const QString& path)
{
    // An empty path would otherwise resolve to the current directory; folderOverlap takes the
    // empty result as no overlap.
    if (path.isEmpty())
        return {};
    const QString absolute = QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path);
    // The kernel resolves the part that exists (links first, then ".."); what
    // does not exist yet holds no link and is cleaned as text.
    QString head = absolute;
    QStringList rest;
    for (;;) {
        if (char* real = ::realpath(QFile::encodeName(head).constData(), nullptr)) {
            QString joined = QFile::decodeName(real);
            std::free(real);
            for (const QString& part : rest)
                joined += QLatin1Char('/') + part;
            return QDir::cleanPath(joined);
        }
        while (head.size() > 1 && head.endsWith(QLatin1Char('/')))
            head.chop(1);
        const qsizetype slash = head.lastIndexOf(QLatin1Char('/'));
        if (slash < 0 || head == QLatin1String("/"))
            return QDir::cleanPath(absolute);
        // The missing parts are collected front to back: for /a/b/c with only /a present, `rest`
        // grows from "c" to "b", "c" while `head` shrinks to /a, and the parts are then joined to
        // the resolved /a.
        rest.prepend(head.mid(slash + 1));
        head = slash == 0 ? QStringLiteral("/") : head.left(slash);
    }
}

namespace {

bool holds(const QString& outer, const QString& inner)
{
    if (inner.size() <= outer.size() || !inner.startsWith(outer, Qt::CaseInsensitive))
        return false;
    // A shared prefix counts only at a path boundary: /g/ab starts with /g/a, but the character at
    // index 4 is "b", not a slash. The root "/" ends in its own slash, so it needs no such check.
    return outer == QLatin1String("/") || inner.at(outer.size()) == QLatin1Char('/');
}

} // namespace

FolderOverlap folderOverlap(const QString& a, const QString& b)
{
    if (a.isEmpty() || b.isEmpty())
        return FolderOverlap::None;
    if (compareNoCase(a, b) == 0)
        return FolderOverlap::Same;
    if (holds(a, b))
        return FolderOverlap::Contains;
    if (holds(b, a))
        return FolderOverlap::Inside;
    return FolderOverlap::None;
}

FolderClash findFolderClash(const CZELDB& db, const QString& folder, int skipRoot, bool skipRootGalleries,
                            int skipGallery)
{
    const QString mine = resolvedFolder(folder);
    for (const auto& r : db.Roots()) {
        if (r.RootID == skipRoot)
            continue;
        if (const auto overlap = folderOverlap(mine, resolvedFolder(r.RootPath)); overlap != FolderOverlap::None)
            return {overlap, r.RootID, -1, r.RootPath};
    }
    for (const auto& g : db.Galleries()) {
        if (g.GalleryID == skipGallery || (skipRootGalleries && g.RootID == skipRoot))
            continue;
        const QString root = db.GetGalleryRootPath(g);
        // Without a root path the joined text would name a folder directly under "/", and without
        // a name it would name the root's own folder.
        if (root.isEmpty() || g.Name.isEmpty())
            continue;
        const QString there = resolvedFolder(root + QLatin1Char('/') + g.Name);
        if (const auto overlap = folderOverlap(mine, there); overlap != FolderOverlap::None)
            return {overlap, g.RootID, g.GalleryID, g.Name};
    }
    return {};
}

QString folderClashText(const QString& folder, const FolderClash& clash)
{
    const QString other = clash.galleryId < 0 ? QStringLiteral("gallery root %1").arg(clash.name)
                                              : QStringLiteral("gallery \"%1\"").arg(clash.name);
    switch (clash.overlap) {
    case FolderOverlap::Same:
        return QStringLiteral("`%1` is the folder of %2.").arg(folder, other);
    case FolderOverlap::Contains:
        return QStringLiteral("`%1` holds the folder of %2.").arg(folder, other);
    case FolderOverlap::Inside:
        return QStringLiteral("`%1` lies inside the folder of %2.").arg(folder, other);
    case FolderOverlap::None:
        break;
    }
    return {};
}

} // namespace zel::store
