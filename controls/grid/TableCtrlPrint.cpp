// Printing of the grid, page by page, on a QPainter over a printer.
#include "controls/grid/TableCtrl.h"

// Local
#include "controls/grid/PrintLayout.h"

// Qt
#include <QApplication>
#include <QDateTime>
#include <QFontMetrics>
#include <QLocale>
#include <QPainter>
#include <QPrinter>
#include <QScreen>

using namespace zel::draw;

namespace {

// Shifts the drawing without changing its scale: the window keeps the logical page size and only
// its corner moves, by the negated origin. With an origin of (60, 0) the window starts at x = -60,
// so what is drawn at x 0 appears 60 logical units in from the left edge of the page.
void applyOrigin(QPainter& dc, QPoint origin, QSize logical)
{
    // The logical point `origin` is where (0, 0) of the drawing lands.
    dc.setWindow(QRect(-origin.x(), -origin.y(), logical.width(), logical.height()));
}

} // namespace

// The printed grid lines of one cell: its bottom (and top on row 0) for
// horizontal lines, its right edge for vertical ones; `leftEdge` adds the
// left border of a band.
void CTableCtrl::PrintCellLines(QPainter& dc, const RECT& rect, int row, int col, bool leftEdge)
{
    const QColor pen = Qt::black;
    if (m_nGridLines == 1 || m_nGridLines == 3) {
        // Cell rectangles hold their last pixel, so left - 1 is the right edge of the cell before.
        // Starting there joins the line to its neighbour's; column 0 has no neighbour to reach.
        line(dc, rect.left - (col == 0 ? 0 : 1), rect.bottom, rect.right + 1, rect.bottom, pen);
        if (row == 0)
            line(dc, rect.left, rect.top, rect.right + 1, rect.top, pen);
    }
    if (m_nGridLines == 2 || m_nGridLines == 3) {
        line(dc, rect.right, rect.top - (row == 0 ? 0 : 1), rect.right, rect.bottom + 1, pen);
        if (leftEdge)
            line(dc, rect.left - (col == 0 ? 0 : 1), rect.top - (row == 0 ? 0 : 1), rect.left - (col == 0 ? 0 : 1),
                 rect.bottom + 1, pen);
    }
}

// A negative argument keeps the present value, so one setting can be changed alone. Left and right
// count in character widths; header, footer and gap count in text lines, both measured in
// OnBeginPrinting.
void CTableCtrl::SetPrintMargins(int header, int footer, int left, int right, int top, int bottom, int gap)
{
    if (header >= 0)
        m_nHeaderHeight = header;
    if (footer >= 0)
        m_nFooterHeight = footer;
    if (left >= 0)
        m_nLeftMargin = left;
    if (right >= 0)
        m_nRightMargin = right;
    if (top >= 0)
        m_nTopMargin = top;
    if (bottom >= 0)
        m_nBottomMargin = bottom;
    if (gap >= 0)
        m_nGap = gap;
}

// A painter that has not begun has no device and gives false, as does a null one.
bool CTableCtrl::IsPrinterPainter(QPainter* dc) const
{
    return dc && dc->device() && dc->device()->devType() == QInternal::Printer;
}

