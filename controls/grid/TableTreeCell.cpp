/*
 * Draws one grid column as an outline and opens or closes its branches.
 * CTableTreeColumn::SetupTree ties the column to a grid and gives the data rows tree cells, whose
 * level byte holds depth and visibility. The expand and collapse methods change only the
 * visibility bits; RefreshTreeRows then turns them into row heights. Cells read colours, font and
 * format from the column they point to, so these are shared by the whole column. Drawing runs
 * through DrawTree, which paints the outline and moves the rectangle past the indent before text
 * or buttons are drawn.
 */
#include "controls/grid/TableTreeCell.h"

// Local
#include "controls/draw/FrameControl.h"
#include "controls/grid/CellEdit.h"
#include "controls/grid/TableCtrl.h"
#include "core/ui/Contrast.h"

// Qt
#include <QFontMetrics>
#include <QPainter>

using namespace zel::draw;

ZEL_IMPLEMENT_CELL(CTableTreeCellBase, CTableCellBase, ZEL_CELL_MAKER(CTableTreeCellBase))
ZEL_IMPLEMENT_CELL(CTableTreeCell, CTableTreeCellBase, ZEL_CELL_MAKER(CTableTreeCell))
ZEL_IMPLEMENT_CELL(CTableTreeBtnCell, CTableTreeCell, ZEL_CELL_MAKER(CTableTreeBtnCell))

// ---------------------------------------------------------------------------
// CTableTreeColumn

CTableTreeColumn::CTableTreeColumn() : m_crLineClr(GetSysColor(COLOR_BTNSHADOW)) {}

CTableTreeColumn::~CTableTreeColumn() = default;

// Keeps its own copy, so the caller's LOGFONT may go away afterwards. Null drops the copy and
// brings back the grid's default font through GetFont.
void CTableTreeColumn::SetFont(const LOGFONT* font)
{
    if (!font) {
        m_plfFont.reset();
        return;
    }
    if (!m_plfFont)
        m_plfFont = std::make_unique<LOGFONT>();
    *m_plfFont = *font;
}

const LOGFONT* CTableTreeColumn::GetFont() const
{
    if (m_plfFont)
        return m_plfFont.get();
    // Without a font of its own the column shows the grid's default cell font. The result is null
    // when there is no grid yet.
    return m_pGrid ? m_pGrid->GetDefaultCell(false, false)->GetFont() : nullptr;
}

CTableTreeCellBase* CTableTreeColumn::TreeCell(int row) const
{
    if (!m_pGrid)
        return nullptr;
    // The cast gives null for a cell of another class, and the scans in this class treat that as
    // the end of a branch.
    return dynamic_cast<CTableTreeCellBase*>(m_pGrid->GetCell(row, m_nColumn));
}

// A missing grid, a cell class outside the tree family or a negative count is refused before
// anything is changed. On success the grid is resized to fixedRows plus dataRows: 1 fixed and 5
// data rows give 6 rows, with tree cells in rows 1 to 5.
bool CTableTreeColumn::SetupTree(CTableCtrl* grid, int column, int dataRows, int fixedRows,
                                 const std::vector<std::uint8_t>& levels, bool treeLines, bool images,
                                 const CellClass* cellClass)
{
    const CellClass* cls = cellClass ? cellClass : CTableTreeCell::classInfo();
    if (!grid || !cls->IsDerivedFrom(CTableTreeCellBase::classInfo()) || dataRows < 0 || fixedRows < 0)
        return false;
    m_pGrid = grid;
    m_nColumn = column;
    m_nFixedRowCount = fixedRows;
    m_nTotalRowCount = fixedRows + dataRows;
    // DrawTree refuses to draw while this is false, so a repaint during the setup does not meet
    // half-prepared cells.
    m_bTreeReady = false;
    grid->SetFixedRowCount(fixedRows);
    grid->SetRowCount(m_nTotalRowCount);
    if (dataRows > 0) {
        for (int row = fixedRows; row < m_nTotalRowCount; ++row) {
            if (!grid->SetCellType(row, column, cls))
                break;
            if (auto* cell = dynamic_cast<CTableTreeCellBase*>(grid->GetCell(row, column))) {
                cell->SetTreeColumn(this);
                const size_t index = static_cast<size_t>(row - fixedRows);
                // Rows beyond the end of levels get 0x80, which is level 0 and viewable: a row
                // outside the outline, with no indent and no box. A byte of 0x82 would be a
                // viewable row of level 2.
                cell->SetLevelByte(index < levels.size() ? levels[index] : 0x80);
            }
        }
        SetTreeImages(images);
        SetTreeLines(treeLines);
    }
    m_bTreeReady = true;
    grid->Refresh();
    return true;
}

