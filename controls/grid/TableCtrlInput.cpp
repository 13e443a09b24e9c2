// Focus, selection, keyboard, mouse and the edit hooks of the grid.
#include "controls/grid/TableCtrl.h"

// Local
#include "controls/grid/CellTip.h"

// Qt
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimerEvent>
#include <QWheelEvent>

// ---------------------------------------------------------------------------
// Focus and selection

CCellPos CTableCtrl::SetFocusCell(int nRow, int nCol)
{
    const CCellPos prev = m_idCurrentCell;
    // The same cell again costs no repaint. The test uses the position as passed in, before it is
    // moved out of the fixed area.
    if (CCellPos(nRow, nCol) == prev)
        return prev;
    // -1 stands for no focus and passes unchanged. Other positions are pushed out of the fixed
    // area: with one fixed row, (0,3) becomes (1,3).
    if (nRow != -1 && nRow < m_nFixedRows)
        nRow = m_nFixedRows;
    if (nCol != -1 && nCol < m_nFixedCols)
        nCol = m_nFixedCols;
    m_idCurrentCell = CCellPos(nRow, nCol);

    if (IsValid(prev)) {
        // The old cell gives up its bit before the new one receives it. When the push out of the
        // fixed area leads back to the same cell, this order leaves the bit set.
        SetItemState(prev.row, prev.col, GetItemState(prev.row, prev.col) & ~GVIS_FOCUSED);
        RedrawCell(prev);
        // The headings of the focus row and column are repainted too when the grid tracks the
        // focus, but just for the direction that changed: a move along a row leaves the row
        // heading alone.
        if (m_bTrackFocusCell) {
            if (prev.col != nCol)
                for (int row = 0; row < m_nFixedRows; ++row)
                    RedrawCell(row, prev.col);
            if (prev.row != nRow)
                for (int col = 0; col < m_nFixedCols; ++col)
                    RedrawCell(prev.row, col);
        }
    }
    if (IsValid(m_idCurrentCell)) {
        SetItemState(nRow, nCol, GetItemState(nRow, nCol) | GVIS_FOCUSED);
        RedrawCell(m_idCurrentCell);
        if (m_bTrackFocusCell) {
            if (prev.col != nCol)
                for (int row = 0; row < m_nFixedRows; ++row)
                    RedrawCell(row, nCol);
            if (prev.row != nRow)
                for (int col = 0; col < m_nFixedCols; ++col)
                    RedrawCell(nRow, col);
        }
    }
    return prev;
}

bool CTableCtrl::IsCellSelected(int nRow, int nCol) const
{
    if (!m_bEnableSelection || !IsValid(nRow, nCol))
        return false;
    // In virtual mode the selection map is the record to ask. Otherwise the state kept in the
    // stored cell decides, and a position without a stored cell counts as not selected.
    if (m_bVirtualMode)
        return m_SelectedCellMap.contains(SelectionKey(nRow, nCol));
    const CTableCellBase* cell = StoredCell(nRow, nCol);
    return cell && cell->IsSelected();
}

bool CTableCtrl::IsCellEditable(int nRow, int nCol) const
{
    return m_bEditable && IsValid(nRow, nCol) && !(GetItemState(nRow, nCol) & GVIS_READONLY);
}

// The selecting methods end here. With bSelectCells set, the old selection is removed, the cells
// kept in m_PrevSelectedCellMap come back, and the range is added. With it false, just the range
// is taken out of the selection. Bounds of -1 give no range, which is how the selection is
// cleared.
void CTableCtrl::SetSelectedRange(int nMinRow, int nMinCol, int nMaxRow, int nMaxCol, bool bForceRepaint,
                                  bool bSelectCells)
{
    Q_UNUSED(bForceRepaint); // every repaint is an invalidation here
    if (!m_bEnableSelection)
        return;
    const CCellSpan vis = GetVisibleScrollCellRange();
    // Fixed cells are kept out of the range by moving each bound to the first data row or column.
    // Negative bounds pass through, since they mean that there is no range.
    if (nMinRow >= 0 && nMinRow < m_nFixedRows)
        nMinRow = m_nFixedRows;
    if (nMaxRow >= 0 && nMaxRow < m_nFixedRows)
        nMaxRow = m_nFixedRows;
    if (nMinCol >= 0 && nMinCol < m_nFixedCols)
        nMinCol = m_nFixedCols;
    if (nMaxCol >= 0 && nMaxCol < m_nFixedCols)
        nMaxCol = m_nFixedCols;
    const CCellSpan range(nMinRow, nMinCol, nMaxRow, nMaxCol);

    // The state word without asking a virtual owner for the whole cell.
    const auto stateOf = [&](int row, int col) -> std::uint32_t {
        if (m_bVirtualMode)
            return m_SelectedCellMap.contains(SelectionKey(row, col)) ? std::uint32_t(GVIS_SELECTED) : 0u;
        const CTableCellBase* cell = StoredCell(row, col);
        return cell ? cell->GetState() : 0;
    };

    if (bSelectCells) {
        // A copy is walked because the loop removes entries from the map itself.
        const QHash<quint64, CCellPos> selected = m_SelectedCellMap;
        for (auto it = selected.cbegin(); it != selected.cend(); ++it) {
            const CCellPos cell = it.value();
            if (IsValid(cell)) {
                SetItemState(cell.row, cell.col, stateOf(cell.row, cell.col) & ~GVIS_SELECTED);
                // Cells inside the new range are not repainted here: they are now unselected, so
                // the last loop selects them again and repaints them.
                if (!range.InRange(cell.row, cell.col) && vis.InRange(cell.row, cell.col))
                    RedrawCell(cell);
            }
            // The entry goes even when its cell is no longer valid, so positions from a larger
            // grid do not linger in the map.
            m_SelectedCellMap.remove(it.key());
        }
        if (!(m_bListMode && m_bSingleRowSelection)) {
            if (nMinRow < 0)
                return;
            if (nMinCol >= 0 && nMaxRow >= 0 && nMaxCol >= 0) {
                // Brings back what was selected before a Ctrl press. While the pointer drags a
                // rectangle, each step rebuilds the selection from this map plus the current
                // rectangle, so cells the rectangle has left are dropped and the earlier ones
                // stay.
                for (auto it = m_PrevSelectedCellMap.cbegin(); it != m_PrevSelectedCellMap.cend(); ++it) {
                    const CCellPos cell = it.value();
                    if (!IsValid(cell))
                        continue;
                    SetItemState(cell.row, cell.col, stateOf(cell.row, cell.col) | GVIS_SELECTED);
                    if (vis.InRange(cell.row, cell.col))
                        RedrawCell(cell);
                }
            }
        }
    }
    if (IsValidRange(range)) {
        for (int row = nMinRow; row <= nMaxRow; ++row)
            for (int col = nMinCol; col <= nMaxCol; ++col) {
                const std::uint32_t state = stateOf(row, col);
                const bool selected = state & GVIS_SELECTED;
                // Cells already in the wanted state are skipped, which saves a state change and a
                // repaint for each, as for restored cells that also lie in the range.
                if (selected == bSelectCells)
                    continue;
                SetItemState(row, col, bSelectCells ? state | GVIS_SELECTED : state & ~GVIS_SELECTED);
                if (vis.InRange(row, col))
                    RedrawCell(row, col);
            }
    }
}

