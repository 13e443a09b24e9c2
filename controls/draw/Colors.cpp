/*
 * Converts between stored colour numbers and QColor, and answers the old system colour indexes
 * from a Qt palette. An index goes through paletteRole to a role and group, then through sysColor
 * to a QColor, and GetSysColor packs that into a number.
 */
#include "controls/draw/Colors.h"

// Qt
#include <QGuiApplication>

namespace zel::draw {

QColor toQColor(COLORREF c)
{
    if (c == CLR_DEFAULT || c == CLR_NONE)
        return QColor();
    // Red is the lowest byte: 0x0080FF gives red 255, green 128, blue 0.
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

COLORREF toColorRef(const QColor& c)
{
    // CLR_NONE does not survive a round trip: toQColor makes it invalid, and it comes back as
    // CLR_DEFAULT. Alpha is dropped.
    if (!c.isValid())
        return CLR_DEFAULT;
    return RGB(c.red(), c.green(), c.blue());
}

QColor resolve(COLORREF c, const QColor& fallback)
{
    return c == CLR_DEFAULT ? fallback : toQColor(c);
}

QPalette::ColorRole paletteRole(int index, QPalette::ColorGroup* group)
{
    if (group)
        *group = QPalette::Active;
    // Names sharing a number, such as COLOR_3DFACE and COLOR_BTNFACE, can have only one case label
    // between them.
    switch (index) {
    case COLOR_WINDOW: return QPalette::Base;
    case COLOR_WINDOWTEXT:
    case COLOR_MENUTEXT:
    case COLOR_CAPTIONTEXT: return QPalette::WindowText;
    case COLOR_HIGHLIGHT:
    case COLOR_MENUHILIGHT:
    case COLOR_ACTIVECAPTION:
    case COLOR_GRADIENTACTIVECAPTION: return QPalette::Highlight;
    case COLOR_HIGHLIGHTTEXT: return QPalette::HighlightedText;
    case COLOR_BTNFACE:
    case COLOR_MENU:
    case COLOR_MENUBAR:
    case COLOR_SCROLLBAR:
    case COLOR_APPWORKSPACE:
    case COLOR_BACKGROUND:
    case COLOR_ACTIVEBORDER:
    case COLOR_INACTIVEBORDER: return QPalette::Button;
    case COLOR_BTNTEXT: return QPalette::ButtonText;
    case COLOR_BTNSHADOW: return QPalette::Mid;
    case COLOR_3DDKSHADOW:
    case COLOR_WINDOWFRAME: return QPalette::Shadow;
    case COLOR_3DLIGHT: return QPalette::Midlight;
    case COLOR_BTNHIGHLIGHT: return QPalette::Light;
    case COLOR_GRAYTEXT:
    case COLOR_INACTIVECAPTIONTEXT:
        // Greyed text has no role of its own; it is WindowText in the Disabled group.
        if (group)
            *group = QPalette::Disabled;
        return QPalette::WindowText;
    case COLOR_INFOTEXT: return QPalette::ToolTipText;
    case COLOR_INFOBK: return QPalette::ToolTipBase;
    case COLOR_HOTLIGHT: return QPalette::Link;
    case COLOR_INACTIVECAPTION:
    case COLOR_GRADIENTINACTIVECAPTION: return QPalette::Dark;
    default: return QPalette::Window;
    }
}

QColor sysColor(int index, const QPalette& palette)
{
    QPalette::ColorGroup group = QPalette::Active;
    const QPalette::ColorRole role = paletteRole(index, &group);
    return palette.color(group, role);
}

QColor sysColor(int index)
{
    return sysColor(index, QGuiApplication::palette());
}

COLORREF GetSysColor(int index)
{
    // The result is a snapshot, so a caller that stores it must ask again after a palette change.
    return toColorRef(sysColor(index));
}

} // namespace zel::draw
