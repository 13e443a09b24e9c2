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
#include <vector>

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

// qt6ct's "darker" scheme: fields lighter than the window, white text.
inline QPalette darkerDesktopPalette()
{
    // The scheme's roles in the order qt6ct writes them.
    const char* roles[] = {"#ffffff", "#424245", "#979797", "#5e5c5b", "#302f2e", "#4a4947", "#ffffff",
                           "#ffffff", "#ffffff", "#3d3d3d", "#222020", "#e7e4e0", "#12608a", "#f9f9f9",
                           "#0986d3", "#a70b06", "#5c5b5a", "#ffffff", "#3f3f36", "#ffffff"};
    const QPalette::ColorRole order[] = {
        QPalette::WindowText, QPalette::Button,     QPalette::Light,           QPalette::Midlight,
        QPalette::Dark,       QPalette::Mid,        QPalette::Text,            QPalette::BrightText,
        QPalette::ButtonText, QPalette::Base,       QPalette::Window,          QPalette::Shadow,
        QPalette::Highlight,  QPalette::HighlightedText, QPalette::Link,       QPalette::LinkVisited,
        QPalette::AlternateBase, QPalette::NoRole,  QPalette::ToolTipBase,     QPalette::ToolTipText};
    QPalette p;
    for (int i = 0; i < 20; ++i)
        if (order[i] != QPalette::NoRole)
            p.setColor(order[i], QColor(QLatin1String(roles[i])));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
    return p;
}

// A high-contrast scheme: white text on black windows, fields and buttons,
// a bright highlight with black text on it.
inline QPalette whiteOnBlackDesktopPalette()
{
    const QColor black(Qt::black), white(Qt::white);
    QPalette p(white, black, QColor(0x80, 0x80, 0x80), QColor(0x60, 0x60, 0x60), QColor(0xC0, 0xC0, 0xC0), white,
               white, black, black);
    p.setColor(QPalette::ButtonText, white);
    p.setColor(QPalette::Highlight, QColor(0x1A, 0xEB, 0xFF));
    p.setColor(QPalette::HighlightedText, black);
    p.setColor(QPalette::AlternateBase, black);
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x3F, 0xF2, 0x3F));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x3F, 0xF2, 0x3F));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x3F, 0xF2, 0x3F));
    return p;
}

// An airy light scheme: a near-white window, white fields, pale shades for
// every edge and a pale highlight.
inline QPalette airyDesktopPalette()
{
    const QColor window(0xF7, 0xF7, 0xF8), field(Qt::white), text(0x23, 0x26, 0x29);
    QPalette p(text, QColor(0xFA, 0xFA, 0xFB), Qt::white, QColor(0xE6, 0xE7, 0xE9), QColor(0xDD, 0xDE, 0xE0), text,
               Qt::white, field, window);
    p.setColor(QPalette::Mid, QColor(0xE3, 0xE4, 0xE6));
    p.setColor(QPalette::Shadow, QColor(0xCC, 0xCD, 0xCF));
    p.setColor(QPalette::Highlight, QColor(0x9C, 0xD3, 0xF0));
    p.setColor(QPalette::HighlightedText, text);
    p.setColor(QPalette::AlternateBase, QColor(0xFB, 0xFB, 0xFC));
    return p;
}

struct DesktopPalette
{
    const char* name;
    QPalette palette;
};

// The light palette, two dark ones (Plasma's, with fields darker than the
// window, and qt6ct's, with fields lighter), white on black and an airy
// light one.
inline std::vector<DesktopPalette> desktopPalettes()
{
    return {{"light", lightDesktopPalette()},
            {"Breeze Dark", darkDesktopPalette()},
            {"qt6ct darker", darkerDesktopPalette()},
            {"white on black", whiteOnBlackDesktopPalette()},
            {"airy", airyDesktopPalette()}};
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

// How far an edge stands out from `background` along its run: for each
// step along `side` (horizontal when wider than high) the most contrasting
// pixel across its thickness, and of those the level that nine in ten steps
// reach. A line of faint pixels with one dark speck is not an edge.
inline double edgeContrast(const QImage& shot, const QRect& side, const QColor& background)
{
    const QRect inside = side & shot.rect();
    if (inside.isEmpty())
        return 1.0;
    const bool across = inside.width() >= inside.height();
    std::vector<double> steps;
    const int length = across ? inside.width() : inside.height();
    for (int i = 0; i < length; ++i) {
        const QRect slice = across ? QRect(inside.left() + i, inside.top(), 1, inside.height())
                                   : QRect(inside.left(), inside.top() + i, inside.width(), 1);
        steps.push_back(mostContrast(shot, slice, background));
    }
    std::sort(steps.begin(), steps.end());
    return steps[steps.size() / 10];
}

} // namespace zel::test