// The kept cells must go as well, or the next selecting call would bring them back. The focus
// stays where it is; ResetSelectedRange drops that too.
void CTableCtrl::ClearSelection()
{
    m_PrevSelectedCellMap.clear();
    SetSelectedRange(-1, -1, -1, -1, false, true);
}

void CTableCtrl::ResetSelectedRange()
{
    m_PrevSelectedCellMap.clear();
    SetSelectedRange(-1, -1, -1, -1, false, true);
    SetFocusCell(-1, -1);
}

CCellSpan CTableCtrl::GetSelectedCellRange() const
{
    // No selection gives an inverted span, with minimums at the counts and maximums at -1. Callers
    // test it with IsValidRange before using it.
    if (m_SelectedCellMap.isEmpty())
        return CCellSpan(m_nRows, m_nCols, -1, -1);
    // Grows a bounding box from the same inverted start: cells (2,5) and (7,1) give rows 2 to 7
    // and columns 1 to 5, including cells in between that are not selected.
    CCellSpan span(m_nRows, m_nCols, -1, -1);
    for (const CCellPos& cell : m_SelectedCellMap) {
        span.minRow = std::min(span.minRow, cell.row);
        span.minCol = std::min(span.minCol, cell.col);
        span.maxRow = std::max(span.maxRow, cell.row);
        span.maxCol = std::max(span.maxCol, cell.col);
    }
    return span;
}

void CTableCtrl::SelectAllCells()
{
    if (!m_bEnableSelection)
        return;
    SetSelectedRange(m_nFixedRows, m_nFixedCols, m_nRows - 1, m_nCols - 1);
}

// Takes whole columns between the anchor m_SelectionStartCell and the given cell, in either
// direction: anchor 4 and current 2 give columns 2 to 4. A cell in a fixed row is welcome, as a
// heading click passes one; a fixed column is refused.
void CTableCtrl::SelectColumns(CCellPos currentCell, bool bForceRedraw, bool bSelectCells)
{
    if (!m_bEnableSelection || !IsValid(currentCell) || currentCell.col < m_nFixedCols)
        return;
    if (m_bSingleColSelection)
        SetSelectedRange(m_nFixedRows, currentCell.col, m_nRows - 1, currentCell.col, bForceRedraw, bSelectCells);
    else
        SetSelectedRange(m_nFixedRows, std::min(m_SelectionStartCell.col, currentCell.col), m_nRows - 1,
                         std::max(m_SelectionStartCell.col, currentCell.col), bForceRedraw, bSelectCells);
}

// The counterpart for rows: a cell in a fixed column is accepted, one in a fixed row is not. A
// list with single row selection ignores the anchor and takes the current row.
void CTableCtrl::SelectRows(CCellPos currentCell, bool bForceRedraw, bool bSelectCells)
{
    if (!m_bEnableSelection || !IsValid(currentCell) || currentCell.row < m_nFixedRows)
        return;
    if (m_bListMode && m_bSingleRowSelection)
        SetSelectedRange(currentCell.row, m_nFixedCols, currentCell.row, m_nCols - 1, bForceRedraw, bSelectCells);
    else
        SetSelectedRange(std::min(m_SelectionStartCell.row, currentCell.row), m_nFixedCols,
                         std::max(m_SelectionStartCell.row, currentCell.row), m_nCols - 1, bForceRedraw,
                         bSelectCells);
}

// The anchor and the current cell are opposite corners of the rectangle, whichever lies first.
// Fixed cells are refused, so dragging over a heading leaves the selection as it was.
void CTableCtrl::SelectCells(CCellPos currentCell, bool bForceRedraw, bool bSelectCells)
{
    if (!m_bEnableSelection || !IsValid(currentCell) || currentCell.row < m_nFixedRows ||
        currentCell.col < m_nFixedCols)
        return;
    SetSelectedRange(std::min(m_SelectionStartCell.row, currentCell.row),
                     std::min(m_SelectionStartCell.col, currentCell.col),
                     std::max(m_SelectionStartCell.row, currentCell.row),
                     std::max(m_SelectionStartCell.col, currentCell.col), bForceRedraw, bSelectCells);
}

// The mouse mode chooses the shape of the selection, so callers set m_MouseMode first, as
// OnKeyDown does for a single call. In the other modes this does nothing.
void CTableCtrl::OnSelecting(const CCellPos& currentCell)
{
    if (!m_bEnableSelection)
        return;
    switch (m_MouseMode) {
    case MOUSE_SELECT_ALL: SelectAllCells(); break;
    case MOUSE_SELECT_COL: SelectColumns(currentCell, false); break;
    case MOUSE_SELECT_ROW: SelectRows(currentCell, false); break;
    case MOUSE_SELECT_CELLS: SelectCells(currentCell, false); break;
    default: break;
    }
}

// ---------------------------------------------------------------------------
// Fixed-cell clicks and edit hooks

void CTableCtrl::OnHeadingColumnClick(const CCellPos& cell)
{
    if (!IsValid(cell) || !m_bFixedRowSelection)
        return;
    // Set before OnSelecting, which reads it, and left in place so that later mouse moves extend
    // the same kind of selection.
    m_MouseMode = cell.row < m_nFixedRows ? MOUSE_SELECT_ALL : MOUSE_SELECT_ROW;
    OnSelecting(cell);
}

void CTableCtrl::OnHeadingRowClick(const CCellPos& cell)
{
    if (!IsValid(cell))
        return;
    if (m_bSortOnClick) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // A click on the column already sorted by turns the order round; another column starts
        // ascending.
        const bool ascending = cell.col == m_nSortColumn ? !m_bAscending : true;
        SortItems(cell.col, ascending, 0);
        Refresh();
        QApplication::restoreOverrideCursor();
    }
    // Sorting and selecting do not exclude each other: with both switched on, the click sorts
    // first and then selects the column.
    if (m_bFixedColumnSelection) {
        m_MouseMode = cell.col < m_nFixedCols ? MOUSE_SELECT_ALL : MOUSE_SELECT_COL;
        OnSelecting(cell);
    }
}

