#pragma once

// A light and a dark desktop palette, and how far a drawn area stands out
// from its background, for the tests that check what stays readable.

#include "core/ui/Contrast.h"

// Qt
#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QStyle>

// System
#include <algorithm>

namespace zel::test {

// The style's own light palette.
inline QPalette lightDesktopPalette()
{
    return QApplication::style()->standardPalette();
}

// A dark desktop as Plasma's dark scheme gives it: fields darker than the
// window, light text.
inline QPalette darkDesktopPalette()
{
    const QColor window(0x31, 0x36, 0x3B), field(0x23, 0x26, 0x29), text(0xEF, 0xF0, 0xF1);
    QPalette p(text, window, window.lighter(130), window.darker(130), window.darker(110), text, text, field, window);
    p.setColor(QPalette::Highlight, QColor(0x3D, 0xAE, 0xE9));
    p.setColor(QPalette::HighlightedText, text);
    p.setColor(QPalette::AlternateBase, window);
    return p;
}

// The highest contrast of a pixel of `area` in `shot` with `background`
// (WCAG relative luminance, 1 to 21).
inline double mostContrast(const QImage& shot, const QRect& area, const QColor& background)
{
    double most = 1.0;
    const QRect inside = area & shot.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            most = std::max(most, zel::ui::contrastRatio(shot.pixelColor(x, y), background));
    return most;
}

} // namespace zel::test
