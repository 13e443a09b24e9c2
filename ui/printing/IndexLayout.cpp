/*
 * Computes the geometry of a printed page of images, each with two caption lines, along with its
 * header text and fonts. makeLayout fixes the measures once; cell then gives a file's place, and
 * imageBox and captionLine divide that cell. fittedSize and imageRect scale and centre one image
 * in a box. The text and font helpers do not depend on the layout.
 */
#include "ui/printing/IndexLayout.h"

// Qt
#include <QFontMetrics>

// System
#include <algorithm>
#include <cmath>

namespace zel::print {

// `i` counts from 0 within one page: with 3 columns, 4 is column 1 of row 1. An index past
// filesPerPage is not wrapped and lands below the area.
QRect IndexLayout::cell(int i) const
{
    const int column = i % columns;
    const int row = i / columns;
    return QRect(page.left() + column * columnWidth, area.top() + row * rowHeight, columnWidth, rowHeight);
}

QRect IndexLayout::imageBox(const QRect& c) const { return QRect(c.left(), c.top(), c.width(), box.height()); }

QRect IndexLayout::captionLine(const QRect& c, int line) const
{
    const int top = c.top() + box.height() + spacing + line * (captionHeight + spacing);
    return QRect(c.left(), top, c.width(), captionHeight);
}

// Rounds up: 13 files at 6 a page give (13 + 5) / 6 = 3 pages.
int IndexLayout::pageCount(int files) const { return files <= 0 ? 0 : (files + filesPerPage - 1) / filesPerPage; }

IndexLayout makeLayout(const LayoutInput& in)
{
    IndexLayout l;
    l.page = QRect(QPoint(0, 0), in.page);
    l.spacing = in.spacing;
    l.captionHeight = in.captionHeight;
    l.box = in.box;
    // Column width and cell positions divide by this, so it must not be 0.
    l.columns = std::max(1, in.columns);
    l.header = QRect(0, 0, in.page.width(), in.headerHeight + in.spacing);
    const int footerBottom = in.page.height() - in.spacing;
    l.footer = QRect(0, footerBottom - in.footerHeight, in.page.width(), in.footerHeight);
    // QRect::bottom() is the last row inside, hence the + 1. With page height 1000, header 40,
    // footer 30 and spacing 10, the area starts at 60 and ends before 950, 890 high.
    const int areaTop = l.header.bottom() + 1 + in.spacing;
    const int areaBottom = l.footer.top() - in.spacing; // exclusive
    l.area = QRect(0, areaTop, in.page.width(), std::max(0, areaBottom - areaTop));
    // One gap follows the box and one each caption line: box 100, spacing 5 and captions 12 make
    // 139.
    l.rowHeight = in.box.height() + 3 * in.spacing + 2 * in.captionHeight;
    // At least one row, even if it overruns a short area, so filesPerPage is never 0 where
    // pageCount divides by it.
    l.rowsPerPage = l.rowHeight > 0 ? std::max(1, l.area.height() / l.rowHeight) : 1;
    l.columnWidth = in.page.width() / l.columns;
    l.filesPerPage = l.rowsPerPage * l.columns;
    return l;
}

QSize fittedSize(QSize image, QSize box)
{
    if (image.width() <= 0 || image.height() <= 0)
        return QSize();
    // The 1.0 prevents enlarging. 400 x 200 in a 100 x 100 box scales by 0.25 to 100 x 50.
    const double scale = std::min({1.0, double(box.width()) / image.width(), double(box.height()) / image.height()});
    if (scale >= 1.0)
        return image;
    // Keeps a very thin image from losing a side: 1000 x 2 at 0.1 becomes 100 x 1.
    return QSize(std::max(1, int(image.width() * scale)), std::max(1, int(image.height() * scale)));
}

QRect imageRect(const QRect& box, QSize size)
{
    return QRect(box.left() + (box.width() - size.width()) / 2, box.top() + (box.height() - size.height()) / 2,
                 size.width(), size.height());
}

// Gives 0 when the box is wider than the page; makeLayout treats that as one column.
int fittingColumns(int pageWidth, int boxWidth) { return boxWidth > 0 ? pageWidth / boxWidth : 0; }

QString ExpandHeaderCodes(const QString& text, const QString& name, int page)
{
    QString s = text;
    // Lower-case codes are folded before the name goes in, so a "&p" inside the name is untouched.
    s.replace(QLatin1String("&p"), QLatin1String("&P"));
    s.replace(QLatin1String("&n"), QLatin1String("&N"));
    // Both codes in one pass, so a name holding "&P" stays as it is.
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        // The bounds test lets a final "&" through as plain text. "&N - &p" with name Cats and
        // page 2 gives "Cats - 2".
        if (s[i] == u'&' && i + 1 < s.size() && (s[i + 1] == u'N' || s[i + 1] == u'P')) {
            out += s[i + 1] == u'N' ? name : QString::number(page);
            ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

QString captionProperties(int width, int height, int bitsPerPixel, quint32 fileSize)
{
    return QString::asprintf("%dx%dx%dbit %.0fKB", width, height, bitsPerPixel, double(fileSize) / 1024.0);
}

QStringList unitDisplayNames()
{
    return {QStringLiteral("Pixels"), QStringLiteral("Inches"), QStringLiteral("Millimetres"),
            QStringLiteral("Centimetres")};
}

QFont printFont(const LOGFONT& lf)
{
    QFont font(lf.lfFaceName);
    // lfHeight counts tenths of a point here: 120 is 12 pt, and 0 or less falls back to 10 pt.
    font.setPointSizeF(lf.lfHeight > 0 ? lf.lfHeight / 10.0 : 10.0);
    font.setWeight(QFont::Weight(std::clamp(lf.lfWeight > 0 ? lf.lfWeight : 400, 100, 900)));
    font.setItalic(lf.lfItalic);
    font.setUnderline(lf.lfUnderline);
    font.setStrikeOut(lf.lfStrikeOut);
    return font;
}

LOGFONT settingsFont(const QFont& font, const LOGFONT& lf)
{
    // Starts from the old record, so fields not set below keep their values.
    LOGFONT out = lf;
    out.lfFaceName = font.family().left(MaxFaceName);
    // A font sized in pixels reports -1 points; the old height then stays.
    if (font.pointSizeF() > 0)
        out.lfHeight = int(std::lround(font.pointSizeF() * 10));
    out.lfWeight = font.weight();
    out.lfItalic = font.italic();
    out.lfUnderline = font.underline();
    out.lfStrikeOut = font.strikeOut();
    return out;
}

// Measured for `device`, so the height is in that device's own pixels.
int textHeight(const QFont& font, QPaintDevice* device) { return QFontMetrics(font, device).height(); }

} // namespace zel::print