// Opens the editor of a cell. The nChar argument is the typed character, or VK_LBUTTON when a
// mouse click or F2 starts the edit; callers from the keyboard pass (-1,-1) as the point.
void CTableCtrl::OnEditCell(int nRow, int nCol, QPoint point, unsigned nChar)
{
    m_pTitleTip->Hide();
    if (!IsValid(nRow, nCol) || !IsCellEditable(nRow, nCol))
        return;
    // Scrolling comes first, because it changes where the cell lies and the editor is placed at
    // the rectangle read below.
    EnsureVisible(nRow, nCol);
    RECT rect;
    if (!IsCellVisible(nRow, nCol) || !GetCellRect(nRow, nCol, rect))
        return;
    // A negative answer from the parent forbids the edit. It is asked last, after the grid's own
    // conditions are met.
    if (SendMessageToParent(nRow, nCol, GRIDN_BEGINLABELEDIT) < 0)
        return;
    if (CTableCellBase* cell = GetCell(nRow, nCol))
        cell->Edit(nRow, nCol, rect, point, IDC_INPLACE_EDIT, nChar);
}

// Looks for the editor in the focus cell, so it has to run before the focus moves. OnLButtonDown
// and OnRButtonUp call it ahead of their SetFocusCell.
void CTableCtrl::EndEditing()
{
    if (!IsValid(m_idCurrentCell))
        return;
    if (CTableCellBase* cell = GetCell(m_idCurrentCell.row, m_idCurrentCell.col))
        cell->EndEdit();
}

void CTableCtrl::OnEndEditCell(int nRow, int nCol, const QString& str)
{
    const QString current = GetItemText(nRow, nCol);
    if (str != current) {
        // The new text goes in before the checks, so the parent finds it in the grid when it
        // handles GRIDN_ENDLABELEDIT. If the cell or the parent refuses, the old text is put back
        // and the grid is not marked as modified.
        SetItemText(nRow, nCol, str);
        if (ValidateEdit(nRow, nCol, str) && SendMessageToParent(nRow, nCol, GRIDN_ENDLABELEDIT) >= 0) {
            SetModified(true, nRow, nCol);
            RedrawCell(nRow, nCol);
        } else {
            SetItemText(nRow, nCol, current);
        }
    }
    // Runs for unchanged and refused texts too, so the cell learns that the edit is over in each
    // case.
    if (CTableCellBase* cell = GetCell(nRow, nCol))
        cell->OnEndEdit();
}

bool CTableCtrl::ValidateEdit(int nRow, int nCol, const QString& str)
{
    CTableCellBase* cell = GetCell(nRow, nCol);
    return cell ? cell->ValidateEdit(str) : true;
}

// The edit without an editor, used by paste and cut: it asks the parent as OnEditCell does, then
// sets, checks and if need be restores as OnEndEditCell does. A text equal to the present one
// returns true without marking anything modified.
bool CTableCtrl::ReplaceItemText(int nRow, int nCol, const QString& str)
{
    if (!IsCellEditable(nRow, nCol))
        return false;
    if (SendMessageToParent(nRow, nCol, GRIDN_BEGINLABELEDIT) < 0)
        return false;
    const QString current = GetItemText(nRow, nCol);
    if (str == current)
        return true;
    SetItemText(nRow, nCol, str);
    if (ValidateEdit(nRow, nCol, str) && SendMessageToParent(nRow, nCol, GRIDN_ENDLABELEDIT) >= 0) {
        SetModified(true, nRow, nCol);
        RedrawCell(nRow, nCol);
        return true;
    }
    SetItemText(nRow, nCol, current);
    return false;
}

// ---------------------------------------------------------------------------
// Keyboard

