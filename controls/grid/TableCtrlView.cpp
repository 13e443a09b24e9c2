// Geometry, painting, scrolling and sizing of the grid.
#include "controls/grid/TableCtrl.h"

// Local
#include "controls/grid/CellTip.h"
#include "core/ui/Contrast.h"

// Qt
#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>

// System
#include <algorithm>

using namespace zel::draw;

// ---------------------------------------------------------------------------
// Geometry

bool CTableCtrl::IsValidRange(const CCellSpan& r) const
{
    // Reversed ranges fail as well as those outside the grid, and so does the all -1 range that is
    // sent as a closing hint in virtual mode.
    return r.minRow >= 0 && r.minCol >= 0 && r.maxRow >= 0 && r.maxCol >= 0 && r.maxRow < m_nRows &&
           r.maxCol < m_nCols && r.minRow <= r.maxRow && r.minCol <= r.maxCol;
}

RECT CTableCtrl::GetClientRect() const
{
    // Right and bottom are one past the last pixel here, while GetCellRect returns the last pixel
    // itself; comparisons between the two have to allow for that.
    return RECT{0, 0, viewport()->width(), viewport()->height()};
}

// Returns the first scrolling cell in view, from a cache that counts as empty as soon as either
// index is negative. That is why some callers clear just the row. Code that changes the scroll
// position or the sizes has to clear it or pass bForceRecalc.
CCellPos CTableCtrl::GetTopLeftScrollCell(bool bForceRecalc)
{
    if (m_idTopLeftCell.row >= 0 && m_idTopLeftCell.col >= 0 && !bForceRecalc)
        return m_idTopLeftCell;
    const int v = GetScrollPos32(SB_VERT);
    const int h = GetScrollPos32(SB_HORZ);
    int col = m_nFixedCols;
    long long x = 0;
    // A position inside a column moves on to the next one, so the view starts at a whole column.
    // With widths of 50 and 60, a position of 50 gives the second scrolling column and 51 the
    // third. The walk stops at the last column.
    while (x < h && col < m_nCols - 1)
        x += GetColumnWidth(col++);
    m_idTopLeftCell = CCellPos(ScrolledRowAt(v), col);
    return m_idTopLeftCell;
}

// Finds the row with a division when the scrolling rows are equally high and with a binary search
// otherwise, so large grids need no walk over their rows. m_rowTopsFixedRows marks the prepared
// data as valid for that number of fixed rows; a change of row heights has to reset it, or the old
// heights stay in use.
int CTableCtrl::ScrolledRowAt(long long offset)
{
    // The first row from the fixed ones on whose rows above add up to at
    // least `offset`, the last row at most.
    const int fixed = m_nFixedRows;
    const int last = m_nRows - 1;
    if (offset <= 0 || fixed >= last)
        return fixed;
    if (m_rowTopsFixedRows != fixed) {
        const auto first = m_arRowHeights.begin() + fixed;
        const std::uint32_t height = *first;
        if (std::all_of(first, m_arRowHeights.end(), [height](std::uint32_t h) { return h == height; })) {
            m_uniformRowHeight = static_cast<int>(height);
            // Swapping with an empty vector gives the memory back, which clear() need not do.
            std::vector<long long>().swap(m_rowTops);
        } else {
            m_uniformRowHeight = -1;
            // Entry i is the sum of the heights above row i, counted from row 0 with the fixed
            // rows included, so there is one entry more than there are rows.
            m_rowTops.resize(m_arRowHeights.size() + 1);
            m_rowTops[0] = 0;
            for (size_t i = 0; i < m_arRowHeights.size(); ++i)
                m_rowTops[i + 1] = m_rowTops[i] + m_arRowHeights[i];
        }
        m_rowTopsFixedRows = fixed;
    }
    // With every scrolling row hidden no sum can reach a positive offset, and the division below
    // would be by zero.
    if (m_uniformRowHeight == 0)
        return last;
    if (m_uniformRowHeight > 0) {
        // Rounds up to whole rows: at a height of 20, an offset of 45 gives (45 + 19) / 20 = 3
        // rows and an offset of 40 gives 2.
        const long long rows = (offset + m_uniformRowHeight - 1) / m_uniformRowHeight;
        return fixed + static_cast<int>(std::min<long long>(rows, last - fixed));
    }
    // The table counts from row 0, so the height of the fixed rows is added to the offset. The
    // search ends before the last row's entry and so yields the last row when no earlier one
    // qualifies.
    const long long target = m_rowTops[static_cast<size_t>(fixed)] + offset;
    return static_cast<int>(std::lower_bound(m_rowTops.begin() + fixed, m_rowTops.begin() + last, target) -
                            m_rowTops.begin());
}

// Walks from the top left cell until the client area is full. A cell cut by the far edge still
// counts as visible. The optional rectangle receives the extent of the cells, fixed ones included,
// limited to the client area; EraseBkgnd paints what lies beyond it as empty background.
CCellSpan CTableCtrl::GetVisibleScrollCellRange(RECT* rect, bool bForceRecalc)
{
    const CCellPos tl = GetTopLeftScrollCell(bForceRecalc);
    const RECT client = GetClientRect();

    int bottom = GetFixedRowHeight();
    int row = tl.row;
    for (; row < m_nRows; ++row) {
        bottom += GetRowHeight(row);
        if (bottom >= client.bottom) {
            bottom = client.bottom;
            break;
        }
    }
    // If the rows end before the client area does, the loop leaves row at m_nRows, one past the
    // last.
    const int maxRow = std::min(row, m_nRows - 1);

    int right = GetFixedColumnWidth();
    int col = tl.col;
    for (; col < m_nCols; ++col) {
        right += GetColumnWidth(col);
        if (right >= client.right) {
            right = client.right;
            break;
        }
    }
    const int maxCol = std::min(col, m_nCols - 1);
    if (rect)
        *rect = RECT{0, 0, right, bottom};
    return CCellSpan(tl.row, tl.col, maxRow, maxCol);
}

