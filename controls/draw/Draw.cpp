/*
 * Carries out the old font, text, edge and image list operations with Qt. The DT_ bits of a text
 * call are split between textFlags, elideMode and stripPrefix, which drawText and measureText both
 * build on or share in part. Rectangles have exclusive right and bottom edges, so the last column
 * painted is right - 1 and the last row bottom - 1.
 */
#include "controls/draw/Draw.h"

// Qt
#include <QApplication>
#include <QFontMetrics>
#include <QPainter>

namespace zel::draw {

QFont toQFont(const LOGFONT& lf)
{
    // Starting from the application font means an empty face name or a zero height keeps the
    // application's choice.
    QFont font = QApplication::font();
    if (!lf.lfFaceName.isEmpty())
        font.setFamily(lf.lfFaceName);
    if (lf.lfHeight != 0)
        font.setPixelSize(std::abs(lf.lfHeight));
    // Weight 0 stands for normal, 400. Others are held to 100 to 900, so 50 becomes 100 and 1000
    // becomes 900.
    font.setWeight(static_cast<QFont::Weight>(std::clamp(lf.lfWeight == 0 ? 400 : lf.lfWeight, 100, 900)));
    font.setItalic(lf.lfItalic);
    font.setUnderline(lf.lfUnderline);
    font.setStrikeOut(lf.lfStrikeOut);
    return font;
}

LOGFONT toLogFont(const QFont& font)
{
    LOGFONT lf;
    int pixels = font.pixelSize();
    // pixelSize() is -1 for a font set in points, so the font's ascent is used as its height
    // instead.
    if (pixels <= 0)
        pixels = QFontMetrics(font).ascent();
    lf.lfHeight = -pixels;
    lf.lfWeight = font.weight();
    lf.lfItalic = font.italic();
    lf.lfUnderline = font.underline();
    lf.lfStrikeOut = font.strikeOut();
    lf.lfFaceName = font.family();
    return lf;
}

LOGFONT messageFont()
{
    return toLogFont(QApplication::font());
}

int textFlags(std::uint32_t format)
{
    int flags = 0;
    if (format & DT_CENTER)
        flags |= Qt::AlignHCenter;
    else if (format & DT_RIGHT)
        flags |= Qt::AlignRight;
    else
        flags |= Qt::AlignLeft;
    // Vertical alignment counts only on a single line, and word wrap only without DT_SINGLELINE;
    // otherwise the text starts at the top.
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            flags |= Qt::AlignVCenter;
        else if (format & DT_BOTTOM)
            flags |= Qt::AlignBottom;
        else
            flags |= Qt::AlignTop;
    } else {
        flags |= Qt::AlignTop;
        if (format & DT_WORDBREAK)
            flags |= Qt::TextWordWrap;
    }
    if (format & DT_EXPANDTABS)
        flags |= Qt::TextExpandTabs;
    if (format & DT_SINGLELINE)
        flags |= Qt::TextSingleLine;
    return flags;
}

Qt::TextElideMode elideMode(std::uint32_t format)
{
    if (format & DT_PATH_ELLIPSIS)
        return Qt::ElideMiddle;
    if (format & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS))
        return Qt::ElideRight;
    return Qt::ElideNone;
}

QString stripPrefix(const QString& text, std::uint32_t format)
{
    if ((format & DT_NOPREFIX) || !text.contains(QLatin1Char('&')))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Skips the marker and keeps whatever follows, so "&Save && Exit" becomes "Save & Exit". A
        // lone "&" at the end is dropped.
        if (text[i] == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        else if (text[i] == QLatin1Char('&'))
            continue;
        out += text[i];
    }
    return out;
}

void drawText(QPainter& painter, const RECT& rect, const QString& text, std::uint32_t format)
{
    if (text.isEmpty())
        return;
    QString shown = stripPrefix(text, format);
    const QRect r = rect.exclusive();
    const Qt::TextElideMode elide = elideMode(format);
    // The text is measured with the painter's current font, so the caller must set the font first.
    // Several lines are not shortened.
    if (elide != Qt::ElideNone && (format & DT_SINGLELINE))
        shown = painter.fontMetrics().elidedText(shown, elide, std::max(0, r.width()));
    if (format & DT_NOCLIP) {
        painter.drawText(r, textFlags(format) | Qt::TextDontClip, shown);
        return;
    }
    painter.save();
    // Intersecting keeps a clip the caller has set in force, and restore() brings it back
    // afterwards.
    painter.setClipRect(r, Qt::IntersectClip);
    painter.drawText(r, textFlags(format), shown);
    painter.restore();
}