void CTableCtrl::OnKeyDown(unsigned nChar, Qt::KeyboardModifiers mods)
{
    if (!IsValid(m_idCurrentCell))
        return;
    const bool ctrl = mods & Qt::ControlModifier;
    const bool shift = mods & Qt::ShiftModifier;
    // Ctrl with a letter runs its command here and then falls to the default of the second switch,
    // which returns. Ctrl with Home or End does nothing here and is handled below.
    if (ctrl) {
        switch (nChar) {
        case 'A': OnEditSelectAll(); break;
        case 'C':
        case VK_INSERT: OnEditCopy(); break;
        case 'V': OnEditPaste(); break;
        case 'X': OnEditCut(); break;
        default: break;
        }
    }
    if (shift && nChar == VK_INSERT) {
        OnEditPaste();
        return;
    }
    // Tested again because the commands above notify the parent, whose handlers may have changed
    // the grid or the focus.
    if (!IsValid(m_idCurrentCell))
        return;

    // The switch changes just this candidate. Focus and selection follow once, at the end, so a
    // key that finds no shown cell leaves both alone.
    CCellPos next = m_idCurrentCell;
    bool changeLine = false;
    const bool tab = nChar == VK_TAB;
    switch (nChar) {
    case VK_DELETE:
        CutSelectedText();
        break;
    case VK_DOWN: {
        int row = next.row + 1;
        // Hidden rows are stepped over: from row 4 with 5 and 6 hidden, Down goes to row 7. If no
        // shown row follows, the candidate keeps its row.
        while (row < m_nRows && GetRowHeight(row) <= 0)
            ++row;
        if (row < m_nRows)
            next.row = row;
        break;
    }
    case VK_UP: {
        int row = next.row - 1;
        while (row >= m_nFixedRows && GetRowHeight(row) <= 0)
            --row;
        if (row >= m_nFixedRows)
            next.row = row;
        break;
    }
    case VK_RIGHT:
    case VK_TAB:
        if (nChar == VK_TAB && shift) {
            int col = next.col - 1;
            // Shift+Tab before the first data column goes to the last column of the previous row
            // that is shown.
            if (col < m_nFixedCols && next.row > m_nFixedRows) {
                int row = next.row - 1;
                while (row > m_nFixedRows && GetRowHeight(row) <= 0)
                    --row;
                next.row = row;
                col = m_nCols - 1;
                changeLine = true;
            } else if (col < m_nFixedCols) {
                // At the first data row Shift+Tab leaves the grid. The base class is called
                // directly, since the grid's own focusNextPrevChild returns false while it handles
                // Tab.
                QAbstractScrollArea::focusNextPrevChild(false);
            }
            while (col >= m_nFixedCols && GetColumnWidth(col) <= 0)
                --col;
            if (col >= m_nFixedCols)
                next.col = col;
        } else {
            int col = next.col + 1;
            // Tab alone wraps to the next shown row; the Right key stays at the last column.
            if (tab && col >= m_nCols) {
                int row = next.row + 1;
                while (row < m_nRows && GetRowHeight(row) <= 0)
                    ++row;
                if (row < m_nRows) {
                    next.row = row;
                    // Starts at the first data column, and the loop below then steps over it if it
                    // is hidden.
                    col = m_nFixedCols;
                    changeLine = true;
                } else {
                    QAbstractScrollArea::focusNextPrevChild(true);
                }
            }
            while (col < m_nCols && GetColumnWidth(col) <= 0)
                ++col;
            if (col < m_nCols)
                next.col = col;
        }
        break;
    case VK_LEFT: {
        int col = next.col - 1;
        while (col >= m_nFixedCols && GetColumnWidth(col) <= 0)
            --col;
        if (col >= m_nFixedCols)
            next.col = col;
        break;
    }
    case VK_NEXT: {
        const int top = GetTopLeftScrollCell().row;
        OnVScroll(SB_PAGEDOWN);
        const int moved = GetTopLeftScrollCell(true).row - top;
        // The focus moves by as many rows as the view did, so it keeps its place on the screen: a
        // top row going from 10 to 32 moves it by 22. A view that did not move is at its end, and
        // the focus goes to the last row.
        next.row = moved > 0 ? std::min(m_nRows - 1, next.row + moved) : m_nRows - 1;
        break;
    }
    case VK_PRIOR: {
        const int top = GetTopLeftScrollCell().row;
        OnVScroll(SB_PAGEUP);
        const int moved = top - GetTopLeftScrollCell(true).row;
        // The mirror of the page down case: no movement means that the view is at the top, and the
        // focus goes to the first data row.
        next.row = moved > 0 ? std::max(m_nFixedRows, next.row - moved) : m_nFixedRows;
        break;
    }
    case VK_HOME:
        if (ctrl) {
            OnVScroll(SB_TOP);
            OnHScroll(SB_LEFT);
            next = CCellPos(m_nFixedRows, m_nFixedCols);
        } else {
            OnHScroll(SB_LEFT);
            next.col = m_nFixedCols;
        }
        // The first cells may be hidden, so the target moves inwards to a shown one, stopping at
        // the last column or row at the latest. End does the same from the other side.
        while (next.col < m_nCols - 1 && GetColumnWidth(next.col) == 0)
            next.col++;
        while (next.row < m_nRows - 1 && GetRowHeight(next.row) == 0)
            next.row++;
        break;
    case VK_END:
        if (ctrl) {
            OnVScroll(SB_BOTTOM);
            OnHScroll(SB_RIGHT);
            next = CCellPos(m_nRows - 1, m_nCols - 1);
        } else {
            OnHScroll(SB_RIGHT);
            next.col = m_nCols - 1;
        }
        while (next.col > m_nFixedCols && GetColumnWidth(next.col) == 0)
            next.col--;
        while (next.row > m_nFixedRows && GetRowHeight(next.row) == 0)
            next.row--;
        break;
    case VK_F2:
        // No point and no typed character: the key acts like a click that opens the editor.
        // Returning here skips the move of focus and selection.
        OnEditCell(m_idCurrentCell.row, m_idCurrentCell.col, QPoint(-1, -1), VK_LBUTTON);
        return;
    default:
        return;
    }

    if (next == m_idCurrentCell || !IsValid(next))
        return;
    // During a mouse selection the mode is set already and the selection is left to the mouse
    // code. OnSelectionTimer relies on this when it sends arrow keys to move the focus and scroll.
    if (m_MouseMode == MOUSE_NOTHING) {
        m_PrevSelectedCellMap.clear();
        m_MouseMode = m_bListMode ? MOUSE_SELECT_ROW : MOUSE_SELECT_CELLS;
        // Without Shift the new cell is the anchor, so the selection shrinks to it, or to its row
        // in list mode. With Shift the anchor stays: from (3,2), two Shift+Down select rows 3 to
        // 5. Tab counts as unshifted, because Shift there means backwards.
        if (!shift || tab)
            m_SelectionStartCell = next;
        else if (!IsValid(m_SelectionStartCell))
            m_SelectionStartCell = m_idCurrentCell; // a Shift key with no anchor extends from the focus
        SendMessageToParent(next.row, next.col, GRIDN_SELCHANGING);
        OnSelecting(next);
        SendMessageToParent(next.row, next.col, GRIDN_SELCHANGED);
        m_MouseMode = MOUSE_NOTHING;
    }
    SetFocusCell(next);
    // One step in the key's direction comes first, and EnsureVisible then does what is still
    // needed.
    if (!IsCellVisible(next.row, next.col)) {
        switch (nChar) {
        case VK_RIGHT: OnHScroll(SB_LINERIGHT); break;
        case VK_LEFT: OnHScroll(SB_LINELEFT); break;
        case VK_DOWN: OnVScroll(SB_LINEDOWN); break;
        case VK_UP: OnVScroll(SB_LINEUP); break;
        case VK_TAB:
            if (!changeLine) {
                OnHScroll(shift ? SB_LINELEFT : SB_LINERIGHT);
            } else if (shift) {
                // After wrapping backwards the target is the last column of the row above, so the
                // view goes to the far right and one line up; wrapping forwards is the reverse.
                SetScrollPos32(SB_HORZ, m_nHScrollMax);
                OnVScroll(SB_LINEUP);
            } else {
                SetScrollPos32(SB_HORZ, 0);
                OnVScroll(SB_LINEDOWN);
            }
            break;
        default: break;
        }
        EnsureVisible(next);
        Refresh();
    }
    EnsureVisible(next);
}

// A typed character opens the editor on the focus cell and is handed to it. Ctrl combinations,
// Escape and keys pressed during a mouse action start no edit, nor does Tab while the grid uses it
// for moving.
void CTableCtrl::OnChar(unsigned nChar, Qt::KeyboardModifiers mods)
{
    if ((mods & Qt::ControlModifier) || m_MouseMode != MOUSE_NOTHING || nChar == VK_ESCAPE)
        return;
    if (nChar == VK_TAB && m_bHandleTabKey)
        return;
    // Set just for the duration of the call, so that code running inside OnEditCell can tell a
    // typed start from the others.
    m_bTypedStart = true;
    OnEditCell(m_idCurrentCell.row, m_idCurrentCell.col, QPoint(-1, -1), nChar);
    m_bTypedStart = false;
}

// Returning false tells Qt that the focus did not move, and Qt then delivers the Tab to
// keyPressEvent as an ordinary key.
bool CTableCtrl::focusNextPrevChild(bool next)
{
    // Tab moves the focus cell while the grid handles it; Ctrl+Tab still
    // leaves the grid.
    if (m_bHandleTabKey && !(QApplication::keyboardModifiers() & Qt::ControlModifier))
        return false;
    return QAbstractScrollArea::focusNextPrevChild(next);
}

void CTableCtrl::keyPressEvent(QKeyEvent* e)
{
    // Escape belongs to the window the grid sits in: it closes a dialog as
    // its Cancel or Close does. (An edit in progress takes it first.)
    if (e->key() == Qt::Key_Escape && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        e->ignore();
        return;
    }
    // One Qt event does the work of two here: OnKeyDown gets the key for moving and commands, then
    // OnChar gets its text for starting an edit. A key without a counterpart gives 0 and skips the
    // first part.
    const unsigned key = VirtualKeyFromQt(e->key());
    if (key)
        OnKeyDown(key, e->modifiers());
    const QString text = e->text();
    // Arrow and function keys carry no text and end here. Delete is named because it may carry the
    // character 0x7F, and OnKeyDown has already dealt with it.
    if (text.isEmpty() || e->key() == Qt::Key_Delete) {
        e->accept();
        return;
    }
    // Converted to UCS-4 so that a character stored as a surrogate pair counts as one.
    const char32_t ch = text.toUcs4().value(0);
    // Control characters other than Backspace, Tab and Enter make no edit.
    if (ch < 0x20 && ch != VK_BACK && ch != VK_TAB && ch != VK_RETURN && ch != VK_ESCAPE)
        return;
    if (ch == 0x7F)
        return;
    if (!IsValid(m_idCurrentCell))
        return;
    OnChar(static_cast<unsigned>(ch), e->modifiers());
    e->accept();
}