// Switching images on gives the tree rows image 0 as a start; DrawTree then picks the real one
// through UpdateImage at each draw. Switching them off leaves the images already set as they are.
void CTableTreeColumn::SetTreeImages(bool on)
{
    m_bImages = on;
    if (!on || !m_pGrid)
        return;
    for (int row = m_nFixedRowCount; row < m_nTotalRowCount; ++row)
        m_pGrid->SetItemImage(row, m_nColumn, 0);
}

// Scans down from the row until a level that is not deeper. With levels 1, 2, 3, 2, 1 in rows 0 to
// 4, row 0 has rows 1 to 3 below it and stops at row 4, a viewable level 1, so it is not the last
// sibling. Row 3 has no children and is followed by a lower level, so it returns false with
// lastSibling set. The three flags are written in either case.
bool CTableTreeColumn::TreeCellHasChildren(int row, bool& childrenHidden, bool& childrenShown,
                                           bool& lastSibling) const
{
    childrenHidden = childrenShown = lastSibling = false;
    const CTableTreeCellBase* cell = m_pGrid && row >= 0 && row < m_pGrid->GetRowCount() ? TreeCell(row) : nullptr;
    if (!cell || cell->GetLevel() == 0)
        return false;
    const int level = cell->GetLevel();
    // The grid may have fewer rows than at setup, so the smaller count bounds the scan.
    const int end = std::min(m_nTotalRowCount, m_pGrid->GetRowCount());
    bool deeper = false;
    int next = row + 1;
    // The last row has no next row: the scan simply finds none.
    for (; next < end; ++next) {
        const CTableTreeCellBase* other = TreeCell(next);
        if (!other || other->GetLevel() <= level)
            break;
        deeper = true;
        // Only direct children decide this: a collapsed grandchild leaves the row open. One hidden
        // direct child is enough to count the row as closed, as childrenShown needs that none is
        // hidden.
        if (other->GetLevel() == level + 1 && !other->IsViewable())
            childrenHidden = true;
    }
    if (deeper && !childrenHidden)
        childrenShown = true;
    const CTableTreeCellBase* after = next < end ? TreeCell(next) : nullptr;
    // A hidden row after the branch counts as no sibling, so the connecting line does not run on
    // towards it.
    lastSibling = !after || after->GetLevel() < level || !after->IsViewable();
    return childrenHidden || childrenShown;
}

// Marks rows up to the given level as viewable and deeper ones as hidden. Levels have 7 bits and
// reach 127 at most, so 128 or more shows the lot. Row heights do not change until RefreshTreeRows
// runs.
void CTableTreeColumn::PrepareOutline(int level, int firstRow, int count)
{
    for (int row = firstRow; row < firstRow + count; ++row)
        if (CTableTreeCellBase* cell = TreeCell(row))
            cell->SetViewable(level >= 128 || cell->GetLevel() <= level);
}

void CTableTreeColumn::ShowOutline(int level)
{
    PrepareOutline(level, m_nFixedRowCount, m_nTotalRowCount - m_nFixedRowCount);
    RefreshTreeRows();
}

