#pragma once

// Qt
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRect>

// System
#include <functional>

namespace zel::paint {

// The old 3-D rectangle: top and left edge in one colour, bottom and right
// edge (the last row and column inside the rectangle) in the other.
inline void draw3dRect(QPainter& p, const QRect& r, const QColor& topLeft, const QColor& bottomRight)
{
    p.fillRect(QRect(r.left(), r.top(), r.width() - 1, 1), topLeft);
    p.fillRect(QRect(r.left(), r.top(), 1, r.height() - 1), topLeft);
    p.fillRect(QRect(r.left() + r.width() - 1, r.top(), 1, r.height()), bottomRight);
    p.fillRect(QRect(r.left(), r.top() + r.height() - 1, r.width(), 1), bottomRight);
}

// A pixel counts as light when r + g + b > 382: the split the disabled and
// embossed looks use to decide which pixels are drawn.
inline bool isLight(QRgb c)
{
    return qRed(c) + qGreen(c) + qBlue(c) > 382;
}

// The disabled look of an image: its dark, opaque pixels drawn in
// `highlight` one pixel down and right, then in `shadow` in place. The
// result is one pixel wider and higher than the image.
QImage disabledLook(const QImage& image, const QColor& highlight, const QColor& shadow);
// The same with the pixels to draw chosen by `drawn`.
QImage disabledLook(const QImage& image, const QColor& highlight, const QColor& shadow,
                    const std::function<bool(QRgb)>& drawn);

} // namespace zel::paint
