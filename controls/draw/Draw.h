#pragma once

// Local
#include "controls/draw/Colors.h"

// Qt
#include <QFont>
#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QString>

// System
#include <cstdint>
#include <vector>

class QPainter;
class QFontMetrics;

// A rectangle as the controls' arithmetic knows it: four edges. Whether the
// right and bottom edges are inside depends on the caller (a grid cell's are,
// a fill's are not); `exclusive()` and `inclusive()` say which one is meant
// when it becomes a QRect.
struct RECT
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool isEmpty() const { return right <= left || bottom <= top; }
    bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    void inflate(int l, int t, int r, int b)
    {
        left -= l;
        top -= t;
        right += r;
        bottom += b;
    }
    void deflate(int l, int t, int r, int b) { inflate(-l, -t, -r, -b); }
    void offset(int dx, int dy)
    {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
    }
    // The pixels left..right-1, top..bottom-1.
    QRect exclusive() const { return QRect(left, top, right - left, bottom - top); }
    // The pixels left..right, top..bottom.
    QRect inclusive() const { return QRect(left, top, right - left + 1, bottom - top + 1); }
    bool operator==(const RECT&) const = default;
};

// A font description as the system stores one: height in pixels (negative
// = character height), weight 100..900, escapement in tenths of a degree.
struct LOGFONT
{
    int lfHeight = 0;
    int lfWidth = 0;
    int lfEscapement = 0;
    int lfOrientation = 0;
    int lfWeight = 400;
    bool lfItalic = false;
    bool lfUnderline = false;
    bool lfStrikeOut = false;
    int lfCharSet = 1;
    QString lfFaceName;
    bool operator==(const LOGFONT&) const = default;
};

// Text-drawing flags, with their old values because cells store them.
enum DrawTextFlags : std::uint32_t {
    DT_TOP = 0x0,
    DT_LEFT = 0x0,
    DT_CENTER = 0x1,
    DT_RIGHT = 0x2,
    DT_VCENTER = 0x4,
    DT_BOTTOM = 0x8,
    DT_WORDBREAK = 0x10,
    DT_SINGLELINE = 0x20,
    DT_EXPANDTABS = 0x40,
    DT_NOCLIP = 0x100,
    DT_CALCRECT = 0x400,
    DT_NOPREFIX = 0x800,
    DT_PATH_ELLIPSIS = 0x4000,
    DT_END_ELLIPSIS = 0x8000,
    DT_WORD_ELLIPSIS = 0x40000,
};

// Edge kinds of the old 3-D edge call.
enum EdgeFlags : unsigned {
    BDR_RAISEDOUTER = 0x1,
    BDR_SUNKENOUTER = 0x2,
    BDR_RAISEDINNER = 0x4,
    BDR_SUNKENINNER = 0x8,
    EDGE_RAISED = BDR_RAISEDOUTER | BDR_RAISEDINNER,
    EDGE_SUNKEN = BDR_SUNKENOUTER | BDR_SUNKENINNER,
    BF_LEFT = 0x1,
    BF_TOP = 0x2,
    BF_RIGHT = 0x4,
    BF_BOTTOM = 0x8,
    BF_RECT = 0xF,
};

namespace zel::draw {

QFont toQFont(const LOGFONT& lf);
LOGFONT toLogFont(const QFont& font);
// The font the old system called the message font: the application font.
LOGFONT messageFont();
// True for a font whose text runs upwards or downwards.
inline bool isVerticalFont(const LOGFONT& lf) { return lf.lfEscapement == 900 || lf.lfEscapement == -900; }

// Text-drawing flags to Qt's alignment and wrapping.
int textFlags(std::uint32_t format);
// Elision mode for the ellipsis flags; Qt::ElideNone without one.
Qt::TextElideMode elideMode(std::uint32_t format);
// Removes the mnemonic marks ("&x" -> "x", "&&" -> "&") unless the format
// says the text has none.
QString stripPrefix(const QString& text, std::uint32_t format);
// Draws text in the rectangle (exclusive edges) as the flags say. Single-line
// texts with an ellipsis flag are elided to the width.
void drawText(QPainter& painter, const RECT& rect, const QString& text, std::uint32_t format);
// The size the text needs: one line, or with DT_WORDBREAK (and not
// DT_SINGLELINE) wrapped at the given width.
QSize measureText(const QFontMetrics& metrics, const QString& text, std::uint32_t format, int wrapWidth = 0);

// Fills the rectangle's pixels left..right-1, top..bottom-1.
void fillRect(QPainter& painter, const RECT& rect, const QColor& color);
// Frames the rectangle (exclusive edges) with a one-pixel line.
void frameRect(QPainter& painter, const RECT& rect, const QColor& color);
// A one-pixel line from a to b, the end point not drawn, as the old
// line-to call did.
void line(QPainter& painter, int x1, int y1, int x2, int y2, const QColor& color);
// The old 3-D edge: the given edge kinds on the given sides of the rectangle
// (exclusive edges), in the palette's light and shadow colours.
void drawEdge(QPainter& painter, const RECT& rect, unsigned edge, unsigned flags);

// Images of cells and menus, all of one size; the index is the image number.
class ImageList
{
public:
    explicit ImageList(QSize size = QSize(16, 16)) : m_size(size) {}
    int add(const QPixmap& pixmap);
    int count() const { return static_cast<int>(m_images.size()); }
    QSize imageSize() const { return m_size; }
    // The image's rectangle with inclusive edges ((0,0)-(w-1,h-1)); false for
    // an index outside the list.
    bool imageRect(int index, RECT& rect) const;
    bool draw(QPainter& painter, int index, int x, int y) const;

private:
    QSize m_size;
    std::vector<QPixmap> m_images;
};

} // namespace zel::draw