// Works out the font, the logical page and the page count that OnPrint relies on, so it has to run
// before the first page. On the early return neither the font nor the page count is set.
void CTableCtrl::OnBeginPrinting(QPainter* dc, GridPrintInfo* info)
{
    if (!dc || !info || !dc->device())
        return;
    QPaintDevice* device = dc->device();
    const int printerDpiX = device->logicalDpiX();
    const int printerDpiY = device->logicalDpiY();
    const int screenDpiX = logicalDpiX();
    const int screenDpiY = logicalDpiY();

    LOGFONT lf;
    lf.lfHeight = -10;
    lf.lfWeight = 400;
    lf.lfFaceName = QStringLiteral("Arial");
    m_PrinterFont = std::make_unique<QFont>(toQFont(lf));
    const QFontMetrics fm(*m_PrinterFont, device);
    const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSATUVWXYZ");
    // The average advance over 52 characters serves as the character width, the unit of the side
    // margins; the font height is the line unit of header, footer and gap.
    m_CharSize = QSize(fm.horizontalAdvance(letters.left(52)) / 52, fm.height());

    const int marginsWidth = (m_nLeftMargin + m_nRightMargin) * m_CharSize.width();
    m_PaperSize = QSize(device->width(), device->height());
    if (m_bWysiwygPrinting) {
        // The paper is converted from printer to screen resolution and then cut to three quarters,
        // which makes the print larger. A width of 4800 at 600 dpi with a 96 dpi screen gives 4800
        // * 96 / 600 = 768, then 576 logical units.
        m_LogicalPageSize.setWidth(m_PaperSize.width() * screenDpiX / std::max(1, printerDpiX) * 3 / 4);
        m_LogicalPageSize.setHeight(m_PaperSize.height() * screenDpiY / std::max(1, printerDpiY) * 3 / 4);
    } else {
        // Here the page is made as wide as the whole table with its margins, so all columns land
        // on one sheet, and the height follows the paper's proportions. A width of 1000 on paper
        // of 4800 by 6600 gives a height of 1375. The product is formed in 64 bits because a wide
        // table could overflow an int.
        const int width = static_cast<int>(m_nTotalWidth) + marginsWidth;
        m_LogicalPageSize.setWidth(width);
        m_LogicalPageSize.setHeight(static_cast<int>(static_cast<long long>(width) * m_PaperSize.height() /
                                                     std::max(1, m_PaperSize.width())));
    }
    // What is left for the scrolling rows once header, footer, two gaps and the fixed rows,
    // repeated on each page, have taken their share.
    m_nPageHeight = m_LogicalPageSize.height() -
                    (m_nHeaderHeight + m_nFooterHeight + 2 * m_nGap) * m_CharSize.height() - GetFixedRowHeight();

    std::vector<int> heights;
    for (int row = m_nFixedRows; row < m_nRows; ++row)
        heights.push_back(GetRowHeight(row));
    m_nPageCount = zel::grid::pageCount(heights, m_nPageHeight);

    m_nPageWidth = m_LogicalPageSize.width() - GetFixedColumnWidth() - marginsWidth;
    m_nPageMultiplier = 1;
    if (m_bWysiwygPrinting) {
        std::vector<int> widths;
        for (int col = m_nFixedCols; col < m_nCols; ++col)
            widths.push_back(GetColumnWidth(col));
        // Columns that do not fit go to further pages, so each band of rows is printed this many
        // times. Three bands of rows with two pages of columns make six pages.
        m_nPageMultiplier = zel::grid::pageCount(widths, m_nPageWidth);
        m_nPageCount *= m_nPageMultiplier;
    }
    info->maxPage = m_nPageCount;
    info->currentPage = 1;
}