// Gives the cell's top left corner in the viewport. Cells scrolled off above or to the left have
// none and return false with p untouched, while cells beyond the right or bottom edge still get a
// position. A true result therefore does not mean the cell is in view.
bool CTableCtrl::GetCellOrigin(int nRow, int nCol, QPoint& p)
{
    if (!IsValid(nRow, nCol))
        return false;
    const CCellPos tl = GetTopLeftScrollCell();
    if (nCol >= m_nFixedCols && nCol < tl.col)
        return false;
    if (nRow >= m_nFixedRows && nRow < tl.row)
        return false;
    long long x = 0;
    if (nCol < m_nFixedCols) {
        for (int i = 0; i < nCol; ++i)
            x += GetColumnWidth(i);
    } else {
        x = GetFixedColumnWidth();
        for (int i = tl.col; i < nCol; ++i)
            x += GetColumnWidth(i);
    }
    long long y = 0;
    if (nRow < m_nFixedRows) {
        for (int i = 0; i < nRow; ++i)
            y += GetRowHeight(i);
    } else {
        y = GetFixedRowHeight();
        for (int i = tl.row; i < nRow; ++i)
            y += GetRowHeight(i);
    }
    // Half of INT_MAX leaves room for GetCellRect to add a width or height without overflow.
    p = QPoint(static_cast<int>(std::min<long long>(x, INT_MAX / 2)), static_cast<int>(std::min<long long>(y, INT_MAX / 2)));
    return true;
}

// The edges are inclusive: a column at x = 100 with a width of 50 gives left 100 and right 149.
bool CTableCtrl::GetCellRect(int nRow, int nCol, RECT& rect)
{
    QPoint p;
    if (!GetCellOrigin(nRow, nCol, p))
        return false;
    rect.left = p.x();
    rect.top = p.y();
    rect.right = p.x() + GetColumnWidth(nCol) - 1;
    rect.bottom = p.y() + GetRowHeight(nRow) - 1;
    return true;
}

namespace {

// The index along one axis (columns or rows) under a position, -1 when
// there is none: over the fixed ones only when they count.
template <typename Size>
int indexAt(int pos, int fixedSize, int fixedCount, int first, int count, bool allowFixed, Size size)
{
    if (pos < 0)
        return -1;
    if (allowFixed && pos < fixedSize) {
        // The comparison is strict, so a position on a boundary belongs to the next index: with
        // sizes of 40 and 40, position 39 gives 0 and 40 gives 1. An entry of size 0 never moves
        // the end and so is never hit.
        int end = 0;
        for (int i = 0; i < fixedCount; ++i) {
            end += size(i);
            if (end > pos)
                return i;
        }
        return fixedCount;
    }
    if (!allowFixed && pos < fixedSize)
        return -1;
    // The scrolling part begins right after the fixed one, with the first index in view and not
    // with the first after the fixed ones.
    long long end = fixedSize;
    for (int i = first; i >= 0 && i < count; ++i) {
        end += size(i);
        if (end > pos)
            return i;
    }
    return -1;
}

} // namespace

// Row and column are looked up separately, so one can be -1 while the other is valid, for instance
// to the right of the last column. Callers have to check the result with IsValid.
CCellPos CTableCtrl::GetCellFromPt(QPoint point, bool bAllowFixedCellCheck)
{
    const CCellPos tl = GetTopLeftScrollCell();
    if (!bAllowFixedCellCheck && !IsValid(tl))
        return CCellPos(-1, -1);
    const int col = indexAt(point.x(), GetFixedColumnWidth(), m_nFixedCols, tl.col, m_nCols, bAllowFixedCellCheck,
                            [this](int i) { return GetColumnWidth(i); });
    const int row = indexAt(point.y(), GetFixedRowHeight(), m_nFixedRows, tl.row, m_nRows, bAllowFixedCellCheck,
                            [this](int i) { return GetRowHeight(i); });
    return CCellPos(row, col);
}

// A cell counts as visible when its top left corner lies inside the client area, so one cut off at
// the far edge passes. The sums stop at the client edge, which keeps the check short for cells far
// outside.
bool CTableCtrl::IsCellVisible(int nRow, int nCol)
{
    if (!IsValid(nRow, nCol))
        return false;
    const CCellSpan vis = GetVisibleScrollCellRange();
    if (nRow >= m_nFixedRows && nRow < vis.minRow)
        return false;
    if (nCol >= m_nFixedCols && nCol < vis.minCol)
        return false;
    const RECT client = GetClientRect();
    long long x = 0;
    if (nCol < m_nFixedCols) {
        for (int i = 0; i < nCol; ++i)
            x += GetColumnWidth(i);
    } else {
        x = GetFixedColumnWidth();
        for (int i = vis.minCol; i < nCol && x < client.right; ++i)
            x += GetColumnWidth(i);
    }
    if (x >= client.right)
        return false;
    long long y = 0;
    if (nRow < m_nFixedRows) {
        for (int i = 0; i < nRow; ++i)
            y += GetRowHeight(i);
    } else {
        y = GetFixedRowHeight();
        for (int i = vis.minRow; i < nRow && y < client.bottom; ++i)
            y += GetRowHeight(i);
    }
    return y < client.bottom;
}

