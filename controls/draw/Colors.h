#pragma once

// Qt
#include <QColor>
#include <QPalette>

// System
#include <cstdint>

// Colour values as the system stores them: 0x00BBGGRR, with markers for
// "use the default" and "none". Settings and grid attributes keep these
// numbers; painting turns them into QColor here and nowhere else.
using COLORREF = std::uint32_t;

constexpr COLORREF CLR_DEFAULT = 0xFF000000u;
constexpr COLORREF CLR_NONE = 0xFFFFFFFFu;

constexpr COLORREF RGB(int r, int g, int b)
{
    return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int GetRValue(COLORREF c) { return static_cast<int>(c & 0xFF); }
constexpr int GetGValue(COLORREF c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int GetBValue(COLORREF c) { return static_cast<int>((c >> 16) & 0xFF); }

// The old system colour indexes.
enum SysColor : int {
    COLOR_SCROLLBAR = 0,
    COLOR_BACKGROUND = 1,
    COLOR_ACTIVECAPTION = 2,
    COLOR_INACTIVECAPTION = 3,
    COLOR_MENU = 4,
    COLOR_WINDOW = 5,
    COLOR_WINDOWFRAME = 6,
    COLOR_MENUTEXT = 7,
    COLOR_WINDOWTEXT = 8,
    COLOR_CAPTIONTEXT = 9,
    COLOR_ACTIVEBORDER = 10,
    COLOR_INACTIVEBORDER = 11,
    COLOR_APPWORKSPACE = 12,
    COLOR_HIGHLIGHT = 13,
    COLOR_HIGHLIGHTTEXT = 14,
    COLOR_BTNFACE = 15,
    COLOR_3DFACE = 15,
    COLOR_BTNSHADOW = 16,
    COLOR_3DSHADOW = 16,
    COLOR_GRAYTEXT = 17,
    COLOR_BTNTEXT = 18,
    COLOR_INACTIVECAPTIONTEXT = 19,
    COLOR_BTNHIGHLIGHT = 20,
    COLOR_3DHILIGHT = 20,
    COLOR_3DHIGHLIGHT = 20,
    COLOR_3DDKSHADOW = 21,
    COLOR_3DLIGHT = 22,
    COLOR_INFOTEXT = 23,
    COLOR_INFOBK = 24,
    COLOR_HOTLIGHT = 26,
    COLOR_GRADIENTACTIVECAPTION = 27,
    COLOR_GRADIENTINACTIVECAPTION = 28,
    COLOR_MENUHILIGHT = 29,
    COLOR_MENUBAR = 30,
};

namespace zel::draw {

// A stored colour to QColor; CLR_DEFAULT and CLR_NONE have no colour of
// their own (invalid QColor): the caller resolves its default.
QColor toQColor(COLORREF c);
COLORREF toColorRef(const QColor& c);
// A colour, or the fallback when it is CLR_DEFAULT.
QColor resolve(COLORREF c, const QColor& fallback);

// The one mapping of the old system colours to palette roles.
QPalette::ColorRole paletteRole(int sysColor, QPalette::ColorGroup* group = nullptr);
QColor sysColor(int sysColor, const QPalette& palette);
QColor sysColor(int sysColor); // the application palette
COLORREF GetSysColor(int sysColor);

} // namespace zel::draw