// Prints the page named by info->currentPage. The first row and column are worked out afresh from
// that number, so nothing is carried over from the page before.
void CTableCtrl::OnPrint(QPainter* dc, GridPrintInfo* info)
{
    // The font exists only between OnBeginPrinting and OnEndPrinting, so this also stops a page
    // printed outside that pair.
    if (!dc || !info || !m_PrinterFont)
        return;
    dc->save();
    dc->setFont(*m_PrinterFont);
    // The viewport is the paper in device units and the window is the logical page; the ratio of
    // the two is the print scale.
    dc->setViewport(QRect(QPoint(0, 0), m_PaperSize));
    const int lineHeight = m_CharSize.height();
    const int marginsWidth = (m_nLeftMargin + m_nRightMargin) * m_CharSize.width();
    m_PrintOrigin = QPoint(m_nLeftMargin * m_CharSize.width(), 0);
    applyOrigin(*dc, m_PrintOrigin, m_LogicalPageSize);

    info->drawRect = RECT{0, 0, m_LogicalPageSize.width() - marginsWidth, m_nHeaderHeight * lineHeight};
    PrintHeader(dc, info);
    // The origin goes past the fixed rows as well, straight to the body, because the row headings
    // are drawn first and stand beside the body rows.
    m_PrintOrigin.ry() += m_nHeaderHeight * lineHeight + m_nGap * lineHeight + GetFixedRowHeight();
    applyOrigin(*dc, m_PrintOrigin, m_LogicalPageSize);

    // Which band of rows and which page of columns this page shows.
    const int page = info->currentPage;
    const int row = zel::grid::pageRow(page, m_nPageMultiplier);
    const int column = zel::grid::pageColumn(page, m_nPageMultiplier);
    std::vector<int> heights;
    for (int r = m_nFixedRows; r < m_nRows; ++r)
        heights.push_back(GetRowHeight(r));
    // firstOfPage counts among the scrolling rows alone, so the fixed rows are added to get a grid
    // row.
    m_nCurrPrintRow = m_nFixedRows + zel::grid::firstOfPage(heights, m_nPageHeight, row);
    std::vector<int> widths;
    for (int c = m_nFixedCols; c < m_nCols; ++c)
        widths.push_back(GetColumnWidth(c));
    m_nPrintColumn = m_nFixedCols + zel::grid::firstOfPage(widths, m_nPageWidth, column + 1);

    // Reads m_nCurrPrintRow without moving it, so it has to come before the body loop, which
    // advances it.
    PrintRowHeadings(dc, info);

    m_PrintOrigin.ry() -= GetFixedRowHeight();
    applyOrigin(*dc, m_PrintOrigin, m_LogicalPageSize);
    const int savedWidth = m_nPageWidth;
    const int savedColumn = m_nPrintColumn;
    // The column headings span the fixed columns too, so the usable width grows for this one call.
    // On the first page of columns a start of 0 lets them run as one band. Both members are put
    // back afterwards because the body loop depends on them.
    m_nPageWidth += GetFixedColumnWidth();
    if (column == 0)
        m_nPrintColumn = 0;
    PrintColumnHeadings(dc, info);
    m_nPageWidth = savedWidth;
    m_nPrintColumn = savedColumn;
    m_PrintOrigin += QPoint(GetFixedColumnWidth(), GetFixedRowHeight());
    applyOrigin(*dc, m_PrintOrigin, m_LogicalPageSize);

    if (m_nCurrPrintRow >= m_nRows) {
        dc->restore();
        return;
    }

    RECT rect;
    // Edges are inclusive, so starting from -1 puts the first row's top at 0; a height of 20 then
    // gives 0 to 19 and the next row starts at 20.
    rect.bottom = -1;
    for (; m_nCurrPrintRow < m_nRows; ++m_nCurrPrintRow) {
        const int r = m_nCurrPrintRow;
        rect.top = rect.bottom + 1;
        rect.bottom = rect.top + GetRowHeight(r) - 1;
        if (rect.bottom > m_nPageHeight)
            break;
        rect.right = -1;
        for (int c = m_nPrintColumn; c < m_nCols; ++c) {
            rect.left = rect.right + 1;
            rect.right = rect.left + GetColumnWidth(c) - 1;
            if (rect.right > m_nPageWidth)
                break;
            if (CTableCellBase* cell = GetCell(r, c))
                cell->PrintCell(dc, r, c, rect);
            // The row at the top of the page is passed as row 0 whatever its index, so that it
            // gets a top line. On a page that begins with row 40, row 40 is passed as 0 and row 41
            // as itself.
            PrintCellLines(*dc, rect, r == m_nCurrPrintRow && rect.top == 0 ? 0 : r, c, c == 0);
        }
    }

    info->drawRect = RECT{0, 0, m_LogicalPageSize.width() - marginsWidth, m_nFooterHeight * lineHeight};
    // The footer is placed from the bottom of the logical page, so it stays put however few rows
    // were printed.
    m_PrintOrigin = QPoint(m_nLeftMargin * m_CharSize.width(), m_LogicalPageSize.height() - m_nFooterHeight * lineHeight);
    applyOrigin(*dc, m_PrintOrigin, m_LogicalPageSize);
    PrintFooter(dc, info);
    dc->restore();
}

void CTableCtrl::OnEndPrinting(QPainter*, GridPrintInfo*)
{
    m_PrinterFont.reset();
}

// Prints cells of one row from rect.right + 1 onwards and leaves rect.right at the last one, so a
// second call continues where the first ended. After fixed columns of 40 and 30 the next band
// starts at 70. bFirst gives the left border to one cell and is then cleared.
void CTableCtrl::PrintRowBand(int nFirstCol, int nEndCol, int& nRow, RECT& rect, QPainter* dc, bool& bFirst)
{
    for (int c = nFirstCol; c < nEndCol; ++c) {
        rect.left = rect.right + 1;
        rect.right = rect.left + GetColumnWidth(c) - 1;
        if (rect.right > m_nPageWidth)
            break;
        if (CTableCellBase* cell = GetCell(nRow, c))
            cell->PrintCell(dc, nRow, c, rect);
        PrintCellLines(*dc, rect, nRow, c, bFirst);
        bFirst = false;
    }
}