// Shows the row and its direct children and hides whatever lies deeper, so a branch reopens with
// its sub-branches closed. Under a level 1 row, level 2 rows appear and level 3 rows are hidden.
// The caller must run RefreshTreeRows afterwards.
void CTableTreeColumn::ExpandOneLevel(int row)
{
    CTableTreeCellBase* cell = TreeCell(row);
    if (!cell)
        return;
    cell->SetViewable(true);
    const int level = cell->GetLevel();
    for (int next = row + 1; next < m_nTotalRowCount; ++next) {
        CTableTreeCellBase* other = TreeCell(next);
        if (!other || other->GetLevel() <= level)
            break;
        other->SetViewable(other->GetLevel() == level + 1);
    }
}

// Hides the whole branch below the row, however deep, and keeps the row itself viewable. Level 0
// rows are left alone: they stand outside the outline, and any levelled rows after them would
// otherwise be hidden as their children.
void CTableTreeColumn::CollapseRow(int row)
{
    CTableTreeCellBase* cell = TreeCell(row);
    if (!cell || cell->GetLevel() == 0)
        return;
    cell->SetViewable(true);
    for (int next = row + 1; next < m_nTotalRowCount; ++next) {
        CTableTreeCellBase* other = TreeCell(next);
        if (!other || other->GetLevel() <= cell->GetLevel())
            break;
        other->SetViewable(false);
    }
}

void CTableTreeColumn::TreeExpandOrCollapse(int row)
{
    if (!m_pGrid || row < 0 || row >= std::min(m_nTotalRowCount, m_pGrid->GetRowCount()))
        return;
    // The row right below tells whether the branch is closed. For a row without children either
    // path stops at its first step, so nothing below it changes.
    const CTableTreeCellBase* next = row + 1 < m_nTotalRowCount ? TreeCell(row + 1) : nullptr;
    if (next && !next->IsViewable())
        ExpandOneLevel(row);
    else
        CollapseRow(row);
    RefreshTreeRows();
}

void CTableTreeColumn::RefreshTreeRows()
{
    if (!m_pGrid)
        return;
    // Viewable rows are raised to the default height only when they are lower, so a row that was
    // made taller keeps its height. Hidden rows go to 0 and stay in the grid, which keeps row
    // numbers stable.
    const int height = m_pGrid->GetDefaultCell(false, false)->GetHeight();
    const int end = std::min(m_nTotalRowCount, m_pGrid->GetRowCount());
    for (int row = m_nFixedRowCount; row < end; ++row) {
        const CTableTreeCellBase* cell = TreeCell(row);
        if (!cell)
            continue;
        if (cell->IsViewable() && m_pGrid->GetRowHeight(row) < height)
            m_pGrid->SetRowHeight(row, height);
        else if (!cell->IsViewable() && m_pGrid->GetRowHeight(row) >= 1)
            m_pGrid->SetRowHeight(row, 0);
    }
    // During setup the repaint is left to SetupTree, which refreshes once at its end.
    if (m_bTreeReady)
        m_pGrid->Refresh();
}

// ---------------------------------------------------------------------------
// CTableTreeCellBase

CTableTreeCellBase::CTableTreeCellBase()
{
    // A virtual call from a constructor does not reach derived classes, so the qualified name
    // states which Reset runs here.
    CTableTreeCellBase::Reset();
}

void CTableTreeCellBase::Reset()
{
    CTableCellBase::Reset();
    m_bEditing = false;
    // Level 0 and viewable. The pointer to the tree column is kept, so a reset cell still finds
    // its grid and shared attributes.
    m_nLevelView = 0x80;
    m_nImage = -1;
    m_nRow = m_nCol = -1;
}

// The attribute setters write to the tree column, so a call on one cell changes them for the whole
// column. Without a column they do nothing.
void CTableTreeCellBase::SetData(LPARAM data)
{
    if (m_pTreeColumn)
        m_pTreeColumn->SetData(data);
}
void CTableTreeCellBase::SetFormat(std::uint32_t format)
{
    if (m_pTreeColumn)
        m_pTreeColumn->SetFormat(format);
}
void CTableTreeCellBase::SetTextClr(COLORREF clr)
{
    if (m_pTreeColumn)
        m_pTreeColumn->SetTextClr(clr);
}
void CTableTreeCellBase::SetBackClr(COLORREF clr)
{
    if (m_pTreeColumn)
        m_pTreeColumn->SetBackClr(clr);
}

