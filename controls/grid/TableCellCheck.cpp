/*
 * Adds two kinds of text cell, one with a check box and one that can show a progress bar in place
 * of its text. The check cell remembers the rectangle it was last drawn in, and clicks and
 * repaints work from that, so they do nothing before the first drawing. The progress cell owns its
 * bar, which asks the grid to redraw the cell when it changes visibility.
 */
#include "controls/grid/TableCellCheck.h"

// Local
#include "controls/draw/FrameControl.h"
#include "controls/grid/TableCtrl.h"

// Qt
#include <QPainter>

using namespace zel::draw;

ZEL_IMPLEMENT_CELL(CTableCellCheck, CTableCell, ZEL_CELL_MAKER(CTableCellCheck))
ZEL_IMPLEMENT_CELL(CTableCellProgress, CTableCell, ZEL_CELL_MAKER(CTableCellProgress))

// ---------------------------------------------------------------------------
// Check box

RECT CTableCellCheck::CheckBoxRect() const
{
    const int side = scrollBarExtent(GetGrid());
    const int margin = static_cast<int>(GetMargin());
    return RECT{m_Rect.left + margin, m_Rect.top + margin, m_Rect.left + margin + side, m_Rect.top + margin + side};
}

bool CTableCellCheck::Draw(QPainter* dc, int row, int col, RECT rect, bool eraseBkgnd)
{
    const bool result = CTableCell::Draw(dc, row, col, rect, eraseBkgnd);
    // Stored before the box is drawn, because CheckBoxRect reads it. The base drawing comes first,
    // so its background cannot cover the box; it has already made room through GetTextRect.
    m_Rect = rect;
    if (dc && GetGrid())
        drawFrameControl(*dc, CheckBoxRect(), DFC_BUTTON, DFCS_BUTTONCHECK | (m_bChecked ? unsigned(DFCS_CHECKED) : 0u),
                         GetGrid());
    return result;
}

bool CTableCellCheck::GetTextRect(RECT& rect)
{
    CTableCell::GetTextRect(rect);
    const int right = rect.right;
    // Box side plus two margins, stopped at the right edge: with side 17 and margin 4, a left edge
    // of 30 moves to 55, or to 50 if the right edge is there.
    rect.left = std::min(rect.left + scrollBarExtent(GetGrid()) + 2 * static_cast<int>(GetMargin()), right);
    return true;
}

QSize CTableCellCheck::GetCellExtent(QPainter* dc)
{
    const int extra = scrollBarExtent(GetGrid()) + 2 * static_cast<int>(GetMargin());
    return CTableCell::GetCellExtent(dc) + QSize(extra, extra);
}

void CTableCellCheck::InvalidateLast()
{
    if (m_Rect.isEmpty() || !GetGrid())
        return;
    RECT r = m_Rect;
    r.right++;
    r.bottom++;
    GetGrid()->viewport()->update(r.exclusive());
}

// Returns the state before the call and asks for a repaint even when nothing changed.
bool CTableCellCheck::SetCheck(bool checked)
{
    const bool previous = m_bChecked;
    m_bChecked = checked;
    InvalidateLast();
    return previous;
}

void CTableCellCheck::OnClick(QPoint point)
{
    // The point is relative to the cell; the box is where it was drawn.
    const RECT box = CheckBoxRect();
    // In a cell drawn at (100,50) with margin 4, a click at (6,6) becomes (106,56), inside a box
    // that starts at (104,54).
    const int x = point.x() + m_Rect.left;
    const int y = point.y() + m_Rect.top;
    if (m_Rect.isEmpty() || !box.contains(x, y))
        return;
    m_bChecked = !m_bChecked;
    InvalidateLast();
}

// ---------------------------------------------------------------------------
// Progress bar of a cell

CCellProgressBar::CCellProgressBar(CTableCellProgress* cell) : LabelProgress([this] { Repaint(); }), m_pCell(cell)
{
}

void CCellProgressBar::Show(bool show)
{
    if (m_bVisible == show)
        return;
    m_bVisible = show;
    Repaint();
}

void CCellProgressBar::Repaint()
{
    if (CTableCtrl* grid = m_pCell->GetGrid())
        grid->RedrawCell(m_pCell->Row(), m_pCell->Column());
}

// ---------------------------------------------------------------------------
// Progress cell

CTableCellProgress::~CTableCellProgress() = default;

void CTableCellProgress::CreateProgressCtrl()
{
    if (m_pProgress)
        return;
    m_pProgress = std::make_unique<CCellProgressBar>(this);
    m_pProgress->SetBarColor(0xFF0000);
}

void CTableCellProgress::DestroyProgressCtrl()
{
    if (!m_pProgress)
        return;
    // The bar must be gone before the redraw, so that Draw falls through to the ordinary text
    // cell.
    m_pProgress.reset();
    if (CTableCtrl* grid = GetGrid())
        grid->RedrawCell(m_nRow, m_nCol);
}

void CTableCellProgress::ShowProgressCtrl(bool show)
{
    if (m_pProgress)
        m_pProgress->Show(show);
}

bool CTableCellProgress::Draw(QPainter* dc, int row, int col, RECT rect, bool eraseBkgnd)
{
    if (!m_pProgress || !m_pProgress->IsVisible() || !dc || !GetGrid())
        return CTableCell::Draw(dc, row, col, rect, eraseBkgnd);
    // The bar covers the cell up to its grid lines, as the old bar window
    // did: width right - left, height bottom - top.
    const QRect area(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    m_pProgress->PaintedAt(area.width());
    const QFont* font = GetGrid()->GetGridFont();
    dc->save();
    // Intersecting keeps the clip the painter already has, so the bar cannot paint outside it.
    dc->setClipRect(area, Qt::IntersectClip);
    paintLabelProgress(*dc, area, m_pProgress->look(), font ? *font : GetGrid()->font());
    dc->restore();
    return true;
}
