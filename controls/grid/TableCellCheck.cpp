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
    const int x = point.x() + m_Rect.left;
    const int y = point.y() + m_Rect.top;
    if (m_Rect.isEmpty() || !box.contains(x, y))
        return;
    m_bChecked = !m_bChecked;
    InvalidateLast();
}

// ---------------------------------------------------------------------------
// Progress bar of a cell

void CCellProgressBar::SetRange16(unsigned lParam)
{
    SetRange32(static_cast<int>(lParam & 0xFFFF), static_cast<int>(lParam >> 16));
}

void CCellProgressBar::SetRange32(int lower, int upper)
{
    m_look.lower = lower;
    m_look.upper = upper;
    m_barWidth = -1;
    Repaint();
}

int CCellProgressBar::BarWidth(int width) const
{
    if (m_look.upper <= m_look.lower)
        return 0;
    const double fraction =
        static_cast<double>(m_look.position - m_look.lower) / static_cast<double>(m_look.upper - m_look.lower);
    return static_cast<int>(fraction * width);
}

int CCellProgressBar::SetPos(int position)
{
    const int previous = m_look.position;
    m_look.position = position;
    // Only a change of the bar's pixel width shows; the cell's width is the
    // one it was last painted in.
    if (m_lastWidth < 0) {
        Repaint();
        return previous;
    }
    const int width = BarWidth(m_lastWidth);
    if (width != m_barWidth) {
        m_barWidth = width;
        Repaint();
    }
    return previous;
}

int CCellProgressBar::SetStep(int step)
{
    const int previous = m_step;
    m_step = step;
    return previous;
}

COLORREF CCellProgressBar::SwapColor(COLORREF& field, COLORREF color)
{
    const COLORREF previous = field;
    field = color;
    if (previous != color)
        Repaint();
    return previous;
}

COLORREF CCellProgressBar::SetBarColor(COLORREF color)
{
    return SwapColor(m_look.barColor, color);
}

COLORREF CCellProgressBar::SetBgColor(COLORREF color)
{
    return SwapColor(m_look.bgColor, color);
}

COLORREF CCellProgressBar::SetTextColor(COLORREF color)
{
    return SwapColor(m_look.textColor, color);
}

void CCellProgressBar::EnableText(bool show)
{
    if (m_look.showText == show)
        return;
    m_look.showText = show;
    Repaint();
}

void CCellProgressBar::SetWindowText(const QString& text)
{
    if (text == m_look.text)
        return;
    m_look.text = text;
    Repaint();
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
    m_pProgress->m_look.barColor = 0xFF0000;
    m_pProgress->Repaint();
}

void CTableCellProgress::DestroyProgressCtrl()
{
    if (!m_pProgress)
        return;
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
    m_pProgress->m_lastWidth = area.width();
    m_pProgress->m_barWidth = m_pProgress->BarWidth(area.width());
    const QFont* font = GetGrid()->GetGridFont();
    dc->save();
    dc->setClipRect(area, Qt::IntersectClip);
    paintLabelProgress(*dc, area, m_pProgress->look(), font ? *font : GetGrid()->font());
    dc->restore();
    return true;
}