bool CTableCtrl::IsOverRowBorder(QPoint point)
{
    if (point.x() >= GetFixedColumnWidth())
        return false;
    const CCellPos cell = GetCellFromPt(point);
    RECT rect;
    if (!IsValid(cell) || !GetCellRect(cell, rect))
        return false;
    // The first pixels of a row belong to the border with the row above, which row 0 lacks. For a
    // row from 40 to 59 and a capture range of 3, y from 40 to 42 and from 57 to 59 count as
    // border.
    if (cell.row > 0 && point.y() < rect.top + m_nResizeCaptureRange)
        return true;
    return point.y() > rect.bottom - m_nResizeCaptureRange;
}

bool CTableCtrl::IsOverColumnBorder(QPoint point)
{
    if (point.y() >= GetFixedRowHeight())
        return false;
    const CCellPos cell = GetCellFromPt(point);
    RECT rect;
    if (!IsValid(cell) || !GetCellRect(cell, rect))
        return false;
    // The same test sideways: the left pixels stand for the border with the column before, the
    // right ones for the cell's own border. It does not tell the caller which of the two was met.
    if (cell.col > 0 && point.x() < rect.left + m_nResizeCaptureRange)
        return true;
    return point.x() > rect.right - m_nResizeCaptureRange;
}

// ---------------------------------------------------------------------------
// Painting

void CTableCtrl::paintEvent(QPaintEvent* e)
{
    // Qt composes every paint off-screen already, which is what the double
    // buffer flag asked for.
    QPainter painter(viewport());
    // The rectangle encloses the whole region to repaint, so OnDraw can leave out cells beyond it.
    OnDraw(painter, e->rect());
}

// Fills the areas behind the cells before OnDraw draws them, each in the background of its default
// cell, and the space without cells in the grid's background colour.
void CTableCtrl::EraseBkgnd(QPainter& dc, const QRect& clip)
{
    // Right and bottom are built from width and height because QRect::right() and bottom() give
    // the last pixel, one less than the exclusive edge wanted here.
    const RECT C{clip.left(), clip.top(), clip.left() + clip.width(), clip.top() + clip.height()};
    RECT V;
    GetVisibleScrollCellRange(&V);
    const int W = GetFixedColumnWidth();
    const int H = GetFixedRowHeight();
    const QColor window = sysColor(COLOR_WINDOW);
    const QColor corner = resolve(m_cellFixedRowColDef->GetBackClr(), window);
    const QColor fixedRow = resolve(m_cellFixedRowDef->GetBackClr(), window);
    const QColor fixedCol = resolve(m_cellFixedColDef->GetBackClr(), window);
    const QColor body = resolve(m_cellDefault->GetBackClr(), window);
    const QColor outside = resolve(m_crGridBkColour, sysColor(COLOR_BTNSHADOW));

    if (C.left < W && C.top < H)
        fillRect(dc, RECT{C.left, C.top, W, H}, corner);
    if (C.left < W && C.top < V.bottom)
        fillRect(dc, RECT{C.left, C.top, W, V.bottom}, fixedCol);
    if (C.top < H && C.right > W && C.left < V.right)
        fillRect(dc, RECT{W - 1, C.top, V.right, H}, fixedRow);
    // The part of the cell area that needs painting; it is empty when the clip lies wholly beyond
    // the last column or row.
    const RECT R{std::max(V.left, C.left), std::max(V.top, C.top), std::min(V.right, C.right),
                 std::min(V.bottom, C.bottom)};
    if (!R.isEmpty())
        fillRect(dc, RECT{std::max(W, R.left), std::max(H, R.top), R.right, R.bottom}, body);
    if (V.right < C.right)
        fillRect(dc, RECT{V.right, C.top, C.right, C.bottom}, outside);
    // Ends at V.right because the strip to the right has already been filled over the full height
    // of the clip.
    if (V.bottom < C.bottom && C.left < V.right)
        fillRect(dc, RECT{C.left, V.bottom, V.right, C.bottom}, outside);
}