void CTableCtrl::PrintColumnHeadings(QPainter* dc, GridPrintInfo*)
{
    if (m_PrinterFont)
        dc->setFont(*m_PrinterFont);
    RECT rect;
    rect.bottom = -1;
    for (int row = 0; row < m_nFixedRows; ++row) {
        rect.top = rect.bottom + 1;
        rect.bottom = rect.top + GetRowHeight(row) - 1;
        rect.right = -1;
        bool first = true;
        // When the page starts beyond the fixed columns, these are printed as a band of their own,
        // and first is set again so that the second band gets a left border too.
        if (m_nPrintColumn >= m_nFixedCols) {
            PrintRowBand(0, m_nFixedCols, row, rect, dc, first);
            first = true;
        }
        PrintRowBand(m_nPrintColumn, m_nCols, row, rect, dc, first);
    }
}

void CTableCtrl::PrintRowHeadings(QPainter* dc, GridPrintInfo*)
{
    if (m_PrinterFont)
        dc->setFont(*m_PrinterFont);
    const QColor pen = Qt::black;
    RECT rect;
    rect.right = -1;
    for (int col = 0; col < m_nFixedCols; ++col) {
        rect.left = rect.right + 1;
        rect.right = rect.left + GetColumnWidth(col) - 1;
        rect.bottom = -1;
        bool firstOnPage = true;
        for (int row = m_nCurrPrintRow; row < m_nRows; ++row) {
            rect.top = rect.bottom + 1;
            rect.bottom = rect.top + GetRowHeight(row) - 1;
            if (rect.bottom > m_nPageHeight)
                break;
            if (CTableCellBase* cell = GetCell(row, col))
                cell->PrintCell(dc, row, col, rect);
            // PrintCellLines draws a top line for row 0 alone, so the heading's upper edge on a
            // page is drawn here, once per column and one unit above the body.
            if (firstOnPage && (m_nGridLines == 1 || m_nGridLines == 3))
                line(*dc, rect.left - (col == 0 ? 0 : 1), rect.top - 1, rect.right + 1, rect.top - 1, pen);
            firstOnPage = false;
            PrintCellLines(*dc, rect, row, col, col == 0);
        }
    }
}

void CTableCtrl::PrintHeader(QPainter* dc, GridPrintInfo* info)
{
    QString centre;
    // The nearest ancestor with a title supplies the centre text; the grid's own title is not
    // looked at.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (!w->windowTitle().isEmpty()) {
            centre = w->windowTitle();
            break;
        }
    const QString right = QApplication::applicationDisplayName();
    dc->save();
    QFont bold = m_PrinterFont ? *m_PrinterFont : dc->font();
    bold.setWeight(QFont::Bold);
    dc->setFont(bold);
    dc->setPen(Qt::black);
    if (!centre.isEmpty())
        drawText(*dc, info->drawRect, centre, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    if (!right.isEmpty())
        drawText(*dc, info->drawRect, right, DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    dc->restore();
    line(*dc, info->drawRect.left, info->drawRect.bottom, info->drawRect.right, info->drawRect.bottom, Qt::black);
}

void CTableCtrl::PrintFooter(QPainter* dc, GridPrintInfo* info)
{
    const QString left = QString::asprintf("Page %d of %d", info->currentPage, info->maxPage);
    // The time is taken page by page, so a long print can show different times.
    const QString right = QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat);
    line(*dc, info->drawRect.left, info->drawRect.top, info->drawRect.right, info->drawRect.top, Qt::black);
    dc->save();
    QFont bold = m_PrinterFont ? *m_PrinterFont : dc->font();
    bold.setWeight(QFont::Bold);
    dc->setFont(bold);
    dc->setPen(Qt::black);
    drawText(*dc, info->drawRect, left, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    drawText(*dc, info->drawRect, right, DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    dc->restore();
}

bool CTableCtrl::Print(QPrinter& printer)
{
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    GridPrintInfo info;
    OnBeginPrinting(&painter, &info);
    for (int page = 1; page <= info.maxPage; ++page) {
        // The painter already stands on the first page after begin, so a new one is asked for from
        // the second page on; asking after each page would leave a blank sheet at the end.
        if (page > 1)
            printer.newPage();
        info.currentPage = page;
        OnPrint(&painter, &info);
    }
    OnEndPrinting(&painter, &info);
    painter.end();
    return true;
}