bool CTableCtrl::event(QEvent* e)
{
    if (e->type() == QEvent::ShortcutOverride) {
        // The grid's own edit keys win over the window's shortcuts.
        auto* ke = static_cast<QKeyEvent*>(e);
        if ((ke->modifiers() & Qt::ControlModifier) &&
            (ke->key() == Qt::Key_C || ke->key() == Qt::Key_V || ke->key() == Qt::Key_X || ke->key() == Qt::Key_A ||
             ke->key() == Qt::Key_Insert)) {
            // Accepting the override makes Qt send the combination as a normal key press instead
            // of triggering a shortcut, so it reaches OnKeyDown.
            e->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(e);
}

// ---------------------------------------------------------------------------
// Mouse

QPoint CTableCtrl::GetPointClicked(int nRow, int nCol, QPoint point)
{
    QPoint origin;
    // The result is relative to the cell's top left corner. A cell whose origin cannot be found
    // gives (0,0).
    if (!GetCellOrigin(nRow, nCol, origin))
        return QPoint(0, 0);
    return point - origin;
}

void CTableCtrl::StartSelectionTimer()
{
    // Any earlier timer is stopped first, as m_nTimerID holds one id and the old timer could not
    // be stopped later. An id of 0 means that none is running.
    StopSelectionTimer();
    m_nTimerID = startTimer(m_nTimerInterval);
}

void CTableCtrl::StopSelectionTimer()
{
    if (m_nTimerID) {
        killTimer(m_nTimerID);
        m_nTimerID = 0;
    }
}

// Paints nothing itself: it records the position and invalidates the old and new strips. The line
// is drawn in viewportEvent, whose rectangle must match the strip here, or remains of the line
// stay behind.
void CTableCtrl::DrawTrackingLine(QPoint point, bool vertical)
{
    const RECT client = GetClientRect();
    const auto strip = [&](QPoint p) {
        return vertical ? QRect(p.x(), 0, 2, client.bottom) : QRect(0, p.y(), client.right, 2);
    };
    if (m_bTrackingLineShown)
        viewport()->update(strip(m_TrackingLinePoint));
    m_bTrackingLineShown = true;
    m_bTrackingVertical = vertical;
    m_TrackingLinePoint = point;
    viewport()->update(strip(point));
}

void CTableCtrl::OnLButtonDown(QPoint point, Qt::KeyboardModifiers mods)
{
    const bool ctrl = mods & Qt::ControlModifier;
    const bool shift = mods & Qt::ShiftModifier;
    // Kept for OnMouseMove, which measures the drag distance from it, and for OnLButtonUp, which
    // resizes nothing when the pointer has not moved.
    m_LeftClickDownPoint = point;
    m_bLMouseButtonDown = true;
    m_LeftClickDownCell = GetCellFromPt(point);
    if (!IsValid(m_LeftClickDownCell))
        return;
    // Shift extends from the existing anchor, or from the focus cell if there is none. Any other
    // press sets the anchor anew.
    if (shift) {
        if (!IsValid(m_SelectionStartCell))
            m_SelectionStartCell = m_idCurrentCell;
    } else {
        m_SelectionStartCell = m_LeftClickDownCell;
    }
    // Ends the edit while the focus is still on the edited cell, as EndEditing finds the editor
    // through it.
    EndEditing();
    // A copy, because the resizing code below changes m_LeftClickDownCell.
    const CCellPos down = m_LeftClickDownCell;
    if (CTableCellBase* cell = GetCell(down.row, down.col))
        cell->OnClickDown(GetPointClicked(down.row, down.col, point));

    bool inText = false;
    RECT rect;
    if (GetCellRect(down, rect)) {
        CTableCellBase* cell = GetCell(down.row, down.col);
        if (cell && cell->GetTextRect(rect))
            inText = rect.contains(point.x(), point.y());
    }

    // A press on the text of the focus cell prepares an edit. OnLButtonUp opens the editor, unless
    // OnMouseMove has turned the press into a drag by then.
    if (down == m_idCurrentCell && !ctrl && inText && IsCellEditable(down)) {
        m_MouseMode = MOUSE_PREPARE_EDIT;
        return;
    }
    // A press on a selected cell keeps the selection for now, since it may be about to be dragged;
    // OnLButtonUp clears it if no drag came. With Ctrl the cell, or its row in list mode, is taken
    // out of the selection.
    if (IsCellSelected(down)) {
        SetFocusCell(down);
        if (ctrl) {
            if (m_bListMode)
                SelectRows(down, true, false);
            else
                SelectCells(down, true, false);
            return;
        }
        if (m_bAllowDragAndDrop)
            m_MouseMode = MOUSE_PREPARE_DRAG;
    } else if (m_MouseMode != MOUSE_OVER_COL_DIVIDE && m_MouseMode != MOUSE_OVER_ROW_DIVIDE) {
        // A press on a heading removes the focus from the data cells.
        if (down.row >= m_nFixedRows && down.col >= m_nFixedCols)
            SetFocusCell(down);
        else
            SetFocusCell(-1, -1);
    }

    // OnMouseMove normally sets the divider modes as the pointer hovers. This covers a press that
    // no such move came before.
    if (m_MouseMode == MOUSE_NOTHING) {
        if (m_bAllowColumnResize && IsOverColumnBorder(point)) {
            viewport()->setCursor(Qt::SizeHorCursor);
            m_MouseMode = MOUSE_OVER_COL_DIVIDE;
        } else if (m_bAllowRowResize && IsOverRowBorder(point)) {
            viewport()->setCursor(Qt::SizeVerCursor);
            m_MouseMode = MOUSE_OVER_ROW_DIVIDE;
        }
    }

    if (m_MouseMode == MOUSE_OVER_COL_DIVIDE || m_MouseMode == MOUSE_OVER_ROW_DIVIDE) {
        const bool cols = m_MouseMode == MOUSE_OVER_COL_DIVIDE;
        m_MouseMode = cols ? MOUSE_SIZING_COL : MOUSE_SIZING_ROW;
        const int count = cols ? m_nCols : m_nRows;
        const auto size = [&](int i) { return cols ? GetColumnWidth(i) : GetRowHeight(i); };
        const auto at = [&](QPoint p) { return cols ? p.x() : p.y(); };
        // A reference into m_LeftClickDownCell: changing the index changes the column or row that
        // OnLButtonUp will resize.
        int& index = cols ? m_LeftClickDownCell.col : m_LeftClickDownCell.row;
        RECT vis;
        GetVisibleScrollCellRange(&vis);
        const int visEnd = cols ? vis.right : vis.bottom;
        // A last column too narrow to be hit, or hidden, is caught by a press close to the end of
        // the visible cells.
        if (size(count - 1) < m_nResizeCaptureRange && std::abs(at(point) - visEnd) < m_nResizeCaptureRange)
            index = count - 1;
        const auto origin = [&](QPoint& start) {
            return GetCellOrigin(cols ? 0 : index, cols ? index : 0, start);
        };
        QPoint start;
        if (!origin(start)) {
            m_LastMousePoint = point;
            return;
        }
        // Tells which side of the cell was pressed. Take a capture range of 3 and a cell starting
        // at 100: a press at 178 is on its far border and sizes this cell, one at 101 is on the
        // near border and sizes the one before.
        const bool farBorder = at(point) - at(start) >= m_nResizeCaptureRange;
        const bool unhide = cols ? m_bHiddenColUnhide : m_bHiddenRowUnhide;
        if (!unhide && !(farBorder && index + 1 >= count)) {
            // Hidden ones cannot come back: size the nearest shown one.
            const int offset = farBorder ? 0 : 1;
            // Walks back until the one to be sized is shown. Pressing the near border of column 4
            // with column 3 hidden looks at 3, steps to index 3, finds column 2 shown and stops;
            // the decrement further down then makes it 2.
            bool found = false;
            while (index - offset >= 0) {
                if (size(index - offset) > 0) {
                    found = true;
                    break;
                }
                --index;
            }
            if (!found) {
                m_LastMousePoint = point;
                return;
            }
        }
        DrawTrackingLine(point, cols);
        // A narrow last column picked above is already the right one and must not be moved to its
        // neighbour.
        if (!farBorder && !(index == count - 1 && size(count - 1) < m_nResizeCaptureRange)) {
            // The divider before the cell belongs to its neighbour.
            --index;
            if (!origin(start)) {
                m_LastMousePoint = point;
                return;
            }
        }
        m_LastMousePoint = point;
        return;
    }

    if (m_MouseMode != MOUSE_PREPARE_DRAG) {
        SendMessageToParent(down.row, down.col, GRIDN_SELCHANGING);
        m_PrevSelectedCellMap.clear();
        // Ctrl keeps the present selection aside, and SetSelectedRange adds it back at every step
        // of the new one. Without Ctrl the map stays empty and the old selection goes.
        if (ctrl)
            m_PrevSelectedCellMap = m_SelectedCellMap;
        // Fixed rows are tested first, so the corner cell counts as part of the heading row and
        // selects all there when column selection is on.
        if (down.row < m_nFixedRows) {
            OnHeadingRowClick(down);
        } else if (down.col < m_nFixedCols) {
            OnHeadingColumnClick(down);
        } else {
            m_MouseMode = m_bListMode ? MOUSE_SELECT_ROW : MOUSE_SELECT_CELLS;
            OnSelecting(down);
            // Keeps the selection growing while the pointer is held outside the grid, where
            // OnMouseMove ignores it.
            StartSelectionTimer();
        }
    }
    m_LastMousePoint = point;
}

void CTableCtrl::OnMouseMove(QPoint point, Qt::MouseButtons buttons)
{
    const RECT client = GetClientRect();
    if (!client.contains(point.x(), point.y()) && m_MouseMode != MOUSE_DRAGGING)
        return;
    // The tip does not hold the pointer: a move the grid sees off the cell
    // the tip belongs to ends it.
    m_pTitleTip->HideOffHover(point);
    const bool left = buttons & Qt::LeftButton;
    if (left && m_MouseMode != MOUSE_NOTHING) {
        // The press was not on a cell, so the held button has nothing to extend, size or drag.
        if (!IsValid(m_LeftClickDownCell)) {
            m_LastMousePoint = point;
            return;
        }
        switch (m_MouseMode) {
        case MOUSE_SELECT_COL:
        case MOUSE_SELECT_ROW:
        case MOUSE_SELECT_CELLS: {
            const CCellPos cell = GetCellFromPt(point);
            if (!IsValid(cell))
                return;
            // Nothing is done until the pointer reaches a cell other than the focus cell, which
            // spares the selection a rebuild for each pixel.
            if (cell != m_idCurrentCell) {
                OnSelecting(cell);
                if ((cell.row >= m_nFixedRows && cell.col >= m_nFixedCols) || m_MouseMode == MOUSE_SELECT_COL ||
                    m_MouseMode == MOUSE_SELECT_ROW)
                    SetFocusCell(cell);
            }
            break;
        }
        case MOUSE_SIZING_ROW: DrawTrackingLine(point, false); break;
        case MOUSE_SIZING_COL: DrawTrackingLine(point, true); break;
        case MOUSE_PREPARE_EDIT:
        case MOUSE_PREPARE_DRAG:
            // A drag starts only once the pointer has moved the platform's
            // start distance; a shaky click stays a click.
            if ((point - m_LeftClickDownPoint).manhattanLength() >= QApplication::startDragDistance()) {
                // A press that was to open the editor becomes a drag here, so the release will not
                // start an edit.
                m_MouseMode = MOUSE_PREPARE_DRAG;
                OnBeginDrag();
            }
            break;
        default: break;
        }
        m_LastMousePoint = point;
        return;
    }

    // With no button held, the mode records whether the pointer is over a divider, and the next
    // press or double click reads it. The cursor is set when the mode changes, not on every move.
    if (m_bAllowColumnResize && IsOverColumnBorder(point)) {
        if (m_MouseMode != MOUSE_OVER_COL_DIVIDE) {
            viewport()->setCursor(Qt::SizeHorCursor);
            m_MouseMode = MOUSE_OVER_COL_DIVIDE;
        }
    } else if (m_bAllowRowResize && IsOverRowBorder(point)) {
        if (m_MouseMode != MOUSE_OVER_ROW_DIVIDE) {
            viewport()->setCursor(Qt::SizeVerCursor);
            m_MouseMode = MOUSE_OVER_ROW_DIVIDE;
        }
    } else if (m_MouseMode != MOUSE_NOTHING) {
        viewport()->setCursor(Qt::ArrowCursor);
        m_MouseMode = MOUSE_NOTHING;
    }

    // In virtual mode the cell is fetched just for the tips, so without them a hover asks for no
    // cell and cellHovered is not emitted.
    if (m_MouseMode == MOUSE_NOTHING && (!m_bVirtualMode || m_bTitleTips)) {
        const CCellPos idCell = GetCellFromPt(point);
        if (IsValid(idCell)) {
            if (CTableCellBase* cell = GetCell(idCell.row, idCell.col)) {
                // The cell under the pointer chooses the cursor (the arrow in
                // virtual mode, where the cell is only borrowed).
                if (m_bVirtualMode)
                    viewport()->setCursor(Qt::ArrowCursor);
                else
                    cell->OnSetCursor(viewport());
                cell->OnMouseOver();
                if (m_bTitleTips) {
                    const QString tip = cell->GetTipText();
                    RECT cellRect;
                    // No tip is shown over a cell being edited, nor for a cell that supplies no
                    // text for one.
                    if (!tip.isEmpty() && !cell->IsEditing() && GetCellRect(idCell, cellRect)) {
                        RECT textRect = cellRect;
                        if (cell->GetTipTextRect(textRect)) {
                            // What the viewport cuts off is as hidden as
                            // what the cell cuts: a cell reaching past the
                            // right edge shows its text whole in the tip.
                            textRect.right = std::min(textRect.right, GetClientRect().right);
                            m_pTitleTip->Show(textRect, tip, 0, &cellRect, cell->GetFont(), m_crTTipTextClr,
                                              m_crTTipBackClr);
                        }
                    }
                }
            }
            emit cellHovered(idCell.row, idCell.col);
        }
    }
    m_LastMousePoint = point;
}

void CTableCtrl::OnLButtonUp(QPoint point)
{
    m_bLMouseButtonDown = false;
    StopSelectionTimer();
    // Copied first, so that the notices at the end name the pressed cell even if a handler changes
    // the member.
    const CCellPos down = m_LeftClickDownCell;

    switch (m_MouseMode) {
    case MOUSE_PREPARE_EDIT:
        OnEditCell(m_idCurrentCell.row, m_idCurrentCell.col,
                   GetPointClicked(m_idCurrentCell.row, m_idCurrentCell.col, point), VK_LBUTTON);
        break;
    // The pointer did not move far enough for a drag, so this was a click on a selected cell. The
    // cell hears of it before ResetSelectedRange, which drops the focus; the final notice
    // therefore carries (-1,-1) unless a handler has set a focus.
    case MOUSE_PREPARE_DRAG: {
        if (CTableCellBase* cell = GetCell(m_idCurrentCell.row, m_idCurrentCell.col))
            cell->OnClick(GetPointClicked(m_idCurrentCell.row, m_idCurrentCell.col, point));
        SendMessageToParent(down.row, down.col, NM_CLICK);
        SendMessageToParent(down.row, down.col, GRIDN_SELCHANGING);
        ResetSelectedRange();
        SendMessageToParent(m_idCurrentCell.row, m_idCurrentCell.col, GRIDN_SELCHANGED);
        break;
    }
    case MOUSE_SIZING_COL:
    case MOUSE_SIZING_ROW: {
        const bool cols = m_MouseMode == MOUSE_SIZING_COL;
        if (m_bTrackingLineShown) {
            m_bTrackingLineShown = false;
            viewport()->update();
        }
        if (point != m_LeftClickDownPoint && point != QPoint(0, 0)) {
            QPoint start;
            if (GetCellOrigin(cols ? 0 : down.row, cols ? down.col : 0, start)) {
                // The new size runs from the start of the column or row to the release point:
                // origin 100 and release at 185 give 85. A release before the origin gives 0,
                // which hides it where hiding is allowed and becomes 1 where it is not.
                int size = cols ? point.x() - start.x() : point.y() - start.y();
                size = std::max(size, 0);
                if (!(cols ? m_bAllowColHide : m_bAllowRowHide))
                    size = std::max(size, 1);
                if (cols) {
                    SetColumnWidth(down.col, size);
                    // Marks the width as the user's choice, which the automatic sizing of columns
                    // then leaves alone.
                    SetColumnWidthFrom(down.col, WidthFrom::User);
                } else {
                    SetRowHeight(down.row, size);
                }
                ResetScrollBars();
                Refresh();
            }
        }
        break;
    }
    default:
        SendMessageToParent(m_idCurrentCell.row, m_idCurrentCell.col, GRIDN_SELCHANGED);
        if (CTableCellBase* cell = GetCell(m_idCurrentCell.row, m_idCurrentCell.col))
            cell->OnClick(GetPointClicked(m_idCurrentCell.row, m_idCurrentCell.col, point));
        SendMessageToParent(down.row, down.col, NM_CLICK);
        break;
    }
    // Every kind of press ends here, so the next move or key starts from no mode.
    m_MouseMode = MOUSE_NOTHING;
    viewport()->setCursor(Qt::ArrowCursor);
    if (IsValid(down)) {
        // Posted, as the old command message was: it arrives after this
        // release has been handled.
        QPointer<CTableCtrl> self(this);
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (!self)
                    return;
                // The target is looked up when the posted call runs, not at the release, so a
                // change in between is respected.
                if (IGridNotifyTarget* target = self->NotifyTarget())
                    target->OnGridCommand(self, self->m_nID, BN_CLICKED);
            },
            Qt::QueuedConnection);
    }
}

