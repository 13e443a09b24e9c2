#pragma once

// Qt
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

// What the preview bar and the image buttons compute, without widgets: the
// preview image with its proof watermark, and the thumbnail fit.

namespace zel::preview {

struct PreviewImage
{
    QImage image;        // decoded at a size not below the screen (less for a small file)
    QSize natural;       // the file's own size
    bool marked = false; // the proof watermark lies under it
};

// Loads the file for the preview: decoded at a size not below `minimum` and
// the file's size read from its header. With `withProof`, the watermark of
// `proofKind` (the full-size form, in the catalogue's folder) is laid under
// the image, as the proof upload does; a kind without a picture, or one that
// isn't there, leaves the image unmarked. Answers the imaging status.
int loadPreviewImage(const QString& path, QSize minimum, int proofKind, bool withProof, PreviewImage& out);

// a * b / c rounded to nearest, halves away from zero; -1 when c is 0.
int MulDiv(int a, int b, int c);

// The picture fitted into the item keeping its aspect ratio: full height and
// centred across when the item is relatively wider, else full width and
// centred down. Empty for an empty picture.
QRect fitPicture(const QRect& item, QSize picture);

} // namespace zel::preview
