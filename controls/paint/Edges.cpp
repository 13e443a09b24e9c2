/*
 * Turns an image into its disabled look; both overloads meet in the second, which stamps the
 * chosen pixels twice into a transparent image.
 */
#include "controls/paint/Edges.h"

namespace zel::paint {

QImage disabledLook(const QImage& image, const QColor& highlight, const QColor& shadow)
{
    return disabledLook(image, highlight, shadow, [](QRgb c) { return qAlpha(c) >= 128 && !isLight(c); });
}

QImage disabledLook(const QImage& image, const QColor& highlight, const QColor& shadow,
                    const std::function<bool(QRgb)>& drawnPixel)
{
    const QImage src = image.convertToFormat(QImage::Format_ARGB32);
    QImage out(src.size() + QSize(1, 1), QImage::Format_ARGB32);
    out.fill(Qt::transparent);
    auto drawn = [&](int x, int y) { return drawnPixel(src.pixel(x, y)); };
    for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x)
            if (drawn(x, y))
                out.setPixel(x + 1, y + 1, highlight.rgba());
    // Shadow goes last and wins where both fall: if only (0,0) and (1,1) are drawn, (1,1) ends in
    // shadow and (2,2) in highlight.
    for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x)
            if (drawn(x, y))
                out.setPixel(x, y, shadow.rgba());
    return out;
}

} // namespace zel::paint