// Draws in layers: background, corner, fixed columns, fixed rows, scrolling cells and last the
// grid lines, which the cells would otherwise cover. In virtual mode the parent is told the
// visible range before any cell is fetched.
void CTableCtrl::OnDraw(QPainter& dc, const QRect& clip)
{
    if (!m_bAllowDraw || clip.isEmpty())
        return;
    EraseBkgnd(dc, clip);

    const RECT C{clip.left(), clip.top(), clip.left() + clip.width(), clip.top() + clip.height()};
    const int H = GetFixedRowHeight();
    const int W = GetFixedColumnWidth();
    RECT V;
    const CCellSpan range = GetVisibleScrollCellRange(&V);
    if (m_bVirtualMode)
        SendPrepareHintToParent(range);

    const auto drawCell = [&](int row, int col, const RECT& rect) {
        if (CTableCellBase* cell = GetCell(row, col)) {
            cell->SetCoords(row, col);
            cell->Draw(&dc, row, col, rect, false);
        }
    };

    // Corner.
    RECT rect;
    rect.bottom = -1;
    for (int row = 0; row < m_nFixedRows; ++row) {
        const int h = GetRowHeight(row);
        // Hidden rows are skipped before the rectangle moves on, so the next visible row follows
        // without a gap.
        if (h <= 0)
            continue;
        rect.top = rect.bottom + 1;
        rect.bottom = rect.top + h - 1;
        rect.right = -1;
        for (int col = 0; col < m_nFixedCols; ++col) {
            const int w = GetColumnWidth(col);
            if (w <= 0)
                continue;
            rect.left = rect.right + 1;
            rect.right = rect.left + w - 1;
            drawCell(row, col, rect);
        }
    }

    // One block of rows by columns from an origin, skipping what lies
    // outside the clip box.
    const auto block = [&](int row0, int row1, int col0, int col1, int y0, int x0) {
        // Works on inclusive edges, hence the start one pixel before the origin. The clip's right
        // and bottom are exclusive, which is why one test uses >= and the other <. Rows and
        // columns before the clip are passed over only after the rectangle has moved, so later
        // ones keep their place.
        RECT r;
        r.bottom = y0 - 1;
        for (int row = row0; row <= row1; ++row) {
            const int h = GetRowHeight(row);
            if (h <= 0)
                continue;
            r.top = r.bottom + 1;
            r.bottom = r.top + h - 1;
            if (r.top >= C.bottom)
                break;
            if (r.bottom < C.top)
                continue;
            r.right = x0 - 1;
            for (int col = col0; col <= col1; ++col) {
                const int w = GetColumnWidth(col);
                if (w <= 0)
                    continue;
                r.left = r.right + 1;
                r.right = r.left + w - 1;
                if (r.left >= C.right)
                    break;
                if (r.right < C.left)
                    continue;
                drawCell(row, col, r);
            }
        }
    };
    // Each block has its own origin: the fixed columns start below the fixed rows, the fixed rows
    // start right of the fixed columns, and the body after both. Without fixed columns the last
    // index is -1 and the block draws nothing.
    block(range.minRow, range.maxRow, 0, m_nFixedCols - 1, H, 0);
    block(0, m_nFixedRows - 1, range.minCol, range.maxCol, 0, W);
    block(range.minRow, range.maxRow, range.minCol, range.maxCol, H, W);

    // Each stretch of a line takes a colour that shows on the cell it
    // borders (the chosen ones too), the given colour where it does.
    const QColor wanted = resolve(m_crGridLineColour, QColor(0xC0, 0xC0, 0xC0));
    const QColor body = resolve(m_cellDefault->GetBackClr(), sysColor(COLOR_WINDOW));
    const QColor outside = resolve(m_crGridBkColour, sysColor(COLOR_BTNSHADOW));
    const auto lineOn = [&](int row, int col) {
        const CTableCellBase* cell = GetCell(row, col);
        // A position without a cell is judged by the default cell's background, the same colour
        // EraseBkgnd left there.
        return zel::ui::visibleMarkColour(cell ? cell->FillColour() : body, wanted);
    };
    const QColor lineOutside = zel::ui::visibleMarkColour(outside, wanted);
    if (m_nGridLines == 2 || m_nGridLines == 3) {
        int x = W;
        for (int col = range.minCol; col <= range.maxCol; ++col) {
            const int w = GetColumnWidth(col);
            if (w <= 0)
                continue;
            x += w;
            int y = H;
            for (int row = range.minRow; row <= range.maxRow && y < V.bottom; ++row) {
                const int h = GetRowHeight(row);
                if (h <= 0)
                    continue;
                // The line lies on the last pixel of the column: with fixed columns of 40 and a
                // first column of 60, x is 100 and the line is at 99, where GetCellRect puts the
                // right edge. It is drawn row by row because the colour depends on the cell beside
                // it.
                line(dc, x - 1, y, x - 1, y + h, lineOn(row, col));
                y += h;
            }
            if (y < V.bottom)
                line(dc, x - 1, y, x - 1, V.bottom, lineOutside);
        }
    }
    if (m_nGridLines == 1 || m_nGridLines == 3) {
        int y = H;
        for (int row = range.minRow; row <= range.maxRow; ++row) {
            const int h = GetRowHeight(row);
            if (h <= 0)
                continue;
            y += h;
            int x = W;
            for (int col = range.minCol; col <= range.maxCol && x < V.right; ++col) {
                const int w = GetColumnWidth(col);
                if (w <= 0)
                    continue;
                line(dc, x, y - 1, x + w, y - 1, lineOn(row, col));
                x += w;
            }
            if (x < V.right)
                line(dc, x, y - 1, V.right, y - 1, lineOutside);
        }
    }
    // The range of -1 tells the parent that the cells announced above are no longer needed for
    // this paint.
    if (m_bVirtualMode)
        SendPrepareHintToParent(CCellSpan(-1, -1, -1, -1));
}

void CTableCtrl::SetRedraw(bool bAllowDraw, bool bResetScrollBars)
{
    if (bAllowDraw && !m_bAllowDraw) {
        // Refresh does nothing while drawing is off, so the flag has to be set first.
        m_bAllowDraw = true;
        Refresh();
    }
    m_bAllowDraw = bAllowDraw;
    // While drawing is off this just clears the cached top left cell; the bars themselves are left
    // as they are.
    if (bResetScrollBars)
        ResetScrollBars();
}

void CTableCtrl::InvalidateRect(const RECT& rect)
{
    viewport()->update(rect.exclusive());
}

bool CTableCtrl::RedrawCell(int nRow, int nCol)
{
    if (!m_bAllowDraw || !IsCellVisible(nRow, nCol))
        return false;
    RECT rect;
    if (!GetCellRect(nRow, nCol, rect))
        return false;
    // Qt paints only inside a paint event: the cell's rectangle and its two
    // grid lines are repainted at once from there.
    rect.right++;
    rect.bottom++;
    InvalidateRect(rect);
    return true;
}

bool CTableCtrl::RedrawRow(int nRow)
{
    bool result = true;
    // The call stands before && so that it is made even after an earlier cell failed. The result
    // is true only if each cell of the row was redrawn, so a row partly out of view gives false.
    for (int col = 0; col < m_nCols; ++col)
        result = RedrawCell(nRow, col) && result;
    return result;
}