void CTableCtrl::OnLButtonDblClk(QPoint point)
{
    const CCellPos cell = GetCellFromPt(point);
    if (!IsValid(cell))
        return;
    if (m_MouseMode == MOUSE_OVER_COL_DIVIDE) {
        QPoint start;
        if (!GetCellOrigin(0, cell.col, start))
            return;
        int col = cell.col;
        // Near its left edge the divider belongs to the column before. Hidden columns are stepped
        // over next, so the sized one is the nearest shown column to the left.
        if (point.x() - start.x() < m_nResizeCaptureRange)
            --col;
        while (col >= 0 && GetColumnWidth(col) == 0)
            --col;
        if (col < 0)
            return;
        AutoSizeColumn(col, m_nAutoSizeColumnStyle, true);
        // A width fitted by double click also counts as chosen by the user, so later automatic
        // sizing does not replace it.
        SetColumnWidthFrom(col, WidthFrom::User);
        Refresh();
    } else if (m_MouseMode == MOUSE_OVER_ROW_DIVIDE) {
        QPoint start;
        if (!GetCellOrigin(cell.row, 0, start))
            return;
        int row = cell.row;
        if (point.y() - start.y() < m_nResizeCaptureRange)
            --row;
        while (row >= 0 && GetRowHeight(row) == 0)
            --row;
        if (row < 0)
            return;
        AutoSizeRow(row, true);
        Refresh();
    } else if (m_MouseMode == MOUSE_NOTHING) {
        const QPoint rel = GetPointClicked(cell.row, cell.col, point);
        bool inText = false;
        RECT rect;
        if (GetCellRect(cell, rect)) {
            CTableCellBase* c = GetCell(cell.row, cell.col);
            if (c && c->GetTextRect(rect))
                inText = rect.contains(point.x(), point.y());
        }
        // Headings do not open an editor on a double click, yet their cell and the parent are
        // still told of it below.
        const bool dataCell = cell.row >= m_nFixedRows && cell.col >= m_nFixedCols;
        if (dataCell && inText && (IsValid(m_LeftClickDownCell) || m_bListMode))
            OnEditCell(cell.row, cell.col, rel, VK_LBUTTON);
        if (CTableCellBase* c = GetCell(cell.row, cell.col))
            c->OnDblClick(rel);
        SendMessageToParent(cell.row, cell.col, NM_DBLCLK);
    }
}