void CTableTreeCellBase::SetFont(const LOGFONT* font)
{
    if (!m_pTreeColumn)
        return;
    m_pTreeColumn->SetFont(font);
    // The outline box grows with the font: a height of 13 and a leading of 0 give a box size of
    // 13, which also sets the indent for each level. Null resets the font but leaves the box size.
    if (font) {
        const QFontMetrics fm(toQFont(*font));
        m_pTreeColumn->SetBoxSize(fm.height() + fm.leading());
    }
}

// The margin belongs to the grid's four default cells, fixed and not fixed, so setting it here
// reaches beyond this cell and its column.
void CTableTreeCellBase::SetMargin(std::uint32_t margin)
{
    CTableCtrl* grid = GetGrid();
    if (!grid)
        return;
    grid->GetDefaultCell(false, false)->SetMargin(margin);
    grid->GetDefaultCell(true, false)->SetMargin(margin);
    grid->GetDefaultCell(false, true)->SetMargin(margin);
    grid->GetDefaultCell(true, true)->SetMargin(margin);
}

// Like the setters, the getters go through the column. A cell not yet attached to one answers with
// neutral values: 0, CLR_DEFAULT or null.
LPARAM CTableTreeCellBase::GetData() const
{
    return m_pTreeColumn ? m_pTreeColumn->GetData() : 0;
}
std::uint32_t CTableTreeCellBase::GetFormat() const
{
    return m_pTreeColumn ? m_pTreeColumn->GetFormat() : 0;
}
COLORREF CTableTreeCellBase::GetTextClr() const
{
    return m_pTreeColumn ? m_pTreeColumn->GetTextClr() : CLR_DEFAULT;
}
COLORREF CTableTreeCellBase::GetBackClr() const
{
    return m_pTreeColumn ? m_pTreeColumn->GetBackClr() : CLR_DEFAULT;
}
const LOGFONT* CTableTreeCellBase::GetFont() const
{
    return m_pTreeColumn ? m_pTreeColumn->GetFont() : nullptr;
}
bool CTableTreeCellBase::IsDefaultFont() const
{
    return !m_pTreeColumn || m_pTreeColumn->IsDefaultFont();
}

const QFont* CTableTreeCellBase::GetFontObject() const
{
    if (m_pTreeColumn && !m_pTreeColumn->IsDefaultFont()) {
        // One QFont serves all tree cells with a column font, and the next such call overwrites
        // it. Use the returned pointer at once and do not keep it.
        static QFont shared;
        shared = toQFont(*m_pTreeColumn->GetFont());
        return &shared;
    }
    CTableDefaultCell* def = GetDefaultCell();
    return def ? def->GetFontObject() : nullptr;
}

CTableCtrl* CTableTreeCellBase::GetGrid() const
{
    return m_pTreeColumn ? m_pTreeColumn->GetGrid() : nullptr;
}

std::uint32_t CTableTreeCellBase::GetMargin() const
{
    CTableCtrl* grid = GetGrid();
    return grid ? grid->GetDefaultCell(false, false)->GetMargin() : 0;
}

// With box size 10 and margin 3, a level 2 row is indented by 2 * 10 + 6 = 26 pixels with tree
// lines. Without lines the column for the box falls away and it is 16.
int CTableTreeCellBase::IndentWidth() const
{
    if (!m_pTreeColumn || GetLevel() == 0)
        return 0;
    const int steps = m_pTreeColumn->GetTreeLines() ? GetLevel() : GetLevel() - 1;
    return m_pTreeColumn->GetBoxSize() * steps + 2 * static_cast<int>(GetMargin());
}