bool CTableCtrl::RedrawColumn(int nCol)
{
    bool result = true;
    // Runs over all the rows, visible or not; RedrawCell turns down those out of view, which makes
    // the result false for a column taller than the window.
    for (int row = 0; row < m_nRows; ++row)
        result = RedrawCell(row, nCol) && result;
    return result;
}

void CTableCtrl::Refresh()
{
    if (m_bAllowDraw)
        viewport()->update();
}

bool CTableCtrl::InvalidateCellRect(int nRow, int nCol)
{
    if (!m_bAllowDraw || !IsValid(nRow, nCol) || !IsCellVisible(nRow, nCol))
        return false;
    RECT rect;
    if (!GetCellRect(nRow, nCol, rect))
        return false;
    // GetCellRect returns the last pixels of the cell; the extra one on each side keeps the grid
    // lines on those edges inside the update.
    rect.right++;
    rect.bottom++;
    InvalidateRect(rect);
    return true;
}

// ---------------------------------------------------------------------------
// Scrolling

int CTableCtrl::GetScrollPos32(int nBar, bool bGetTrackPos) const
{
    // Any value other than SB_HORZ means the vertical bar. The slider position can differ from the
    // value while a thumb is being dragged.
    const QScrollBar* bar = nBar == SB_HORZ ? horizontalScrollBar() : verticalScrollBar();
    return bGetTrackPos ? bar->sliderPosition() : bar->value();
}

bool CTableCtrl::SetScrollPos32(int nBar, int nPos, bool)
{
    // Clearing the row is enough to make GetTopLeftScrollCell compute again. Qt limits the value
    // to the bar's range, so callers may pass a position beyond its end.
    m_idTopLeftCell.row = -1;
    QScrollBar* bar = nBar == SB_HORZ ? horizontalScrollBar() : verticalScrollBar();
    bar->setValue(nPos);
    return true;
}

void CTableCtrl::ShowScrollBar(int nBar, bool bShow)
{
    // m_nBarState holds bit 1 for the horizontal and bit 2 for the vertical bar. An unchanged
    // state returns early, because setting a policy can lay out the viewport anew and cause
    // another resize.
    const auto apply = [&](int bit, Qt::Orientation o) {
        const bool shown = m_nBarState & bit;
        if (shown == bShow)
            return;
        if (bShow)
            m_nBarState |= bit;
        else
            m_nBarState &= ~bit;
        const Qt::ScrollBarPolicy policy = bShow ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
        if (o == Qt::Horizontal)
            setHorizontalScrollBarPolicy(policy);
        else
            setVerticalScrollBarPolicy(policy);
    };
    if (nBar == SB_HORZ || nBar == SB_BOTH)
        apply(1, Qt::Horizontal);
    if (nBar == SB_VERT || nBar == SB_BOTH)
        apply(2, Qt::Vertical);
}

// Decides which bars are needed and sets their ranges from the total size of the scrolling cells.
// It has to be called after changes of size or count, since nothing here notices them by itself.
void CTableCtrl::ResetScrollBars()
{
    m_idTopLeftCell.row = -1;
    // Showing or hiding a bar resizes the viewport, which leads through resizeEvent back to this
    // method; the flag ends that round at once.
    if (!m_bAllowDraw || m_bInScrollReset)
        return;
    // The client area as if no bar were shown: the frame's inside.
    const QRect inside = contentsRect();
    if (inside.width() <= 0 || inside.height() <= 0)
        return;
    m_bInScrollReset = true;
    const int clientRight = inside.width();
    const int clientBottom = inside.height();
    const int W = GetFixedColumnWidth();
    const int H = GetFixedRowHeight();
    const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);

    // The fixed cells alone fill the window, so there is no room in which to scroll. The flag has
    // to be cleared on this way out too, or later calls would do nothing.
    if (clientRight <= W || clientBottom <= H) {
        ShowScrollBar(SB_BOTH, false);
        m_nVScrollMax = m_nHScrollMax = 0;
        horizontalScrollBar()->setRange(0, 0);
        verticalScrollBar()->setRange(0, 0);
        m_bInScrollReset = false;
        return;
    }
    const long long needV = m_nTotalHeight - H;
    const long long needH = m_nTotalWidth - W;
    // One bar takes room from the other. With 250 by 180 left for scrolling cells, a bar 16 thick
    // and cells of 240 by 500, the vertical bar cuts the width to 234; 240 no longer fits, so the
    // horizontal bar appears as well and the height falls to 164.
    int visibleWidth = clientRight - W;
    if (clientBottom - H < needV)
        visibleWidth -= extent;
    int visibleHeight = clientBottom - H;
    if (visibleWidth < needH)
        visibleHeight -= extent;

    const auto clampInt = [](long long v) { return static_cast<int>(std::clamp<long long>(v, 0, INT_MAX / 2)); };
    if (visibleHeight >= needV) {
        ShowScrollBar(SB_VERT, false);
        m_nVScrollMax = 0;
    } else {
        ShowScrollBar(SB_VERT, true);
        // The maximum is the last pixel of the cells, not the last position of the bar, which is
        // smaller by nearly a page.
        m_nVScrollMax = clampInt(needV - 1);
    }
    if (visibleWidth >= needH) {
        ShowScrollBar(SB_HORZ, false);
        m_nHScrollMax = 0;
    } else {
        ShowScrollBar(SB_HORZ, true);
        m_nHScrollMax = clampInt(needH - 1);
    }
    // A bar's range ends where its page shows the last pixel, as the old
    // bars did with a page size.
    horizontalScrollBar()->setPageStep(m_nHScrollMax > 0 ? visibleWidth : 0);
    // The last position comes to the needed width less the visible one: for 240 needed and 234
    // visible, 239 - 234 + 1 = 6.
    horizontalScrollBar()->setRange(0, m_nHScrollMax > 0 ? std::max(0, m_nHScrollMax - visibleWidth + 1) : 0);
    horizontalScrollBar()->setSingleStep(1);
    verticalScrollBar()->setPageStep(m_nVScrollMax > 0 ? visibleHeight : 0);
    verticalScrollBar()->setRange(0, m_nVScrollMax > 0 ? std::max(0, m_nVScrollMax - visibleHeight + 1) : 0);
    verticalScrollBar()->setSingleStep(1);
    // Setting the ranges can move the bars, and the top left cell may have been asked for
    // meanwhile, so the cache is cleared again.
    m_idTopLeftCell.row = -1;
    m_bInScrollReset = false;
}