QSize measureText(const QFontMetrics& metrics, const QString& text, std::uint32_t format, int wrapWidth)
{
    const QString shown = stripPrefix(text, format);
    if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE)) {
        // The height of 0 is no limit, since the bounding rectangle grows downwards; the width is
        // at least 1 so that there is something to wrap to.
        const QRect r = metrics.boundingRect(QRect(0, 0, std::max(1, wrapWidth), 0),
                                             textFlags(format) | Qt::TextWordWrap, shown);
        return r.size();
    }
    if (format & DT_SINGLELINE)
        return QSize(metrics.horizontalAdvance(shown), metrics.height());
    const QRect r = metrics.boundingRect(QRect(0, 0, 0, 0), textFlags(format), shown);
    // Empty text still measures one line high.
    return QSize(r.width(), std::max(r.height(), metrics.height()));
}

void fillRect(QPainter& painter, const RECT& rect, const QColor& color)
{
    if (!rect.isEmpty() && color.isValid())
        painter.fillRect(rect.exclusive(), color);
}

void frameRect(QPainter& painter, const RECT& rect, const QColor& color)
{
    if (rect.isEmpty())
        return;
    // The frame lies inside the rectangle: from (0, 0) to (10, 5), the bottom row is y = 4 and the
    // right column x = 9.
    painter.fillRect(QRect(rect.left, rect.top, rect.width(), 1), color);
    painter.fillRect(QRect(rect.left, rect.bottom - 1, rect.width(), 1), color);
    painter.fillRect(QRect(rect.left, rect.top, 1, rect.height()), color);
    painter.fillRect(QRect(rect.right - 1, rect.top, 1, rect.height()), color);
}

void line(QPainter& painter, int x1, int y1, int x2, int y2, const QColor& color)
{
    // Only the axis-parallel lines the controls draw: a fill is exact where
    // an antialiased or cosmetic pen could spill a pixel.
    if (y1 == y2) {
        // The start pixel is painted and the end pixel is not, in either direction: 2 to 6 fills 2
        // to 5, and 6 to 2 fills 6 down to 3.
        if (x1 != x2)
            painter.fillRect(QRect(x2 < x1 ? x2 + 1 : x1, y1, std::abs(x2 - x1), 1), color);
        return;
    }
    if (x1 == x2) {
        painter.fillRect(QRect(x1, y2 < y1 ? y2 + 1 : y1, 1, std::abs(y2 - y1)), color);
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(color, 0));
    painter.drawLine(x1, y1, x2, y2);
    painter.restore();
}

void drawEdge(QPainter& painter, const RECT& rect, unsigned edge, unsigned flags)
{
    RECT r = rect;
    // Paints one ring and then shrinks r by a pixel on the sides drawn, so the outer ring must
    // come before the inner one. Bottom and right are painted last and own the corners they share
    // with the left and top.
    const auto side = [&](bool raised, bool inner) {
        const QColor topLeft = raised ? sysColor(inner ? COLOR_3DLIGHT : COLOR_3DHIGHLIGHT)
                                      : sysColor(inner ? COLOR_3DDKSHADOW : COLOR_3DSHADOW);
        const QColor bottomRight = raised ? sysColor(inner ? COLOR_3DSHADOW : COLOR_3DDKSHADOW)
                                          : sysColor(inner ? COLOR_3DLIGHT : COLOR_3DHIGHLIGHT);
        if (r.isEmpty())
            return;
        if (flags & BF_TOP)
            painter.fillRect(QRect(r.left, r.top, r.width(), 1), topLeft);
        if (flags & BF_LEFT)
            painter.fillRect(QRect(r.left, r.top, 1, r.height()), topLeft);
        if (flags & BF_BOTTOM)
            painter.fillRect(QRect(r.left, r.bottom - 1, r.width(), 1), bottomRight);
        if (flags & BF_RIGHT)
            painter.fillRect(QRect(r.right - 1, r.top, 1, r.height()), bottomRight);
        r.deflate((flags & BF_LEFT) ? 1 : 0, (flags & BF_TOP) ? 1 : 0, (flags & BF_RIGHT) ? 1 : 0,
                  (flags & BF_BOTTOM) ? 1 : 0);
    };
    if (edge & (BDR_RAISEDOUTER | BDR_SUNKENOUTER))
        side(edge & BDR_RAISEDOUTER, false);
    if (edge & (BDR_RAISEDINNER | BDR_SUNKENINNER))
        side(edge & BDR_RAISEDINNER, true);
}

int ImageList::add(const QPixmap& pixmap)
{
    // An image of another size is stretched to the list's size without keeping its proportions.
    m_images.push_back(pixmap.size() == m_size ? pixmap : pixmap.scaled(m_size));
    return count() - 1;
}

bool ImageList::imageRect(int index, RECT& rect) const
{
    // A bad index leaves the caller's rect untouched.
    if (index < 0 || index >= count())
        return false;
    rect = RECT{0, 0, m_size.width() - 1, m_size.height() - 1};
    return true;
}

bool ImageList::draw(QPainter& painter, int index, int x, int y) const
{
    if (index < 0 || index >= count())
        return false;
    painter.drawPixmap(x, y, m_images[static_cast<size_t>(index)]);
    return true;
}

} // namespace zel::draw