// With box size 10 and margin 3, level 2 gives left 15, right 23, top 3 and bottom 11, just inside
// the indent of 26. Level 0 would put the box left of the cell, so callers rule that level out
// first.
RECT CTableTreeCellBase::BoxRect() const
{
    const int box = m_pTreeColumn ? m_pTreeColumn->GetBoxSize() : 0;
    const int margin = static_cast<int>(GetMargin());
    RECT r;
    r.left = (GetLevel() - 1) * box + margin + 2;
    r.right = r.left + box - 2;
    r.top = margin;
    r.bottom = margin + box - 2;
    return r;
}

// The point is relative to the cell. Without tree lines, or on a row without children, no box is
// drawn and nothing can be hit. The row comes from m_nRow, so SetCoords must have run.
bool CTableTreeCellBase::HitsBox(QPoint point) const
{
    if (!m_pTreeColumn || !m_pTreeColumn->GetTreeLines() || GetLevel() == 0)
        return false;
    bool hidden, shown, last;
    if (!m_pTreeColumn->TreeCellHasChildren(m_nRow, hidden, shown, last))
        return false;
    const RECT box = BoxRect();
    // The target is 2 pixels larger at the right and at the top: a box of 15 to 23 by 3 to 11
    // takes x from 15 to 25 and y from 1 to 11.
    return point.x() >= box.left && point.x() <= box.right + 2 && point.y() >= box.top - 2 && point.y() <= box.bottom;
}

// Image 1 stands for a closed branch, 0 for an open one and 2 for a row without children.
void CTableTreeCellBase::UpdateImage()
{
    bool hidden, shown, last;
    if (m_pTreeColumn->GetFixedRowCount() + m_nRow >= 0 && m_nRow < m_pTreeColumn->GetTotalRowCount() &&
        m_pTreeColumn->TreeCellHasChildren(m_nRow, hidden, shown, last))
        m_nImage = hidden ? 1 : 0;
    else
        m_nImage = 2;
}

bool CTableTreeCellBase::DrawTree(QPainter& dc, int col, RECT& rect)
{
    CTableCtrl* grid = GetGrid();
    // The column's row counts must still fit the grid. If rows were changed behind its back,
    // drawing is refused until the counts agree again.
    if (!m_pTreeColumn || !m_pTreeColumn->GetTreeReady() || !grid ||
        grid->GetFixedRowCount() != m_pTreeColumn->GetFixedRowCount() ||
        m_pTreeColumn->GetTotalRowCount() > grid->GetRowCount() || rect.isEmpty())
        return false;
    if (col == m_pTreeColumn->GetColumn() && IsViewable()) {
        // DrawOutline narrows the clip; restoring the painter keeps that from cutting the text or
        // image drawn next.
        dc.save();
        if (m_pTreeColumn->GetTreeLines())
            DrawOutline(dc, rect);
        if (m_pTreeColumn->GetTreeImages())
            UpdateImage();
        dc.restore();
        rect.left += IndentWidth();
    }
    return true;
}

bool CTableTreeCellBase::Draw(QPainter* dc, int row, int col, RECT rect, bool eraseBkgnd)
{
    if (!dc || !DrawTree(*dc, col, rect))
        return false;
    return CTableCellBase::Draw(dc, row, col, rect, eraseBkgnd);
}