void CTableCtrl::OnRButtonUp(QPoint point)
{
    // Comes before the focus changes, as the editor is found through the focus cell.
    EndEditing();
    const CCellPos cell = GetCellFromPt(point);
    if (!IsValid(cell)) {
        SendMessageToParent(-1, -1, NM_RCLICK);
        return;
    }
    // Dropping the focus first keeps the next call from returning early when the cell has the
    // focus already, so its state is set and repainted anew.
    SetFocusCell(-1, -1);
    // A click on a heading focuses the nearest data cell: (0,4) with one fixed row gives (1,4).
    // The notice below still names the heading cell itself.
    SetFocusCell(std::max(cell.row, m_nFixedRows), std::max(cell.col, m_nFixedCols));
    if (CTableCellBase* c = GetCell(cell.row, cell.col))
        c->OnRClick(GetPointClicked(cell.row, cell.col, point));
    SendMessageToParent(cell.row, cell.col, NM_RCLICK);
}

void CTableCtrl::OnMouseWheel(int delta)
{
    // Touchpads send fractions of a notch: they add up until they make
    // whole lines (or pages) instead of being lost.
    if (m_nRowsPerWheelNotch == -1) {
        m_nWheelRemainder += delta;
        // A full notch is 120. Three moves of 50 add up to 150, which makes one page and leaves
        // 30. Division rounds towards zero, so turning the other way works alike: -150 gives -1
        // and leaves -30.
        const int pages = m_nWheelRemainder / 120;
        m_nWheelRemainder -= pages * 120;
        for (int i = 0; i < std::abs(pages); ++i)
            OnVScroll(pages > 0 ? SB_PAGEUP : SB_PAGEDOWN);
        return;
    }
    // Multiplied before dividing, so parts of a notch still give lines: at 3 rows a notch, a move
    // of 40 makes 120 and scrolls one line.
    m_nWheelRemainder += m_nRowsPerWheelNotch * delta;
    const int lines = m_nWheelRemainder / 120;
    m_nWheelRemainder -= lines * 120;
    for (int i = 0; i < std::abs(lines); ++i)
        OnVScroll(lines > 0 ? SB_LINEUP : SB_LINEDOWN);
}

