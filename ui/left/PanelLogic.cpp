/*
 * Answers the left panel's questions from plain values and records. The candidate folders are
 * gathered first, then the first one that passes a directory test wins. Folder identity is a
 * comparison of normalised path texts, and gallery records are only read. The blink alone keeps
 * state between calls, so its result depends on the ticks before.
 */
#include "ui/left/PanelLogic.h"

// Qt
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

// System
#include <ctime>
#include <tuple>

namespace zel::left {

QString chooseStartFolder(const StartFolderCandidates& c,
                          const std::function<bool(const QString&)>& isDirectory)
{
    // An empty path is refused before `isDirectory` sees it; an unset `isDirectory` means the file
    // system is asked.
    const auto isDir = [&](const QString& path) {
        if (path.isEmpty())
            return false;
        return isDirectory ? isDirectory(path) : QFileInfo(path).isDir();
    };
    for (const QString* candidate : {&c.lastFolder, &c.pictures, &c.documents})
        if (isDir(*candidate))
            return *candidate;
    // Home is returned untested, so the caller may get a path that is no directory.
    return c.home;
}

StartFolderCandidates userStartFolders(const QString& lastFolder)
{
    StartFolderCandidates c;
    c.lastFolder = lastFolder;
    // Without a configured Pictures folder Qt answers home/Pictures, which
    // the directory test then accepts or refuses.
    c.pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    c.documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    c.home = QDir::homePath();
    return c;
}

namespace {
// Works on the text alone: "/a/b/../c/" becomes "/a/c", but links are not resolved. The size test
// keeps the root "/" from being cut to nothing.
QString normalised(const QString& path)
{
    QString clean = QDir::cleanPath(QDir::fromNativeSeparators(path));
    while (clean.size() > 1 && clean.endsWith(QLatin1Char('/')))
        clean.chop(1);
    return clean;
}
} // namespace

bool isGalleriesFolder(const QString& path, const QString& galleriesFolder)
{
    // Two empty paths would otherwise compare equal.
    if (path.isEmpty() || galleriesFolder.isEmpty())
        return false;
    return normalised(path) == normalised(galleriesFolder);
}

QString galleryTipText(const GalleryRecord& g, const QString& rootPath)
{
    // Both texts go in with one arg call, so a gallery name holding "%2" is not itself filled in.
    QString text = QStringLiteral("Gallery %1\nRoot folder %2").arg(g.Name, rootPath);
    // The local creation time through strftime, as the old text had it.
    const std::time_t t = g.CreationTime;
    std::tm local{};
    localtime_r(&t, &local);
    char buffer[128] = {};
    std::strftime(buffer, sizeof buffer, "\ncreated: %B %d %Y %H:%M:%S", &local);
    text += QString::fromLocal8Bit(buffer);
    text += g.UpdateOperation != 0 ? QStringLiteral("\nnot synchronized") : QStringLiteral("\nsynchronized");
    if (g.ImageCount > 0)
        text += QStringLiteral("\ncontains %1 %2")
                    .arg(g.ImageCount)
                    .arg(g.ImageCount == 1 ? QStringLiteral("image") : QStringLiteral("images"));
    else
        text += QStringLiteral("\ncontains no images");
    return text;
}

bool profileDiffers(const GalleryRecord& a, const GalleryRecord& b)
{
    // The tuples hold references, so nothing is copied. A field missing from this list is not
    // compared; a new record field must be added here to count as a change.
    const auto fields = [](const GalleryRecord& g) {
        return std::tie(g.GalleryID, g.RootID, g.ServerGalleryID, g.SeqNumber, g.Name, g.CreationType,
                        g.CreationTime, g.Published, g.GalleryType, g.EventDate, g.Category, g.Description,
                        g.Security, g.Pwd, g.Searchable, g.ShowCaption, g.ImagesPage, g.Background, g.Proof,
                        g.UpdateOperation, g.ImageCount);
    };
    return fields(a) != fields(b);
}

CheckOrderBlink::State CheckOrderBlink::tick(bool orderMode, int orderedImages)
{
    State s;
    if (orderMode) {
        s.down = true;
        return s;
    }
    if (orderedImages > 0) {
        // The counter starts at 0, so the first tick gives 1 (up) and the second 0 (down, with the
        // status). Order mode and an empty order leave it alone, and the blink later resumes where
        // it stopped.
        m_counter = (m_counter + 1) % 2;
        s.down = m_counter == 0;
    }
    if (s.down)
        s.status = QStringLiteral("You have %1 images required for the order fulfillment").arg(orderedImages);
    return s;
}

} // namespace zel::left