namespace {

int scrollCodeOf(int action)
{
    // The line and page codes are shared by both directions, so a step to the right is SB_LINEDOWN
    // here too. Anything else, such as a slider move, gives -1.
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: return SB_LINEDOWN;
    case QAbstractSlider::SliderSingleStepSub: return SB_LINEUP;
    case QAbstractSlider::SliderPageStepAdd: return SB_PAGEDOWN;
    case QAbstractSlider::SliderPageStepSub: return SB_PAGEUP;
    case QAbstractSlider::SliderToMinimum: return SB_TOP;
    case QAbstractSlider::SliderToMaximum: return SB_BOTTOM;
    default: return -1;
    }
}

} // namespace

// Replaces Qt's own step with one of the grid's. Qt announces an action after moving the slider
// position but before taking it over as the value, so the position set here is the one that
// counts.
void CTableCtrl::OnScrollAction(Qt::Orientation orientation, int action)
{
    const int code = scrollCodeOf(action);
    if (code < 0)
        return; // a thumb drag: its position stands
    QScrollBar* bar = orientation == Qt::Horizontal ? horizontalScrollBar() : verticalScrollBar();
    const int before = bar->value();
    ScrollByCode(orientation, code);
    // The bar goes where the grid put it: whole rows and columns.
    bar->setSliderPosition(bar->value());
    if (bar->value() == before)
        bar->setSliderPosition(before);
}

void CTableCtrl::OnVScroll(int nSBCode)
{
    ScrollByCode(Qt::Vertical, nSBCode);
}

void CTableCtrl::OnHScroll(int nSBCode)
{
    ScrollByCode(Qt::Horizontal, nSBCode);
}

// Carries out one scroll command for either direction; the references to rows or columns are
// chosen once at the top. Editing ends and the tip is hidden first, as both belong to a cell that
// is about to move.
void CTableCtrl::ScrollByCode(Qt::Orientation orientation, int nSBCode)
{
    if (nSBCode == SB_ENDSCROLL)
        return;
    EndEditing();
    m_pTitleTip->Hide();
    const bool vertical = orientation == Qt::Vertical;
    const int bar = vertical ? SB_VERT : SB_HORZ;
    const int p = GetScrollPos32(bar);
    const CCellPos tl = GetTopLeftScrollCell();
    const RECT client = GetClientRect();
    const int count = vertical ? m_nRows : m_nCols;
    const int fixed = vertical ? m_nFixedRows : m_nFixedCols;
    // This is the last pixel of the cells, beyond the bar's own range, so p can stay below it at
    // the very end; the bar then cuts off any further step.
    const int maximum = vertical ? m_nVScrollMax : m_nHScrollMax;
    const int first = vertical ? tl.row : tl.col;
    const auto size = [&](int i) { return vertical ? GetRowHeight(i) : GetColumnWidth(i); };
    const int page = vertical ? client.bottom - GetFixedRowHeight() : client.right - GetFixedColumnWidth();

    switch (nSBCode) {
    case SB_LINEUP:
        if (p > 0 && first > fixed) {
            // Goes back by the height or width of the nearest visible entry before the first one.
            // Hidden entries are passed over, since a step of 0 would leave the view stuck in
            // front of them.
            int i = first - 1;
            while (i > fixed && size(i) <= 0)
                --i;
            SetScrollPos32(bar, std::max(0, p - size(i)));
        }
        break;
    case SB_LINEDOWN:
        if (p < maximum) {
            // Moves on by the size of the first visible entry, so that the next one comes to the
            // top or left.
            int i = first;
            while (i < count - 1 && size(i) <= 0)
                ++i;
            if (i >= 0 && i < count && size(i) > 0)
                SetScrollPos32(bar, p + size(i));
        }
        break;
    case SB_PAGEUP:
        if (p > 0)
            SetScrollPos32(bar, std::max(0, p - page));
        break;
    case SB_PAGEDOWN:
        if (p < maximum)
            SetScrollPos32(bar, std::min(maximum, p + page));
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        // During a drag the value may lag behind the thumb, so the slider position is taken as the
        // value.
        SetScrollPos32(bar, GetScrollPos32(bar, true));
        break;
    case SB_TOP:
        if (p > 0)
            SetScrollPos32(bar, 0);
        break;
    case SB_BOTTOM:
        if (p < maximum)
            SetScrollPos32(bar, maximum);
        break;
    default:
        break;
    }
}

// Repaints the whole viewport instead of shifting its pixels, because the fixed rows and columns
// stay in place while the rest moves.
void CTableCtrl::scrollContentsBy(int, int)
{
    m_idTopLeftCell = CCellPos(-1, -1);
    m_pTitleTip->Hide();
    Refresh();
}