// Scrolls and extends the selection while the button is held with the pointer outside the data
// area. OnKeyDown moves the focus one cell and scrolls; as a selection mode is active it leaves
// the selection alone, and OnSelecting then extends it to the cell at the edge next to the
// pointer.
void CTableCtrl::OnSelectionTimer()
{
    // The position is asked for on each tick, because a pointer that rests outside sends no moves.
    const QPoint p = viewport()->mapFromGlobal(QCursor::pos());
    const RECT R = GetClientRect();
    const int H = GetFixedRowHeight();
    const int W = GetFixedColumnWidth();
    // Keeps the other coordinate inside the grid, so that a cell is found even when the pointer is
    // beyond a corner. Right and bottom are exclusive, hence the -1.
    const auto clampX = [&](int x) { return std::clamp(x, R.left, R.right - 1); };
    const auto clampY = [&](int y) { return std::clamp(y, R.top, R.bottom - 1); };
    if (p.y() >= R.bottom) {
        OnKeyDown(VK_DOWN, Qt::NoModifier);
        OnSelecting(GetCellFromPt(QPoint(clampX(p.x()), R.bottom - 1)));
    } else if (p.y() < H) {
        OnKeyDown(VK_UP, Qt::NoModifier);
        OnSelecting(GetCellFromPt(QPoint(clampX(p.x()), H + 1)));
    }
    // Tested apart from the vertical case, so a pointer beyond a corner scrolls in both directions
    // on one tick.
    if (p.x() >= R.right) {
        OnKeyDown(VK_RIGHT, Qt::NoModifier);
        OnSelecting(GetCellFromPt(QPoint(R.right - 1, clampY(p.y()))));
    } else if (p.x() < W) {
        OnKeyDown(VK_LEFT, Qt::NoModifier);
        OnSelecting(GetCellFromPt(QPoint(W + 1, clampY(p.y()))));
    }
}

void CTableCtrl::timerEvent(QTimerEvent* e)
{
    if (e->timerId() == m_nTimerID)
        OnSelectionTimer();
    else
        QAbstractScrollArea::timerEvent(e);
}

bool CTableCtrl::viewportEvent(QEvent* e)
{
    if (e->type() == QEvent::Paint) {
        // The cells are painted first; the line has to go on top of them and needs their fresh
        // pixels to invert.
        const bool result = QAbstractScrollArea::viewportEvent(e);
        if (m_bTrackingLineShown) {
            // The divider's tracking line, inverted over what is there.
            QPainter p(viewport());
            // Combining white with the pixels by exclusive or inverts them, so the line shows on
            // light and dark cells alike.
            p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
            const RECT client = GetClientRect();
            const QRect strip = m_bTrackingVertical ? QRect(m_TrackingLinePoint.x(), 0, 2, client.bottom)
                                                    : QRect(0, m_TrackingLinePoint.y(), client.right, 2);
            p.fillRect(strip, Qt::white);
        }
        return result;
    }
    // The pointer leaves the grid for the tip that has just come up under
    // it (a window of its own): the tip stays; it hides itself once the
    // pointer leaves the cell.
    if (e->type() == QEvent::Leave && !m_pTitleTip->IsUnderCursor())
        m_pTitleTip->Hide();
    return QAbstractScrollArea::viewportEvent(e);
}

// Takes the keyboard focus for either button. A right press just sets a flag; its work is done in
// OnRButtonUp.
void CTableCtrl::mousePressEvent(QMouseEvent* e)
{
    setFocus(Qt::MouseFocusReason);
    if (e->button() == Qt::LeftButton)
        OnLButtonDown(e->position().toPoint(), e->modifiers());
    else if (e->button() == Qt::RightButton)
        m_bRMouseButtonDown = true;
    e->accept();
}

void CTableCtrl::mouseMoveEvent(QMouseEvent* e)
{
    OnMouseMove(e->position().toPoint(), e->buttons());
    e->accept();
}

void CTableCtrl::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) {
        OnLButtonUp(e->position().toPoint());
    } else if (e->button() == Qt::RightButton) {
        m_bRMouseButtonDown = false;
        OnRButtonUp(e->position().toPoint());
    }
    e->accept();
}

void CTableCtrl::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        OnLButtonDblClk(e->position().toPoint());
    e->accept();
}

// Passes on the vertical part alone, in Qt's units of 120 a notch. The event is accepted even at
// the end of the grid, so a scroll area around it does not start to move.
void CTableCtrl::wheelEvent(QWheelEvent* e)
{
    OnMouseWheel(e->angleDelta().y());
    e->accept();
}