void CTableTreeCellBase::DrawOutline(QPainter& dc, const RECT& rect)
{
    const int box = m_pTreeColumn->GetBoxSize();
    const int level = GetLevel();
    // Below 6 pixels there is no room for the sign inside the box, so no outline is drawn, though
    // the indent remains.
    if (level == 0 || box < 6)
        return;
    const int margin = static_cast<int>(GetMargin());
    // The desktop's shadow shade may hardly differ from the row behind the
    // lines (a dark desktop's, or a colour the row is given): the lines and
    // the boxes that open a branch must show there.
    const QColor pen =
        zel::ui::visibleMarkColour(FillColour(), resolve(m_pTreeColumn->m_crLineClr, sysColor(COLOR_BTNSHADOW)));
    // Segments end inside the cell grown by the margin.
    dc.setClipRect(QRect(rect.left - margin, rect.top - margin, rect.right - rect.left + 1 + 2 * margin,
                         rect.bottom - rect.top + 1 + 2 * margin),
                   Qt::IntersectClip);
    RECT b = BoxRect();
    b.offset(rect.left, rect.top);
    const int cx = b.left + (b.right - b.left) / 2;
    const int cy = b.top + (b.bottom - b.top) / 2;
    const int bottom = rect.bottom + 1;

    bool hidden = false, shown = false, last = false;
    const bool children = m_pTreeColumn->TreeCellHasChildren(m_nRow, hidden, shown, last);
    // Levels are one box size apart, so this is the centre of the parent's box. With box size 10
    // and margin 3, cx is 19 at level 2 and parentX is 9, the same as cx at level 1.
    const int parentX = cx - box;
    if (children) {
        if (b.left >= rect.left && b.right <= rect.right && b.top >= rect.top && b.bottom <= rect.bottom)
            frameRect(dc, RECT{b.left, b.top, b.right + 1, b.bottom + 1}, pen);
        // The horizontal stroke alone reads as minus, an open branch; hidden children add the
        // vertical one that makes it a plus.
        line(dc, b.left + 2, cy, b.right - 1, cy, pen);
        if (hidden)
            line(dc, cx, b.top + 2, cx, b.bottom - 1, pen);
        if (shown)
            line(dc, cx, b.bottom + 1, cx, bottom, pen);
        if (level >= 2) {
            line(dc, parentX, cy, b.left, cy, pen);
            // The last sibling's line stops at its own middle and forms a corner; otherwise it
            // runs through to meet the next sibling.
            line(dc, parentX, rect.top, parentX, last ? cy + 1 : bottom, pen);
        }
    } else if (level >= 2) {
        line(dc, parentX, cy, cx + 1, cy, pen);
        line(dc, parentX, rect.top, parentX, last ? cy + 1 : bottom, pen);
    }

    // The lines of further ancestors pass through when their level goes on
    // below this row.
    CTableCtrl* grid = GetGrid();
    const int end = std::min(m_pTreeColumn->GetTotalRowCount(), grid->GetRowCount());
    // The parent's line is drawn above, so this starts one level further up. For a level 4 row it
    // tests levels 2 and 1, and a line passes if a viewable row one level below that ancestor
    // follows before the ancestor's branch ends.
    for (int ancestor = level - 2; ancestor >= 1; --ancestor) {
        bool continues = false;
        for (int next = m_nRow + 1; next < end; ++next) {
            const CTableTreeCellBase* other = m_pTreeColumn->TreeCell(next);
            if (!other || other->GetLevel() <= ancestor)
                break;
            if (other->GetLevel() == ancestor + 1 && other->IsViewable()) {
                continues = true;
                break;
            }
        }
        if (continues) {
            const int x = cx - (level - ancestor) * box;
            line(dc, x, rect.top, x, bottom, pen);
        }
    }
}

QSize CTableTreeCellBase::GetCellExtent(QPainter* dc)
{
    return CTableCellBase::GetCellExtent(dc) + QSize(IndentWidth(), 0);
}

void CTableTreeCellBase::OnClickDown(QPoint point)
{
    if (HitsBox(point))
        m_pTreeColumn->TreeExpandOrCollapse(m_nRow);
}

void CTableTreeCellBase::OnDblClick(QPoint point)
{
    CTableCtrl* grid = GetGrid();
    if (!grid || !m_pTreeColumn)
        return;
    // Where the cell can be edited, a double click does not toggle the branch. The box is left out
    // because OnClickDown already toggles there, and a second toggle would undo the first.
    if ((IsReadOnly() || !grid->IsEditable()) && !HitsBox(point))
        m_pTreeColumn->TreeExpandOrCollapse(m_nRow);
}

