/*
 * Holds the rules behind the dialogs as free functions: conversions between stored settings and
 * widget positions, the image search with its thumbnails, and the check of a viewer path. The
 * conversions come in pairs, so a change to one side needs the matching change on the other. A
 * search goes from findImages, which filters the catalogue walk through wildcardMatch, to
 * findItemText and findThumbnail for showing each hit. No state is kept between calls.
 */
#include "ui/dialogs/DialogValues.h"

// Local
#include "platform/imaging/Imaging.h"
#include "store/db/CZELDB.h"

// Qt
#include <QFileInfo>
#include <QPainter>

// System
#include <algorithm>

namespace zel::dialogs {

namespace {
const QSize kLargePresets[] = {{400, 400}, {500, 500}, {600, 600}, {700, 700}, {800, 800}};
const QSize kLargeFallback{500, 500};
} // namespace

int loggingRadioIndex(int logging)
{
    switch (logging) {
    case 0:
        return 2;
    case 1:
        return 1;
    default:
        // Negative values land here too. Since index 0 converts back to 2, a stored 7 becomes 2
        // once it has passed through the dialog.
        return 0;
    }
}

int loggingFromRadioIndex(int index)
{
    return 2 - index;
}

int resizeComboIndex(int resizeParam)
{
    // Odd and outlying values are folded onto the three entries: 3 gives index 1, which is stored
    // back as 2, and 9 gives index 2, stored back as 4.
    return std::clamp(resizeParam / 2, 0, 2);
}

int resizeParamFromComboIndex(int index)
{
    return index * 2;
}

int tabFontPointSize(int tabFontHeight)
{
    // The sign is dropped, so -120 and 120 both read as 12 points; the way back always writes the
    // negative form, -120.
    return std::abs(tabFontHeight) / 10;
}

int tabFontHeightFromPointSize(int pointSize)
{
    return -10 * pointSize;
}

LargeThumbnailChoices largeThumbnailChoices(QSize current)
{
    LargeThumbnailChoices choices;
    for (const QSize& preset : kLargePresets) {
        // Only widths are compared: 600 x 450 selects the preset 600 x 600 at index 2. A current
        // size of 450 x 450 matches none and is appended at index 5.
        if (choices.selected < 0 && preset.width() == current.width())
            choices.selected = int(choices.sizes.size());
        choices.sizes.push_back(preset);
    }
    if (choices.selected < 0) {
        choices.selected = int(choices.sizes.size());
        choices.sizes.push_back(current);
    }
    return choices;
}

QString sizeText(QSize size)
{
    return QStringLiteral("%1 x %2").arg(size.width()).arg(size.height());
}

QSize chosenLargeThumbnail(const LargeThumbnailChoices& choices, int index)
{
    // Covers the -1 that a combo box reports when it has no current item.
    if (index < 0 || index >= int(choices.sizes.size()))
        return kLargeFallback;
    return choices.sizes[size_t(index)];
}

bool wildcardMatch(const QString& name, const QString& pattern)
{
    // Code points, so that '?' takes one character even outside the BMP.
    const QList<uint> n = name.toCaseFolded().toUcs4();
    const QList<uint> p = pattern.toCaseFolded().toUcs4();
    qsizetype ni = 0, pi = 0;
    qsizetype starPattern = -1, starName = 0;
    while (ni < n.size()) {
        // Tested before the literal comparison, so a '*' in the pattern is a wildcard even when
        // the name has a '*' at that place.
        if (pi < p.size() && p[pi] == '*') {
            starPattern = ++pi;
            starName = ni;
        } else if (pi < p.size() && (p[pi] == '?' || p[pi] == n[ni])) {
            ++pi;
            ++ni;
        } else if (starPattern >= 0) {
            // The last '*' takes one more character and the rest of the pattern is tried again.
            // For "abbc" against "a*bc", the second b fails against c, so matching resumes at that
            // b and succeeds. starName only moves forward, so the loop ends.
            pi = starPattern;
            ni = ++starName;
        } else {
            return false;
        }
    }
    // The name is used up; remaining stars match the empty run, so "a*" accepts "a".
    while (pi < p.size() && p[pi] == '*')
        ++pi;
    return pi == p.size();
}

std::vector<FindResult> findImages(CZELDB& db, const QString& pattern, int galleryId)
{
    std::vector<FindResult> results;
    if (pattern.isEmpty())
        return results;
    // One record serves the whole walk: it carries the requested gallery into the first call, is
    // refilled for each image, and is copied into the results on a match.
    FindResult r;
    r.galleryId = galleryId;
    for (bool more = db.FindFirstImage(r.galleryId, r.rootId, r.galleryName, r.imageId, r.fileName); more;
         more = db.FindNextImage(r.galleryId, r.rootId, r.galleryName, r.imageId, r.fileName)) {
        if (wildcardMatch(r.fileName, pattern))
            results.push_back(r);
    }
    return results;
}

QString findItemText(const FindResult& result, bool allGalleries)
{
    if (!allGalleries)
        return result.fileName;
    return result.fileName + QStringLiteral("\n[") + result.galleryName + QLatin1Char(']');
}

QImage findThumbnail(const QString& path, int resizeParam)
{
    using namespace zel::imaging;
    FileInfo info;
    if (readFileInfo(path, info) != Success)
        return {};
    QImage image;
    // Starting from a failure code sends files without a stamp down the same path as files whose
    // stamp can't be read: the image itself is decoded.
    int status = ErrorNoStamp;
    if (info.flags & InfoHasStamp)
        status = readStamp(path, image);
    if (status != Success) {
        const QSize box(kFindThumbnailSize, kFindThumbnailSize);
        // The decoder's smallest scale that still covers the box, so the
        // resize below does the shrinking with the chosen method.
        const QSize fitted = fitWithin(QSize(info.width, info.height), box);
        if (loadImageAtLeast(path, fitted.isEmpty() ? box : fitted, image) != Success)
            return {};
    }
    if (image.isNull())
        return {};
    const double scale =
        std::min(double(kFindThumbnailSize) / image.width(), double(kFindThumbnailSize) / image.height());
    if (scale < 1) {
        // At least one pixel each way: 6400 x 10 scales by 0.01, which would otherwise cut the
        // height to 0. A 256 x 128 image becomes 64 x 32.
        const QSize size(std::max(1, int(image.width() * scale)), std::max(1, int(image.height() * scale)));
        if (resize(image, size, resizeMethodFromSetting(resizeParam)) != Success)
            return {};
    }
    QImage tile(kFindThumbnailSize, kFindThumbnailSize, QImage::Format_RGB32);
    tile.fill(Qt::black);
    QPainter painter(&tile);
    // Smaller images keep their size and are centred: 30 x 20 is drawn at 17, 22.
    painter.drawImage((kFindThumbnailSize - image.width()) / 2, (kFindThumbnailSize - image.height()) / 2,
                      image);
    return tile;
}

QString viewerPathRefusal(const QString& path)
{
    if (path.isEmpty())
        return QString(); // no viewer: files open with the desktop's program
    const QFileInfo file(path);
    if (!file.exists())
        return QStringLiteral("The file %1 doesn't exist.").arg(path);
    // Folders are told apart before the executable test, since a folder can carry the execute
    // permission and deserves its own message.
    if (file.isDir())
        return QStringLiteral("%1 is a folder, not a program.").arg(path);
    if (!file.isFile() || !file.isExecutable())
        return QStringLiteral("The file %1 is not a program that can be started.").arg(path);
    return QString();
}

} // namespace zel::dialogs
