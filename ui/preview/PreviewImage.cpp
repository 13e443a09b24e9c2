/*
 * Prepares a file's image for the preview and computes where a picture sits in a rectangle.
 * Loading goes header, pixels, then the optional watermark; only the first two steps can make it
 * fail. The fit is done in whole numbers through MulDiv.
 */
#include "ui/preview/PreviewImage.h"

#include "core/trace/Trace.h"
#include "platform/imaging/Imaging.h"
#include "store/thumbs/Thumbnails.h"

// System
#include <cstdint>
#include <cstdlib>

namespace imaging = zel::imaging;

namespace zel::preview {

int loadPreviewImage(const QString& path, QSize minimum, int proofKind, bool withProof, PreviewImage& out)
{
    // Clears what an earlier call left, so `marked` starts false on every path.
    out = PreviewImage();
    imaging::FileInfo info;
    int rc = imaging::readFileInfo(path, info);
    if (rc != imaging::Success)
        return rc;
    rc = imaging::loadImageAtLeast(path, minimum, out.image);
    if (rc != imaging::Success) {
        out = PreviewImage();
        return rc;
    }
    out.natural = QSize(info.width, info.height);
    // A header that gives no usable size falls back to the decoded one.
    if (out.natural.isEmpty())
        out.natural = out.image.size();
    if (!withProof)
        return imaging::Success;
    QString watermarkPath;
    GetProofFileName(watermarkPath, proofKind, false, false);
    if (watermarkPath.isEmpty())
        return imaging::Success;
    QImage watermark;
    // `marked` is set only when the watermark was both loaded and applied; a failure is traced and
    // the plain image still counts as success.
    if (imaging::loadImage(watermarkPath, watermark) == imaging::Success &&
        imaging::underlay(out.image, watermark) == imaging::Success)
        out.marked = true;
    else
        WriteTrace('W', 0, "Preview", "water mark %s not shown", qPrintable(watermarkPath));
    return imaging::Success;
}

int MulDiv(int a, int b, int c)
{
    if (c == 0)
        return -1;
    // The 64-bit product keeps a * b from overflowing. Rounding is done on magnitudes and the sign
    // put back last: 7 * 1 / 2 gives (7 + 1) / 2 = 4, and -7 gives -4. The quotient itself must
    // fit an int.
    const std::int64_t product = std::int64_t(a) * b;
    const std::int64_t half = std::llabs(c) / 2;
    const bool negative = (product < 0) != (c < 0);
    const std::int64_t magnitude = (std::llabs(product) + half) / std::llabs(c);
    return int(negative ? -magnitude : magnitude);
}

QRect fitPicture(const QRect& item, QSize picture)
{
    if (picture.isEmpty() || item.isEmpty())
        return {};
    const int w = item.width();
    const int h = item.height();
    // Tests the height the picture would need at full width. In a 120 x 120 item, 200 x 100 needs
    // 60 and lands 30 down; 100 x 200 needs 240, so it becomes 60 wide, 30 across. Small pictures
    // are enlarged.
    if (MulDiv(w, picture.height(), picture.width()) >= h) {
        const int width = MulDiv(h, picture.width(), picture.height());
        return QRect(item.left() + (w - width) / 2, item.top(), width, h);
    }
    const int height = MulDiv(w, picture.height(), picture.width());
    return QRect(item.left(), item.top() + (h - height) / 2, w, height);
}

} // namespace zel::preview