// ---------------------------------------------------------------------------
// CTableTreeCell

void CTableTreeCell::Reset()
{
    CTableTreeCellBase::Reset();
    m_strText.clear();
}

// The edit window is kept in the tree column, not in the cell, so the column tracks one at a time.
bool CTableTreeCell::Edit(int row, int col, RECT rect, QPoint, unsigned id, unsigned key)
{
    if (!m_pTreeColumn || !GetGrid())
        return false;
    const Qt::Alignment align = EditAlignment(GetFormat());
    m_bEditing = true;
    m_pTreeColumn->SetEditWnd(CCellEdit::Open(GetGrid(), rect, align, id, row, col, GetText(), key));
    return true;
}

void CTableTreeCell::EndEdit()
{
    if (!m_pTreeColumn)
        return;
    // The cast gives null when no edit is open, so ending twice does no harm. The editing flag is
    // cleared by OnEndEdit, not here.
    if (auto* edit = qobject_cast<CCellEdit*>(m_pTreeColumn->GetEditWnd()))
        edit->EndEdit();
    m_pTreeColumn->SetEditWnd(nullptr);
}

void CTableTreeCell::OnEndEdit()
{
    EndEdit();
    m_bEditing = false;
}

// ---------------------------------------------------------------------------
// CTableTreeBtnCell

CTableTreeBtnCell::CTableTreeBtnCell()
{
    // The base constructor could only reset its own part, as the button part did not exist yet.
    CTableTreeBtnCell::Reset();
}

// The button part holds its own text, and its own coordinates in SetCoords, so both copies must be
// set together.
void CTableTreeBtnCell::SetText(const QString& text)
{
    CTableTreeCell::SetText(text);
    m_btn.SetText(text);
}

void CTableTreeBtnCell::SetCoords(int row, int col)
{
    CTableTreeCell::SetCoords(row, col);
    m_btn.SetCoords(row, col);
}

void CTableTreeBtnCell::Reset()
{
    CTableTreeCell::Reset();
    m_btn.Reset();
}

bool CTableTreeBtnCell::Draw(QPainter* dc, int row, int col, RECT rect, bool eraseBkgnd)
{
    if (!dc || !DrawTree(*dc, col, rect))
        return false;
    // A row without buttons (an image under its gallery) is a plain tree
    // cell: its text is drawn, not refused with the missing buttons.
    if (m_btn.GetBtnCount() > 0) {
        if (!m_btn.GetGrid() || rect.isEmpty())
            return false;
        m_btn.SetState(GetState());
        // The caption is worked out from the full rectangle, which the buttons still need; only
        // then does it replace rect for the text.
        const RECT caption = CaptionRect(rect);
        m_btn.DrawButtons(*dc, rect);
        rect = caption;
    }
    // GetTextRect takes the buttons' room off a rectangle. The flag stops it from doing so again
    // while the base class draws in the caption's rectangle.
    m_bPastButtons = true;
    const bool drawn = CTableCellBase::Draw(dc, row, col, rect, eraseBkgnd);
    m_bPastButtons = false;
    return drawn;
}

RECT CTableTreeBtnCell::CaptionRect(const RECT& rect) const
{
    const int margin = static_cast<int>(m_btn.GetMargin());
    RECT inner = rect;
    inner.left += margin;
    inner.right -= margin;
    std::vector<RECT> buttons;
    RECT text;
    // When the buttons cannot be laid out, the text gets the whole rectangle.
    if (!m_btn.CalcCtlRects(inner, buttons, text))
        return rect;
    // A lone check box or radio button keeps its caption beside its
    // indicator, as its control does: the rest of the button's width is the
    // caption's room, so a wide box leaves the cell's text readable.
    const unsigned state = m_btn.GetButtonState(0);
    if (buttons.size() == 1 && m_btn.GetButtonAlign(0) == 1 && m_btn.GetButtonType(0) == DFC_BUTTON &&
        !(state & DFCS_BUTTONPUSH)) {
        // Example: in a rectangle from 0 to 200 with margin 3, a lone check box spans 3 to 197. If
        // its indicator ends at 16, the caption runs from 19 to 197.
        const RECT box = frameControlRect(buttons[0], DFC_BUTTON, state, GetGrid());
        if (box.right < buttons[0].right)
            return RECT{box.right + margin, rect.top, inner.right, rect.bottom};
    }
    return text;
}