void CTableCtrl::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    // ResetScrollBars can show or hide a bar and so resize the viewport again; the nested event
    // stops here and the outer call finishes the work.
    if (m_bInResize)
        return;
    m_bInResize = true;
    EndEditing();
    ResetScrollBars();
    m_bInResize = false;
}

void CTableCtrl::changeEvent(QEvent* e)
{
    QAbstractScrollArea::changeEvent(e);
    if (e->type() == QEvent::FontChange) {
        SetGridFont(toLogFont(font()));
    } else if (e->type() == QEvent::PaletteChange || e->type() == QEvent::ApplicationPaletteChange) {
        // The system colours changed: what followed them follows them again.
        const COLORREF text = GetSysColor(COLOR_WINDOWTEXT);
        const COLORREF window = GetSysColor(COLOR_WINDOW);
        const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
        for (CTableDefaultCell* cell :
             {m_cellDefault.get(), m_cellFixedColDef.get(), m_cellFixedRowDef.get(), m_cellFixedRowColDef.get()}) {
            // A colour equal to the remembered system colour is taken as following it, and any
            // other as chosen and kept. A chosen colour that happens to equal the old system
            // colour changes too.
            if (cell->GetTextClr() == m_crWindowText)
                cell->SetTextClr(text);
            if (cell->GetBackClr() == m_crWindowColour)
                cell->SetBackClr(window);
        }
        if (m_crGridBkColour == m_crShadow)
            m_crGridBkColour = shadow;
        // The remembered colours are replaced only after all the comparisons above, which need the
        // old ones.
        m_crWindowText = text;
        m_crWindowColour = window;
        m_cr3DFace = GetSysColor(COLOR_BTNFACE);
        m_crShadow = shadow;
    }
}

// ---------------------------------------------------------------------------
// Sizing

bool CTableCtrl::AutoSizeColumn(int nCol, int style, bool bResetScroll)
{
    // A hidden column stays hidden: its width is below 1 and it is refused here.
    if (nCol < 0 || nCol >= m_nCols || GetColumnWidth(nCol) < 1)
        return false;
    if (style == 0)
        style = m_nAutoSizeColumnStyle;
    // Bit 1 of style takes in the fixed rows and bit 2 the scrolling ones. With one fixed row out
    // of ten, style 1 measures row 0, style 2 rows 1 to 9 and style 3 all of them.
    const int first = (style & 1) ? 0 : m_nFixedRows;
    const int last = (style & 2) ? m_nRows - 1 : m_nFixedRows - 1;
    if (m_bVirtualMode)
        SendPrepareHintToParent(CCellSpan(first, nCol, last, nCol));
    int width = 0;
    for (int row = first; row <= last; ++row)
        if (CTableCellBase* cell = GetCell(row, nCol))
            width = std::max(width, cell->GetCellExtent(nullptr).width());
    if (m_bVirtualMode)
        SendPrepareHintToParent(CCellSpan(-1, -1, -1, -1));
    SetWidthEntry(nCol, width);
    if (bResetScroll)
        ResetScrollBars();
    return true;
}

bool CTableCtrl::AutoSizeRow(int nRow, bool bResetScroll)
{
    // Hidden rows are refused, so sizing never brings one back.
    if (nRow < 0 || nRow >= m_nRows || GetRowHeight(nRow) < 1)
        return false;
    if (m_bVirtualMode)
        SendPrepareHintToParent(CCellSpan(nRow, 0, nRow, m_nCols - 1));
    int height = 0;
    // All the columns count, fixed and hidden ones included, so the tallest cell sets the height
    // even where it is not seen.
    for (int col = 0; col < m_nCols; ++col)
        if (CTableCellBase* cell = GetCell(nRow, col))
            height = std::max(height, cell->GetCellExtent(nullptr).height());
    if (m_bVirtualMode)
        SendPrepareHintToParent(CCellSpan(-1, -1, -1, -1));
    SetHeightEntry(nRow, height);
    if (bResetScroll)
        ResetScrollBars();
    return true;
}

// Spreads the difference between window and table evenly over the visible columns, widening or
// narrowing them. Hidden columns neither count nor change.
void CTableCtrl::FitColumnsToWidth(bool bIncludeFixed)
{
    if (m_nCols == 0 || (!bIncludeFixed && m_nCols <= m_nFixedCols))
        return;
    ShowScrollBar(SB_HORZ, false);
    const RECT client = GetClientRect();
    const int first = bIncludeFixed ? 0 : m_nFixedCols;
    int count = 0;
    for (int col = first; col < m_nCols; ++col)
        if (GetColumnWidth(col) != 0)
            ++count;
    if (count == 0)
        return;
    const long long spare = client.right - m_nTotalWidth;
    const long long share = spare / count;
    // The division cuts towards zero and the odd pixels go one each to the first columns. Ten
    // spare pixels over three columns add 4, 3 and 3; ten too many take away 4, 3 and 3.
    long long remainder = spare > 0 ? spare % count : (-spare) % count;
    for (int col = first; col < m_nCols; ++col) {
        const int w = GetColumnWidth(col);
        if (w == 0)
            continue;
        long long width = w + share;
        if (remainder > 0) {
            width += spare > 0 ? 1 : -1;
            --remainder;
        }
        // The widths are unsigned: a column much wider than the window
        // stops at 0 rather than wrapping round.
        SetWidthEntry(col, static_cast<int>(std::clamp<long long>(width, 0, INT_MAX / 2)));
    }
    Refresh();
    ResetScrollBars();
}

