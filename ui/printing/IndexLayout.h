#pragma once

// Local
#include "app/PrintSettings.h"

// Qt
#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

class QPaintDevice;

// The arithmetic of the printed index sheets, in printer pixels: the bands,
// the grid of cells and what goes in a cell. The printing only paints what
// these return.
namespace zel::print {

// The lengths and text heights one sheet layout is made from.
struct LayoutInput
{
    QSize page;          // the printable area
    int spacing = 0;     // L
    int headerHeight = 0; // Hh
    int footerHeight = 0; // Hf
    int captionHeight = 0; // Hc
    QSize box;           // W x H, the thumbnail box
    int columns = 1;
};

struct IndexLayout
{
    QRect page;
    QRect header;    // from the top, Hh + L high
    QRect footer;    // Hf high, ending L above the page's bottom
    QRect area;      // the thumbnail area, L inside both bands
    QSize box;
    int spacing = 0;
    int captionHeight = 0;
    int columns = 1;
    int columnWidth = 0;
    int rowHeight = 0;   // H + 3L + 2Hc
    int rowsPerPage = 1; // never less than 1
    int filesPerPage = 1;

    // The cell of the page's i-th file (0-based, row by row).
    QRect cell(int i) const;
    // The thumbnail box of a cell: column wide, H high, from the cell's top.
    QRect imageBox(const QRect& cell) const;
    // The caption lines of a cell: Hc high each, L apart, under the box.
    QRect captionLine(const QRect& cell, int line) const;
    // Pages for this many files (0 for none).
    int pageCount(int files) const;
};

IndexLayout makeLayout(const LayoutInput& in);

// The size an image of `image` pixels is printed at in the box: scaled by
// the smaller of the two ratios, never enlarged. Empty for an empty image.
QSize fittedSize(QSize image, QSize box);
// The image of `size` centred horizontally in the cell and vertically in the
// box.
QRect imageRect(const QRect& box, QSize size);
// How many boxes of this width fit across the page (integer division; 0 for
// a width of 0 or less).
int fittingColumns(int pageWidth, int boxWidth);

// The text with "&p" and "&n" made "&P" and "&N", then every "&N" replaced by
// the name and every "&P" by the page number.
QString ExpandHeaderCodes(const QString& text, const QString& name, int page);

// The second caption line: "<w>x<h>x<bits>bit <size/1024>KB".
QString captionProperties(int width, int height, int bitsPerPixel, quint32 fileSize);

// The names the unit combo box shows, in unit order.
QStringList unitDisplayNames();

// A settings font (`lfHeight` in tenths of a point) as a point font.
QFont printFont(const LOGFONT& lf);
// A chosen point font back into a settings font over `lf` (face cut to the
// length the settings keep, size in tenths of a point).
LOGFONT settingsFont(const QFont& font, const LOGFONT& lf);
// The height of a line of text in this font on the device.
int textHeight(const QFont& font, QPaintDevice* device);

} // namespace zel::print