bool CTableTreeBtnCell::GetTextRect(RECT& rect)
{
    if (!m_bPastButtons)
        rect = CaptionRect(rect);
    // The cell's own image (a state icon) stands before its text.
    return CTableCellBase::GetTextRect(rect);
}

// The size comes from the button part, which knows nothing of the outline, so the indent is added
// here.
QSize CTableTreeBtnCell::GetCellExtent(QPainter* dc)
{
    return m_btn.GetCellExtent(dc) + QSize(IndentWidth(), 0);
}

// The button part works as if the cell began after the indent, so rectangle and point are both
// shifted: with an indent of 26, x 40 becomes 14. A point with a negative x is passed on
// unchanged.
bool CTableTreeBtnCell::Edit(int row, int col, RECT rect, QPoint point, unsigned id, unsigned key)
{
    rect.left += IndentWidth();
    return m_btn.Edit(row, col, rect, point.x() >= 0 ? PastIndent(point) : point, id, key);
}

void CTableTreeBtnCell::OnClick(QPoint point)
{
    m_btn.OnClick(PastIndent(point));
}

void CTableTreeBtnCell::OnRClick(QPoint point)
{
    m_btn.OnRClick(PastIndent(point));
}

// The outline box comes first; a press on it toggles the branch and does not reach the buttons.
void CTableTreeBtnCell::OnClickDown(QPoint point)
{
    if (HitsBox(point))
        m_pTreeColumn->TreeExpandOrCollapse(m_nRow);
    else
        m_btn.OnClickDown(PastIndent(point));
}

// In an editable cell the double click goes to the buttons. Otherwise it toggles the branch,
// except on the box, which OnClickDown already handles.
void CTableTreeBtnCell::OnDblClick(QPoint point)
{
    CTableCtrl* grid = GetGrid();
    if (grid && !IsReadOnly() && grid->IsEditable())
        m_btn.OnDblClick(PastIndent(point));
    else if (!HitsBox(point) && m_pTreeColumn)
        m_pTreeColumn->TreeExpandOrCollapse(m_nRow);
    else
        m_btn.OnDblClick(PastIndent(point));
}

void CTableTreeBtnCell::CopyFromTreeBtn(const CTableTreeBtnCell& other)
{
    // The column comes first because the attribute setters and GetGrid work through it and do
    // nothing without it.
    m_pTreeColumn = other.m_pTreeColumn;
    CopyFrom(other);
    m_btn.CopyFrom(other.m_btn);
    // Both cells then use the same button data object, which must outlive them.
    m_btn.SetBtnData(other.m_btn.GetBtnData());
    m_btn.SetBtnCount(other.m_btn.GetBtnCount());
    // Copies all button slots, not just those in use. Alignments are forced into 0 to 2, so -1
    // becomes 0 and 5 becomes 2.
    for (int i = 0; i < other.m_btn.GetMaxBtns(); ++i)
        m_btn.SetupBtn(i, other.m_btn.GetButtonType(i), other.m_btn.GetButtonState(i),
                       std::clamp(other.m_btn.GetButtonAlign(i), 0, 2), other.m_btn.GetButtonWidth(i),
                       other.m_btn.GetButtonInRadioGroup(i), other.m_btn.GetButtonText(i));
    // Set again so that the count matches the source whatever the slot setup did to it.
    m_btn.SetBtnCount(other.m_btn.GetBtnCount());
    SetCoords(other.m_nRow, other.m_nCol);
    m_nLevelView = other.m_nLevelView;
}