void CTableCtrl::ExpandLastColumn()
{
    // The room given last time goes back first: the column fills the grid
    // as it is now, narrower too, never below the width it had before.
    const bool hadFill = m_nFilledCol >= 0 && m_nFilledCol < m_nCols && m_nFillWidth > 0;
    if (hadFill) {
        const int col = m_nFilledCol;
        // Giving the old fill back before measuring lets the column shrink with the window. A
        // column of 100 stretched by 40 returns to 100; if the window is now 15 narrower, the
        // spare room is 25 and the column becomes 125.
        SetWidthEntry(col, std::max(GetColumnWidth(col) - m_nFillWidth, 0));
    }
    m_nFilledCol = -1;
    m_nFillWidth = 0;
    int last = -1;
    for (int col = m_nCols - 1; col >= 0; --col)
        if (GetColumnWidth(col) != 0) {
            last = col;
            break;
        }
    // Column 0 is not stretched even when it is the only visible one. If a fill was just taken
    // back, the view still has to be brought up to date.
    if (last <= 0) {
        if (hadFill) {
            Refresh();
            ResetScrollBars();
        }
        return;
    }
    ShowScrollBar(SB_HORZ, false);
    const RECT client = GetClientRect();
    const long long spare = client.right - m_nTotalWidth;
    if (spare > 0) {
        SetWidthEntry(last, GetColumnWidth(last) + static_cast<int>(spare));
        // Column and amount are remembered so that the next call can take back exactly what was
        // added here.
        m_nFilledCol = last;
        m_nFillWidth = static_cast<int>(spare);
    }
    if (hadFill || spare > 0)
        Refresh();
    ResetScrollBars();
}

// Scrolls in two stages: first by as many lines as there are visible columns or rows between the
// view and the cell, then line by line until a cell cut at the far edge is fully shown.
void CTableCtrl::EnsureVisible(int nRow, int nCol)
{
    if (!m_bAllowDraw)
        return;
    // Ending an edit can move the focus, and the widget that had it may be deleted meanwhile; the
    // QPointer then turns null and no focus is restored.
    QPointer<QWidget> focus = QApplication::focusWidget();
    const CCellSpan vis = GetVisibleScrollCellRange();

    // Each column or row counted here is one line of scrolling; the steps
    // are taken in one go instead of one message each.
    const auto step = [&](bool vertical, bool forward, int lines) {
        const int bar = vertical ? SB_VERT : SB_HORZ;
        const int count = vertical ? m_nRows : m_nCols;
        const int fixed = vertical ? m_nFixedRows : m_nFixedCols;
        const int maximum = vertical ? m_nVScrollMax : m_nHScrollMax;
        const auto size = [&](int i) { return vertical ? GetRowHeight(i) : GetColumnWidth(i); };
        const CCellPos tl = GetTopLeftScrollCell();
        int i = vertical ? tl.row : tl.col;
        int p = GetScrollPos32(bar);
        // Follows the line steps of ScrollByCode on local copies of index and position, so the bar
        // is set once. Both directions pass over hidden entries, and the loop ends early at either
        // end of the range.
        for (int k = 0; k < lines; ++k) {
            if (forward) {
                if (p >= maximum)
                    break;
                while (i < count - 1 && size(i) <= 0)
                    ++i;
                if (i < 0 || i >= count || size(i) <= 0)
                    break;
                p += size(i++);
            } else {
                if (p <= 0 || i <= fixed)
                    break;
                --i;
                while (i > fixed && size(i) <= 0)
                    --i;
                p = std::max(0, p - size(i));
            }
        }
        EndEditing();
        SetScrollPos32(bar, p);
    };

    int lines = 0;
    for (int col = vis.maxCol + 1; col <= nCol && col < m_nCols; ++col)
        lines += GetColumnWidth(col) > 0;
    if (lines)
        step(false, true, lines);
    lines = 0;
    // A target in the fixed columns counts from the first scrolling one, so the view goes back to
    // the start. With one fixed column, column 5 first in view and column 0 asked for, visible
    // columns 1 to 4 make four steps.
    for (int col = std::max(nCol, m_nFixedCols); col < vis.minCol; ++col)
        lines += GetColumnWidth(col) > 0;
    if (lines)
        step(false, false, lines);
    lines = 0;
    for (int row = vis.maxRow + 1; row <= nRow && row < m_nRows; ++row)
        lines += GetRowHeight(row) > 0;
    if (lines)
        step(true, true, lines);
    lines = 0;
    for (int row = std::max(nRow, m_nFixedRows); row < vis.minRow; ++row)
        lines += GetRowHeight(row) > 0;
    if (lines)
        step(true, false, lines);

    RECT rect;
    const RECT client = GetClientRect();
    if (GetCellRect(nRow, nCol, rect)) {
        // Stops once the cell's left edge reaches the fixed columns, because a cell wider than the
        // window can never show its right edge without losing its left.
        while (rect.right > client.right && rect.left > GetFixedColumnWidth()) {
            const int before = GetScrollPos32(SB_HORZ);
            OnHScroll(SB_LINERIGHT);
            // An unchanged position means the bar is at its end; without this test the loop would
            // not finish.
            if (GetScrollPos32(SB_HORZ) == before || !GetCellRect(nRow, nCol, rect))
                break;
        }
        // The rectangle is fetched anew on each pass, since both the sideways scrolling above and
        // each step down move the cell.
        while (GetCellRect(nRow, nCol, rect) && rect.bottom > client.bottom && rect.top > GetFixedRowHeight()) {
            const int before = GetScrollPos32(SB_VERT);
            OnVScroll(SB_LINEDOWN);
            if (GetScrollPos32(SB_VERT) == before)
                break;
        }
    }
    if (focus && focus != QApplication::focusWidget())
        focus->setFocus();
}
