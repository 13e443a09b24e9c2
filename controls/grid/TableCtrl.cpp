/*
 * Holds the shape, cells, selection, sorting and owner notifications of a scrollable grid widget.
 * Normally each row owns its cell objects; in virtual mode none are kept, and GetCell has a
 * callback or the owner fill one shared cell on demand. Changes of row and column counts keep the
 * row vector, the size arrays and their totals, the fixed counts, the focus and the selection maps
 * in step, then reset the scroll bars. Text, data and image setters reach stored cells only, while
 * the getters go through GetCell and so work in both modes.
 */
#include "controls/grid/TableCtrl.h"

// Local
#include "controls/grid/CellEdit.h"
#include "controls/grid/CellTip.h"
#include "platform/ui/MessageBox.h"

// Qt
#include <QApplication>
#include <QScrollBar>
#include <QStyleHints>

// System
#include <algorithm>
#include <new>
#include <numeric>

using namespace zel::draw;

namespace {

void reportOutOfMemory()
{
    zel::ui::messageBox(QStringLiteral("Out of memory."), QString(), zel::ui::MB_OK | zel::ui::MB_ICONSTOP);
}

} // namespace

CTableCtrl::CTableCtrl(int nRows, int nCols, int nFixedRows, int nFixedCols, QWidget* parent)
    : QAbstractScrollArea(parent)
{
    // The system colours are read first because InitDefaultCells copies them into the default
    // cells below.
    m_crWindowText = GetSysColor(COLOR_WINDOWTEXT);
    m_crWindowColour = GetSysColor(COLOR_WINDOW);
    m_cr3DFace = GetSysColor(COLOR_BTNFACE);
    m_crShadow = GetSysColor(COLOR_BTNSHADOW);
    m_crGridBkColour = m_crShadow;

    // The four default cells must exist before any row or column is added: SetRowCount and
    // SetColumnCount take their sizes from them, and CreateCell takes its format from the default
    // cell that a new cell reports.
    m_cellDefault = std::make_unique<CTableDefaultCell>();
    m_cellFixedColDef = std::make_unique<CTableDefaultCell>();
    m_cellFixedRowDef = std::make_unique<CTableDefaultCell>();
    m_cellFixedRowColDef = std::make_unique<CTableDefaultCell>();
    m_pCellClass = CTableCell::classInfo();
    m_nRowsPerWheelNotch = SystemMouseScrollLines();
    m_pTitleTip = std::make_unique<CCellTip>();

    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without tracking, Qt delivers mouse moves only while a button is held down.
    viewport()->setMouseTracking(true);
    viewport()->setAcceptDrops(true);
    viewport()->setAutoFillBackground(false);
    m_pTitleTip->Create(viewport());
    // Qt emits actionTriggered after the slider position has moved but before the value follows
    // it, so the handler runs ahead of the change of value.
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
            [this](int action) { OnScrollAction(Qt::Vertical, action); });
    connect(horizontalScrollBar(), &QAbstractSlider::actionTriggered, this,
            [this](int action) { OnScrollAction(Qt::Horizontal, action); });

    InitDefaultCells();
    // Rows come before columns, so the rows start empty and SetColumnCount fills them. The fixed
    // counts come last because a fixed count larger than the table would make the table grow.
    SetRowCount(nRows);
    SetColumnCount(nCols);
    SetFixedRowCount(nFixedRows);
    SetFixedColumnCount(nFixedCols);
    m_SelectedCellMap.clear();
    m_PrevSelectedCellMap.clear();
    SetPrintMargins(2, 2, 4, 4, 1, 1, 1);
}

CTableCtrl::~CTableCtrl()
{
    // Stopped before the rows go, so no selection tick can run against an emptied table.
    StopSelectionTimer();
    DeleteAllItems();
    m_pTitleTip.reset();
}

// Gives an already constructed grid its parent, place and id, and sets every row and column back
// to the default size. The cells and the counts stay as they are. Running out of memory gives
// false without a message.
bool CTableCtrl::Create(const QRect& rect, QWidget* parent, int id, unsigned style)
{
    Q_UNUSED(style);
    setParent(parent);
    setGeometry(rect);
    m_nID = id;
    try {
        m_arRowHeights.assign(static_cast<size_t>(m_nRows), static_cast<std::uint32_t>(m_cellDefault->GetHeight()));
        RowHeightsChanged();
        m_arColWidths.assign(static_cast<size_t>(m_nCols), static_cast<std::uint32_t>(m_cellDefault->GetWidth()));
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The arrays were written directly, past SetHeightEntry and SetWidthEntry, so the totals have
    // to be summed again before the scroll bars use them.
    RecomputeTotals();
    ResetScrollBars();
    if (parent)
        show();
    return true;
}

int CTableCtrl::SystemMouseScrollLines()
{
    const int lines = QApplication::wheelScrollLines();
    // A system setting of zero or less would leave the wheel without effect, so it becomes 3
    // lines.
    return lines > 0 ? lines : 3;
}

// ---------------------------------------------------------------------------
// Cells

CTableDefaultCell* CTableCtrl::GetDefaultCell(bool bFixedRow, bool bFixedCol) const
{
    // The corner test comes first: a cell that is fixed both ways would otherwise get the
    // fixed-row default.
    if (bFixedRow && bFixedCol)
        return m_cellFixedRowColDef.get();
    if (bFixedRow)
        return m_cellFixedRowDef.get();
    if (bFixedCol)
        return m_cellFixedColDef.get();
    return m_cellDefault.get();
}

void CTableCtrl::InitDefaultCells()
{
    for (CTableDefaultCell* cell :
         {m_cellDefault.get(), m_cellFixedColDef.get(), m_cellFixedRowDef.get(), m_cellFixedRowColDef.get()}) {
        cell->SetGrid(this);
        cell->SetTextClr(m_crWindowText);
        // Only the default for data cells gets the window colour; the three fixed defaults share
        // the button face colour.
        cell->SetBackClr(cell == m_cellDefault.get() ? m_crWindowColour : m_cr3DFace);
    }
}

// Finds a cell object the grid owns, or null for a position outside the table, in virtual mode, or
// where the row is missing or shorter than the column. Methods that change cells use this and not
// GetCell, whose virtual cell would lose the change at the next call.
CTableCellBase* CTableCtrl::StoredCell(int nRow, int nCol) const
{
    if (!IsValid(nRow, nCol) || m_bVirtualMode)
        return nullptr;
    const GridRow* row = m_RowData[static_cast<size_t>(nRow)].get();
    if (!row || static_cast<size_t>(nCol) >= row->size())
        return nullptr;
    return (*row)[static_cast<size_t>(nCol)].get();
}

// In virtual mode two calls return the same pointer with different contents, so a caller must copy
// what it needs from one cell before asking for another. A stored cell stays valid until its row,
// column or type is replaced.
CTableCellBase* CTableCtrl::GetCell(int nRow, int nCol) const
{
    if (!IsValid(nRow, nCol))
        return nullptr;
    if (!m_bVirtualMode)
        return StoredCell(nRow, nCol);
    return VirtualCell(nRow, nCol);
}

CTableCellBase* CTableCtrl::VirtualCell(int nRow, int nCol) const
{
    // One record and one cell for every grid of the process, overwritten by
    // each call: all grids live on the user-interface thread.
    static GridDispInfo s_dispInfo;
    static CTableCell s_cell;

    const CTableDefaultCell* def = GetDefaultCell(nRow < m_nFixedRows, nCol < m_nFixedCols);
    // The record is preset from the matching default cell, so a callback or owner need fill in
    // only what differs. Everything is set anew because the record still holds the cell asked for
    // before.
    GridItem& item = s_dispInfo.item;
    item.row = nRow;
    item.col = nCol;
    item.mask = GVIF_ALL;
    item.state = 0;
    item.format = def->GetFormat();
    item.image = def->GetImage();
    item.crBkClr = def->GetBackClr();
    item.crFgClr = def->GetTextClr();
    item.lParam = def->GetData();
    item.lfFont = *def->GetFont();
    item.margin = def->GetMargin();
    item.strText.clear();

    // No cell object keeps these flags in virtual mode, so selection, fixed area and focus are
    // worked out from the grid's own state on each request.
    if (IsCellSelected(nRow, nCol))
        item.state |= GVIS_SELECTED;
    if (nRow < m_nFixedRows)
        item.state |= GVIS_FIXED | GVIS_FIXEDROW;
    if (nCol < m_nFixedCols)
        item.state |= GVIS_FIXED | GVIS_FIXEDCOL;
    if (CCellPos(nRow, nCol) == m_idCurrentCell)
        item.state |= GVIS_FOCUSED;

    // Either the callback or the owner is asked, not both. Each fills the shared record in place,
    // so a request for another virtual cell from inside the handler would overwrite the record
    // being filled.
    if (m_pfnCallback)
        m_pfnCallback(&s_dispInfo, m_lParam);
    else
        SendCellRequestToParent(&s_dispInfo);

    // Copied only after the request, so whatever the handler changed in the record, state and
    // colours included, is what the cell shows.
    s_cell.SetState(item.state);
    s_cell.SetFormat(item.format);
    s_cell.SetImage(item.image);
    s_cell.SetBackClr(item.crBkClr);
    s_cell.SetTextClr(item.crFgClr);
    s_cell.SetData(item.lParam);
    // The default cell's own font needs no font object of the cell's own.
    s_cell.SetFont(item.lfFont == *def->GetFont() ? nullptr : &item.lfFont);
    s_cell.SetMargin(item.margin);
    s_cell.SetText(item.strText);
    s_cell.SetGrid(const_cast<CTableCtrl*>(this));
    return &s_cell;
}

// Makes a cell of the current class and puts it into its row, replacing a cell already there. The
// row and its slot must exist beforehand, but the test is against the vectors and not m_nRows or
// m_nCols, so SetRowCount and SetColumnCount can call this before they raise their counts.
CTableCellBase* CTableCtrl::CreateCell(int nRow, int nCol)
{
    if (!m_pCellClass || !m_pCellClass->IsDerivedFrom(CTableCellBase::classInfo()))
        return nullptr;
    std::unique_ptr<CTableCellBase> cell = m_pCellClass->CreateObject();
    if (!cell)
        return nullptr;
    cell->SetGrid(this);
    cell->SetCoords(nRow, nCol);
    // The flags the class itself sets are kept; the fixed flags are added from the counts in force
    // now. When those counts change later, SetFixedRowCount and SetFixedColumnCount correct the
    // flags.
    std::uint32_t state = cell->GetState();
    if (nCol < m_nFixedCols)
        state |= GVIS_FIXED | GVIS_FIXEDCOL;
    if (nRow < m_nFixedRows)
        state |= GVIS_FIXED | GVIS_FIXEDROW;
    cell->SetState(state);
    if (CTableDefaultCell* def = cell->GetDefaultCell())
        cell->SetFormat(def->GetFormat());
    // Taken before the move, which leaves the unique pointer empty.
    CTableCellBase* raw = cell.get();
    if (nRow >= 0 && static_cast<size_t>(nRow) < m_RowData.size() && m_RowData[static_cast<size_t>(nRow)]) {
        GridRow& row = *m_RowData[static_cast<size_t>(nRow)];
        if (nCol >= 0 && static_cast<size_t>(nCol) < row.size()) {
            row[static_cast<size_t>(nCol)] = std::move(cell);
            return raw;
        }
    }
    // Without a slot to keep it the cell would have no owner.
    return nullptr;
}

// Frees one cell but leaves its slot in the row, holding null.
void CTableCtrl::DestroyCell(int nRow, int nCol)
{
    // Clearing the state first takes the cell out of the selection map. SetItemState ignores
    // positions outside the table, so callers must lower m_nRows or m_nCols only after destroying
    // the cells.
    SetItemState(nRow, nCol, 0);
    if (m_bVirtualMode || nRow < 0 || nCol < 0 || static_cast<size_t>(nRow) >= m_RowData.size())
        return;
    GridRow* row = m_RowData[static_cast<size_t>(nRow)].get();
    if (row && static_cast<size_t>(nCol) < row->size())
        (*row)[static_cast<size_t>(nCol)].reset();
}

// Replaces one cell by a new object of another class, which takes over what CopyFrom copies from
// the old one. The old object is destroyed, so pointers obtained earlier from GetCell for this
// position are no longer valid.
bool CTableCtrl::SetCellType(int nRow, int nCol, const CellClass* cls)
{
    if (m_bVirtualMode || !IsValid(nRow, nCol) || !cls || !cls->IsDerivedFrom(CTableCellBase::classInfo()))
        return false;
    GridRow* row = m_RowData[static_cast<size_t>(nRow)].get();
    if (!row)
        return false;
    std::unique_ptr<CTableCellBase> cell = cls->CreateObject();
    if (!cell)
        return false;
    if (CTableCellBase* old = (*row)[static_cast<size_t>(nCol)].get())
        cell->CopyFrom(*old);
    cell->SetCoords(nRow, nCol);
    (*row)[static_cast<size_t>(nCol)] = std::move(cell);
    return true;
}

// Affects only cells created afterwards; existing ones keep their class until SetCellType replaces
// them.
bool CTableCtrl::SetDefaultCellType(const CellClass* cls)
{
    if (!cls || !cls->IsDerivedFrom(CTableCellBase::classInfo()))
        return false;
    m_pCellClass = cls;
    return true;
}

// ---------------------------------------------------------------------------
// Notifications

IGridNotifyTarget* CTableCtrl::NotifyTarget() const
{
    // An owner, once set, takes the place of the parent entirely: if it does not implement
    // IGridNotifyTarget the result is null, with no second try at the parent.
    QObject* target = m_pOwner ? m_pOwner.data() : parentWidget();
    return dynamic_cast<IGridNotifyTarget*>(target);
}

// Calls the target directly and returns its answer, or 0 when there is none. The record lives on
// the stack for the length of the call, so the target must copy what it wants to keep.
LRESULT CTableCtrl::SendMessageToParent(int nRow, int nCol, int code) const
{
    IGridNotifyTarget* target = NotifyTarget();
    if (!target)
        return 0;
    GridNotify notify;
    notify.hdr.hwndFrom = const_cast<CTableCtrl*>(this);
    notify.hdr.idFrom = m_nID;
    notify.hdr.code = code;
    notify.row = nRow;
    notify.col = nCol;
    return target->OnGridNotify(&notify.hdr);
}

// The answer to this request comes back inside the record: the target writes the text, colours and
// so on into info->item, which VirtualCell then reads.
LRESULT CTableCtrl::SendCellRequestToParent(GridDispInfo* info) const
{
    IGridNotifyTarget* target = NotifyTarget();
    if (!target || !info)
        return 0;
    info->hdr.hwndFrom = const_cast<CTableCtrl*>(this);
    info->hdr.idFrom = m_nID;
    info->hdr.code = GRIDN_GETDISPINFO;
    return target->OnGridNotify(&info->hdr);
}

// Sends a range of cells ahead of the single requests, so an owner in virtual mode can prepare
// that data in one go.
LRESULT CTableCtrl::SendPrepareHintToParent(const CCellSpan& range) const
{
    IGridNotifyTarget* target = NotifyTarget();
    if (!target)
        return 0;
    GridCacheHint hint;
    hint.hdr.hwndFrom = const_cast<CTableCtrl*>(this);
    hint.hdr.idFrom = m_nID;
    hint.hdr.code = GRIDN_ODCACHEHINT;
    hint.range = range;
    return target->OnGridNotify(&hint.hdr);
}

LRESULT CTableCtrl::OnGridNotify(NMHDR* header)
{
    // The in-place editor's end of edit.
    if (!header || header->code != GRIDN_ENDLABELEDIT || header->idFrom != IDC_INPLACE_EDIT)
        return 0;
    // The cast relies on the header being the first member of GridDispInfo; the code and id tested
    // above tell this record from other notifications.
    const GridItem& item = reinterpret_cast<GridDispInfo*>(header)->item;
    // The text is handed over under the editor's own row and column before the key is handled,
    // because the key can change the current cell.
    OnEndEditCell(item.row, item.col, item.strText);
    // The item's lParam carries the key that ended the edit. A navigation key is replayed on the
    // grid, and then an edit starts in whatever cell is current after it; any other value just
    // ends the edit.
    switch (static_cast<unsigned>(item.lParam)) {
    case VK_TAB:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_END:
    case VK_HOME:
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN: {
        const unsigned key = static_cast<unsigned>(item.lParam);
        OnKeyDown(key, Qt::NoModifier);
        OnEditCell(m_idCurrentCell.row, m_idCurrentCell.col, QPoint(-1, -1), key);
        break;
    }
    default:
        break;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Virtual mode and shape

void CTableCtrl::SetVirtualMode(bool bVirtual)
{
    // The table is emptied while the old mode is still in force, since DeleteAllItems frees stored
    // rows only outside virtual mode. The row and column counts are 0 afterwards, so the caller
    // has to set them again.
    DeleteAllItems();
    m_bVirtualMode = bVirtual;
    if (bVirtual) {
        // Editing, sorting by click and selecting through the fixed cells are switched off for
        // virtual mode; going back to stored mode does not switch them on again.
        m_bEditable = false;
        m_bSortOnClick = false;
        m_bFixedColumnSelection = false;
        m_bFixedRowSelection = false;
        m_nAutoSizeColumnStyle = 1;
    }
}

void CTableCtrl::RecomputeTotals()
{
    // The 0LL start value makes the sum 64 bits wide. A million rows of 5,000 pixels give
    // 5,000,000,000, which would overflow a 32-bit sum.
    m_nTotalHeight = std::accumulate(m_arRowHeights.begin(), m_arRowHeights.end(), 0LL);
    RowHeightsChanged();
    m_nTotalWidth = std::accumulate(m_arColWidths.begin(), m_arColWidths.end(), 0LL);
}

// Changes one row height and corrects the total by the difference, so no new sum over all rows is
// needed. The caller checks the range and resets the scroll bars.
void CTableCtrl::SetHeightEntry(int nRow, int height)
{
    std::uint32_t& h = m_arRowHeights[static_cast<size_t>(nRow)];
    if (h != static_cast<std::uint32_t>(height))
        RowHeightsChanged();
    // The subtraction is done in 64-bit signed arithmetic, so a shrinking row gives a negative
    // step: from 35 to 20 the total changes by -15, where unsigned arithmetic would wrap round.
    m_nTotalHeight += static_cast<long long>(height) - h;
    h = static_cast<std::uint32_t>(height);
}

// The counterpart of SetHeightEntry for columns, with the same duties for the caller.
void CTableCtrl::SetWidthEntry(int nCol, int width)
{
    // Any other width given to the filled column replaces the fill.
    if (nCol == m_nFilledCol) {
        m_nFilledCol = -1;
        m_nFillWidth = 0;
    }
    std::uint32_t& w = m_arColWidths[static_cast<size_t>(nCol)];
    m_nTotalWidth += static_cast<long long>(width) - w;
    w = static_cast<std::uint32_t>(width);
}

namespace {

// Drops the keys of cells outside the table from a selection map.
void dropOutside(QHash<quint64, CCellPos>& map, int rows, int cols)
{
    // Erasing returns the entry after the removed one, so the iterator is advanced only when an
    // entry is kept.
    for (auto it = map.begin(); it != map.end();) {
        if (it->row >= rows || it->col >= cols)
            it = map.erase(it);
        else
            ++it;
    }
}

} // namespace

// Adds or removes rows at the bottom; the rows that remain keep their index, cells and heights.
// Asking for the current count does nothing and succeeds, and a negative count is refused. The
// sort mark is lost, because SetModified is called without a column.
bool CTableCtrl::SetRowCount(int nRows)
{
    if (nRows == m_nRows)
        return true;
    if (nRows < 0)
        return false;
    m_idTopLeftCell.col = -1;
    // Keeps the fixed rows within the table: with 3 fixed rows, a new count of 2 leaves 2 fixed
    // rows.
    if (nRows < m_nFixedRows)
        m_nFixedRows = nRows;
    // Done while the old rows still exist, so the cell losing the focus can still be reached.
    if (m_idCurrentCell.row >= nRows)
        SetFocusCell(-1, -1);

    bool result = true;
    const int oldRows = m_nRows;
    RowHeightsChanged();
    try {
        if (nRows < oldRows) {
            if (!m_bVirtualMode) {
                for (int row = nRows; row < oldRows; ++row) {
                    for (int col = 0; col < m_nCols; ++col)
                        DestroyCell(row, col);
                    m_RowData[static_cast<size_t>(row)].reset();
                }
                m_RowData.resize(static_cast<size_t>(nRows));
            }
            // The heights leave the total before the array is cut, while they can still be read.
            for (int row = nRows; row < oldRows; ++row)
                m_nTotalHeight -= m_arRowHeights[static_cast<size_t>(row)];
            // Lowered only now, because DestroyCell needs the old count to find the cells. The
            // growing loops below then start at m_nRows and have nothing to do.
            m_nRows = nRows;
            // The removed rows' cells leave the selection with them.
            dropOutside(m_SelectedCellMap, m_nRows, m_nCols);
            dropOutside(m_PrevSelectedCellMap, m_nRows, m_nCols);
        }
        m_arRowHeights.resize(static_cast<size_t>(nRows), 0);
        const int height = m_cellDefault->GetHeight();
        if (m_bVirtualMode) {
            for (int row = m_nRows; row < nRows; ++row) {
                m_arRowHeights[static_cast<size_t>(row)] = static_cast<std::uint32_t>(height);
                m_nTotalHeight += height;
            }
            m_nRows = nRows;
        } else {
            // Makes empty slots for the new rows; each gets its row object just before its cells
            // are created.
            m_RowData.resize(static_cast<size_t>(nRows));
            for (int row = m_nRows; row < nRows; ++row) {
                m_arRowHeights[static_cast<size_t>(row)] = static_cast<std::uint32_t>(height);
                m_nTotalHeight += height;
                m_RowData[static_cast<size_t>(row)] = std::make_unique<GridRow>(static_cast<size_t>(m_nCols));
                for (int col = 0; col < m_nCols; ++col)
                    CreateCell(row, col);
                // Raised row by row, so if memory runs out the count covers only rows that were
                // completed.
                m_nRows++;
            }
        }
    } catch (const std::bad_alloc&) {
        reportOutOfMemory();
        result = false;
    }
    SetModified(true, -1, -1);
    ResetScrollBars();
    Refresh();
    return result;
}

// Adds or removes columns at the right edge, in every row. The checks and the loss of the sort
// mark are as in SetRowCount, but m_nCols keeps its old value until the end, so the loops work
// with explicit old and new limits.
bool CTableCtrl::SetColumnCount(int nCols)
{
    if (nCols == m_nCols)
        return true;
    if (nCols < 0)
        return false;
    m_idTopLeftCell.col = -1;
    if (nCols < m_nFixedCols)
        m_nFixedCols = nCols;
    if (m_idCurrentCell.col >= nCols)
        SetFocusCell(-1, -1);

    bool result = true;
    const int oldCols = m_nCols;
    try {
        if (nCols < oldCols) {
            if (!m_bVirtualMode) {
                for (int row = 0; row < m_nRows; ++row)
                    for (int col = nCols; col < oldCols; ++col)
                        DestroyCell(row, col);
            }
            for (int col = nCols; col < oldCols; ++col)
                m_nTotalWidth -= m_arColWidths[static_cast<size_t>(col)];
            // The new limit is passed directly, since m_nCols still holds the old one here.
            dropOutside(m_SelectedCellMap, m_nRows, nCols);
            dropOutside(m_PrevSelectedCellMap, m_nRows, nCols);
        }
        m_arColWidths.resize(static_cast<size_t>(nCols), 0);
        if (m_nFilledCol >= nCols)
            m_nFilledCol = -1;
        // This array is only cut here and does not grow with the columns, so it can be shorter
        // than the column count.
        if (m_arColWidthFrom.size() > static_cast<size_t>(nCols))
            m_arColWidthFrom.resize(static_cast<size_t>(nCols));
        // New columns take the fixed-column default width, whereas Create resets the widths from
        // the default for data cells.
        const int width = m_cellFixedColDef->GetWidth();
        for (int col = oldCols; col < nCols; ++col) {
            m_arColWidths[static_cast<size_t>(col)] = static_cast<std::uint32_t>(width);
            m_nTotalWidth += width;
        }
        if (!m_bVirtualMode) {
            // All rows are widened before any cell is created, because CreateCell stores a cell
            // only in an existing slot. When columns are removed, this cuts off the slots
            // DestroyCell emptied.
            for (int row = 0; row < m_nRows; ++row)
                if (m_RowData[static_cast<size_t>(row)])
                    m_RowData[static_cast<size_t>(row)]->resize(static_cast<size_t>(nCols));
            for (int row = 0; row < m_nRows; ++row)
                for (int col = oldCols; col < nCols; ++col)
                    CreateCell(row, col);
        }
    } catch (const std::bad_alloc&) {
        reportOutOfMemory();
        result = false;
    }
    m_nCols = nCols;
    SetModified(true, -1, -1);
    ResetScrollBars();
    Refresh();
    return result;
}

// Turns rows at the top into fixed rows or back into data rows. A count larger than the table
// first adds the rows needed. Stored cells carry the fixed flags themselves, so those whose status
// changes are updated one by one; virtual cells get theirs at each request.
bool CTableCtrl::SetFixedRowCount(int nFixedRows)
{
    if (nFixedRows == m_nFixedRows)
        return true;
    if (nFixedRows < 0)
        return false;
    ResetSelectedRange();
    m_idTopLeftCell.col = -1;
    if (nFixedRows > m_nRows && !SetRowCount(nFixedRows))
        return false;
    if (m_idCurrentCell.row < nFixedRows)
        SetFocusCell(-1, -1);
    if (!m_bVirtualMode) {
        if (nFixedRows < m_nFixedRows) {
            for (int row = nFixedRows; row < m_nFixedRows; ++row)
                for (int col = 0; col < m_nCols; ++col) {
                    CTableCellBase* cell = StoredCell(row, col);
                    if (!cell)
                        continue;
                    // A cell also in a fixed column stays fixed. Going from 2 fixed rows to 1 with
                    // 1 fixed column, cell (1,0) loses only GVIS_FIXEDROW, while cell (1,1) loses
                    // GVIS_FIXED too and goes back to default colours.
                    if (col < m_nFixedCols) {
                        cell->SetState(cell->GetState() & ~GVIS_FIXEDROW);
                    } else {
                        cell->SetState(cell->GetState() & ~(GVIS_FIXED | GVIS_FIXEDROW));
                        cell->SetBackClr(CLR_DEFAULT);
                        cell->SetTextClr(CLR_DEFAULT);
                    }
                }
        } else {
            for (int row = m_nFixedRows; row < nFixedRows; ++row)
                for (int col = 0; col < m_nCols; ++col) {
                    CTableCellBase* cell = StoredCell(row, col);
                    if (!cell)
                        continue;
                    cell->SetState(cell->GetState() | GVIS_FIXED | GVIS_FIXEDROW);
                    cell->SetBackClr(CLR_DEFAULT);
                    cell->SetTextClr(CLR_DEFAULT);
                }
        }
    }
    // Set after the loops, which need the old count to find the rows that change.
    m_nFixedRows = nFixedRows;
    Refresh();
    return true;
}

// Does for columns what SetFixedRowCount does for rows, adding columns when the count exceeds the
// table.
bool CTableCtrl::SetFixedColumnCount(int nFixedCols)
{
    if (nFixedCols == m_nFixedCols)
        return true;
    if (nFixedCols < 0)
        return false;
    if (nFixedCols > m_nCols && !SetColumnCount(nFixedCols))
        return false;
    if (m_idCurrentCell.col < nFixedCols)
        SetFocusCell(-1, -1);
    ResetSelectedRange();
    m_idTopLeftCell.col = -1;
    if (!m_bVirtualMode) {
        if (nFixedCols < m_nFixedCols) {
            for (int row = 0; row < m_nRows; ++row)
                for (int col = nFixedCols; col < m_nFixedCols; ++col) {
                    CTableCellBase* cell = StoredCell(row, col);
                    if (!cell)
                        continue;
                    // A cell also in a fixed row keeps GVIS_FIXED and its colours, as it is still
                    // part of the heading.
                    if (row < m_nFixedRows) {
                        cell->SetState(cell->GetState() & ~GVIS_FIXEDCOL);
                    } else {
                        cell->SetState(cell->GetState() & ~(GVIS_FIXED | GVIS_FIXEDCOL));
                        cell->SetBackClr(CLR_DEFAULT);
                        cell->SetTextClr(CLR_DEFAULT);
                    }
                }
        } else {
            for (int row = 0; row < m_nRows; ++row)
                for (int col = m_nFixedCols; col < nFixedCols; ++col) {
                    CTableCellBase* cell = StoredCell(row, col);
                    if (!cell)
                        continue;
                    cell->SetState(cell->GetState() | GVIS_FIXED | GVIS_FIXEDCOL);
                    cell->SetBackClr(CLR_DEFAULT);
                    cell->SetTextClr(CLR_DEFAULT);
                }
        }
    }
    m_nFixedCols = nFixedCols;
    Refresh();
    return true;
}

// Inserts a row before nRow, or appends one when nRow is negative, and returns its index or -1. An
// index given must name an existing data row, so with 1 fixed row and 5 rows only 1 to 4 are
// accepted. The heading goes into column 0.
int CTableCtrl::InsertRow(const QString* strHeading, int nRow)
{
    if (nRow >= 0 && (nRow < m_nFixedRows || nRow > m_nRows - 1))
        return -1;
    m_idTopLeftCell.col = -1;
    // The focus stays on its cell, which moves down below the new row.
    ClearSelection();
    // A table without columns gets one, so that there is a cell for the heading.
    if (m_nCols < 1)
        SetColumnCount(1);
    try {
        if (nRow < 0) {
            nRow = m_nRows;
            // The height starts at 0, which leaves the total correct until SetHeightEntry adds the
            // real height below.
            m_arRowHeights.push_back(0);
            RowHeightsChanged();
            if (!m_bVirtualMode)
                m_RowData.push_back(std::make_unique<GridRow>(static_cast<size_t>(m_nCols)));
        } else {
            m_arRowHeights.insert(m_arRowHeights.begin() + nRow, 0);
            RowHeightsChanged();
            if (!m_bVirtualMode)
                m_RowData.insert(m_RowData.begin() + nRow, std::make_unique<GridRow>(static_cast<size_t>(m_nCols)));
        }
    } catch (const std::bad_alloc&) {
        reportOutOfMemory();
        return -1;
    }
    // Raised before the text is set, because StoredCell rejects a row beyond the count.
    m_nRows++;
    if (!m_bVirtualMode)
        for (int col = 0; col < m_nCols; ++col)
            CreateCell(nRow, col);
    // Cells below moved down a row.
    if (!m_bVirtualMode)
        for (int row = nRow + 1; row < m_nRows; ++row)
            for (int col = 0; col < m_nCols; ++col)
                if (CTableCellBase* cell = StoredCell(row, col))
                    cell->SetCoords(row, col);

    const QString heading = strHeading ? *strHeading : QString();
    SetItemText(nRow, 0, heading);
    int height;
    // The cell has to exist by now, since the text is measured through it; without a heading the
    // fixed-row default gives the height.
    if (!heading.isEmpty())
        height = GetTextExtent(nRow, 0, heading).height();
    else
        height = m_cellFixedRowDef->GetHeight();
    SetHeightEntry(nRow, height);

    // With the focus in row 4, inserting at 2 moves it to 5, while inserting at 6 leaves it alone.
    // The index is changed directly because the focused cell itself stays the same.
    if (m_idCurrentCell.row != -1 && m_idCurrentCell.row >= nRow)
        m_idCurrentCell.row++;
    ResetScrollBars();
    SetModified(true, -1, -1);
    return nRow;
}

// Removes one row, fixed or not, and moves the rows below it up.
bool CTableCtrl::DeleteRow(int nRow)
{
    if (nRow < 0 || nRow >= m_nRows)
        return false;
    // The selection is keyed by row and column, so its entries would name the wrong cells once the
    // rows below move up.
    ClearSelection();
    if (!m_bVirtualMode) {
        if (!m_RowData[static_cast<size_t>(nRow)])
            return false;
        for (int col = 0; col < m_nCols; ++col)
            DestroyCell(nRow, col);
        m_RowData.erase(m_RowData.begin() + nRow);
    }
    m_nTotalHeight -= m_arRowHeights[static_cast<size_t>(nRow)];
    m_arRowHeights.erase(m_arRowHeights.begin() + nRow);
    RowHeightsChanged();
    m_nRows--;
    if (nRow < m_nFixedRows)
        m_nFixedRows--;
    // Deleting the focused row leaves no focus; a focus further down follows its cell, so deleting
    // row 3 turns a focus in row 5 into row 4.
    if (m_idCurrentCell.row == nRow)
        m_idCurrentCell = CCellPos(-1, -1);
    else if (m_idCurrentCell.row > nRow)
        m_idCurrentCell.row--;
    if (!m_bVirtualMode)
        for (int row = nRow; row < m_nRows; ++row)
            for (int col = 0; col < m_nCols; ++col)
                if (CTableCellBase* cell = StoredCell(row, col))
                    cell->SetCoords(row, col);
    m_idTopLeftCell.col = -1;
    ResetScrollBars();
    SetModified(true, -1, -1);
    return true;
}

// Removes every row below the fixed ones and keeps the fixed rows and all columns. A table with no
// data rows counts as success.
bool CTableCtrl::DeleteDataRows()
{
    ResetSelectedRange();
    if (m_nRows <= m_nFixedRows)
        return true;
    // All at once: a row at a time reset the scroll bars once per row, which
    // took seconds for a million rows.
    ClearSelection();
    SetRowCount(m_nFixedRows);
    SetModified(true, -1, -1);
    return true;
}

// Empties the table down to no rows and no columns, fixed ones included. The counts are cleared
// only after the cells are destroyed, since the loops and DestroyCell depend on them.
bool CTableCtrl::DeleteAllItems()
{
    ResetSelectedRange();
    m_arColWidths.clear();
    m_arRowHeights.clear();
    RowHeightsChanged();
    if (!m_bVirtualMode) {
        for (int row = 0; row < m_nRows; ++row)
            for (int col = 0; col < m_nCols; ++col)
                DestroyCell(row, col);
        m_RowData.clear();
    }
    m_SelectedCellMap.clear();
    m_PrevSelectedCellMap.clear();
    m_idCurrentCell = CCellPos(-1, -1);
    m_nRows = m_nFixedRows = m_nCols = m_nFixedCols = 0;
    m_nTotalHeight = m_nTotalWidth = 0;
    m_idTopLeftCell = CCellPos(-1, -1);
    ResetScrollBars();
    SetModified(true, -1, -1);
    return true;
}

// ---------------------------------------------------------------------------
// Sizes

int CTableCtrl::GetRowHeight(int nRow) const
{
    if (nRow < 0 || nRow >= m_nRows)
        return -1;
    return static_cast<int>(m_arRowHeights[static_cast<size_t>(nRow)]);
}

int CTableCtrl::GetColumnWidth(int nCol) const
{
    if (nCol < 0 || nCol >= m_nCols)
        return -1;
    return static_cast<int>(m_arColWidths[static_cast<size_t>(nCol)]);
}

// A height of 0 is accepted and leaves the row in place without any visible extent; negative
// values are refused.
bool CTableCtrl::SetRowHeight(int nRow, int height)
{
    if (nRow < 0 || nRow >= m_nRows || height < 0)
        return false;
    SetHeightEntry(nRow, height);
    ResetScrollBars();
    return true;
}

bool CTableCtrl::SetColumnWidth(int nCol, int width)
{
    if (nCol < 0 || nCol >= m_nCols || width < 0)
        return false;
    // If the column was being filled to use up spare width, this ends the fill; the next call then
    // records that the width was set explicitly.
    SetWidthEntry(nCol, width);
    SetColumnWidthFrom(nCol, WidthFrom::Set);
    ResetScrollBars();
    return true;
}

int CTableCtrl::GetFixedRowHeight() const
{
    int height = 0;
    // The fixed rows are kept within the row count, so the -1 that GetRowHeight gives for a bad
    // index does not enter the sum.
    for (int row = 0; row < m_nFixedRows; ++row)
        height += GetRowHeight(row);
    return height;
}

int CTableCtrl::GetFixedColumnWidth() const
{
    int width = 0;
    for (int col = 0; col < m_nFixedCols; ++col)
        width += GetColumnWidth(col);
    return width;
}

// ---------------------------------------------------------------------------
// Cell content

bool CTableCtrl::SetItemText(int nRow, int nCol, const QString& str)
{
    CTableCellBase* cell = StoredCell(nRow, nCol);
    if (!cell)
        return false;
    cell->SetText(str);
    SetModified(true, nRow, nCol);
    return true;
}

bool CTableCtrl::SetItemData(int nRow, int nCol, LPARAM lParam)
{
    CTableCellBase* cell = StoredCell(nRow, nCol);
    if (!cell)
        return false;
    cell->SetData(lParam);
    SetModified(true, nRow, nCol);
    return true;
}

bool CTableCtrl::SetItemImage(int nRow, int nCol, int nImage)
{
    CTableCellBase* cell = StoredCell(nRow, nCol);
    if (!cell)
        return false;
    cell->SetImage(nImage);
    SetModified(true, nRow, nCol);
    return true;
}

// Unlike text, data and image, the format and the colours do not mark the cell or the grid as
// modified.
bool CTableCtrl::SetItemFormat(int nRow, int nCol, std::uint32_t nFormat)
{
    CTableCellBase* cell = StoredCell(nRow, nCol);
    if (!cell)
        return false;
    cell->SetFormat(nFormat);
    return true;
}

bool CTableCtrl::SetItemBackColour(int nRow, int nCol, COLORREF cr)
{
    CTableCellBase* cell = StoredCell(nRow, nCol);
    if (!cell)
        return false;
    cell->SetBackClr(cr);
    return true;
}

bool CTableCtrl::SetItemTextColour(int nRow, int nCol, COLORREF cr)
{
    CTableCellBase* cell = StoredCell(nRow, nCol);
    if (!cell)
        return false;
    cell->SetTextClr(cr);
    return true;
}

// Applies only the fields named in the mask and leaves the others alone. The result says whether
// there is a stored cell at that position, not whether any field was set.
bool CTableCtrl::SetItem(const GridItem& item)
{
    CTableCellBase* cell = StoredCell(item.row, item.col);
    if (!cell)
        return false;
    if (item.mask & GVIF_TEXT)
        SetItemText(item.row, item.col, item.strText);
    if (item.mask & GVIF_PARAM)
        SetItemData(item.row, item.col, item.lParam);
    if (item.mask & GVIF_IMAGE)
        SetItemImage(item.row, item.col, item.image);
    if (item.mask & GVIF_STATE)
        SetItemState(item.row, item.col, item.state);
    if (item.mask & GVIF_FORMAT)
        cell->SetFormat(item.format);
    if (item.mask & GVIF_BKCLR)
        cell->SetBackClr(item.crBkClr);
    if (item.mask & GVIF_FGCLR)
        cell->SetTextClr(item.crFgClr);
    if (item.mask & GVIF_FONT)
        cell->SetFont(&item.lfFont);
    if (item.mask & GVIF_MARGIN)
        cell->SetMargin(item.margin);
    return true;
}

// Replaces all state flags of a cell and keeps the selection map in step with its selected flag.
// To change one flag, pass the present state with that bit altered. In virtual mode only the
// selection is recorded, and the result is false even then.
bool CTableCtrl::SetItemState(int nRow, int nCol, std::uint32_t state)
{
    if (!IsValid(nRow, nCol))
        return false;
    CTableCellBase* cell = StoredCell(nRow, nCol);
    const quint64 key = SelectionKey(nRow, nCol);
    // Read before the new state is stored, as the map is changed only when the selected flag
    // actually turns. A virtual grid has no cell to ask, so there the map itself is the record.
    const bool selectedNow = m_bVirtualMode ? m_SelectedCellMap.contains(key) : (cell && cell->IsSelected());
    if (!selectedNow && (state & GVIS_SELECTED))
        m_SelectedCellMap.insert(key, CCellPos(nRow, nCol));
    else if (selectedNow && !(state & GVIS_SELECTED))
        m_SelectedCellMap.remove(key);
    if (m_bVirtualMode || !cell)
        return false;
    cell->SetState(state);
    return true;
}

// In virtual mode each such getter sends a full request for the cell, so a caller needing several
// values does better to call GetCell once.
QString CTableCtrl::GetItemText(int nRow, int nCol) const
{
    const CTableCellBase* cell = GetCell(nRow, nCol);
    return cell ? cell->GetText() : QString();
}

LPARAM CTableCtrl::GetItemData(int nRow, int nCol) const
{
    const CTableCellBase* cell = GetCell(nRow, nCol);
    return cell ? cell->GetData() : 0;
}

std::uint32_t CTableCtrl::GetItemState(int nRow, int nCol) const
{
    const CTableCellBase* cell = GetCell(nRow, nCol);
    return cell ? cell->GetState() : 0;
}

bool CTableCtrl::IsItemEditing(int nRow, int nCol) const
{
    const CTableCellBase* cell = GetCell(nRow, nCol);
    return cell && cell->IsEditing();
}

// Measures the given string, not the cell's own text, with the settings of the cell at that
// position; outside the table the size is zero.
QSize CTableCtrl::GetTextExtent(int nRow, int nCol, const QString& str) const
{
    CTableCellBase* cell = GetCell(nRow, nCol);
    return cell ? cell->GetTextExtent(str, nullptr) : QSize(0, 0);
}

// ---------------------------------------------------------------------------
// Sorting

int CTableCtrl::CompareCellText(LPARAM lParam1, LPARAM lParam2, LPARAM)
{
    const auto* a = reinterpret_cast<const CTableCellBase*>(lParam1);
    const auto* b = reinterpret_cast<const CTableCellBase*>(lParam2);
    // A missing cell compares equal to any other.
    if (!a || !b)
        return 0;
    // Byte-wise over UTF-8: the order of the code points, case-sensitive.
    const QByteArray ta = a->GetText().toUtf8();
    const QByteArray tb = b->GetText().toUtf8();
    // Texts compare as characters, not as numbers or words: "10" comes before "9", and "B" before
    // "a". Comparing UTF-8 also puts characters beyond the 16-bit range last, which comparing
    // UTF-16 units would not.
    const int r = ta.compare(tb);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// A comparison function set on the grid takes the place of the comparison by text.
bool CTableCtrl::SortItems(int nCol, bool bAscending, LPARAM data)
{
    if (m_pfnCompare)
        return SortItemsWith(m_pfnCompare, nCol, bAscending, data);
    return SortItemsWith(&CTableCtrl::CompareCellText, nCol, bAscending, data);
}

// Sorts the data rows by one column and leaves the fixed rows where they are. The function gets
// two cell pointers as LPARAMs, either of which can be null. With fewer than two data rows, or a
// column outside the table, the result is false, though the sort column and direction are already
// recorded and the focus is gone.
bool CTableCtrl::SortItemsWith(const GridCompareFunc& fn, int nCol, bool bAscending, LPARAM data)
{
    // There are no stored rows to move in virtual mode: the owner sorts.
    if (m_bVirtualMode || !fn)
        return false;
    SetSortColumn(nCol);
    m_bAscending = bAscending;
    ResetSelectedRange();
    SetFocusCell(-1, -1);

    const int low = m_nFixedRows;
    const int high = m_nRows - 1;
    if (nCol < 0 || nCol >= m_nCols || high <= low)
        return false;

    // A stable sort of the row indices, then one move of every row: rows
    // that compare equal keep their order.
    std::vector<int> order(static_cast<size_t>(high - low + 1));
    // The entries are real row indices. With 1 fixed row and rows 1 to 3 holding "c", "a" and "b",
    // the list starts as 1, 2, 3 and an ascending sort turns it into 2, 3, 1.
    std::iota(order.begin(), order.end(), low);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const int r = fn(reinterpret_cast<LPARAM>(StoredCell(a, nCol)), reinterpret_cast<LPARAM>(StoredCell(b, nCol)),
                         data);
        // Descending order tests for greater and does not negate the ascending test: equal rows
        // must give false both ways, or the sort would have no valid ordering.
        return bAscending ? r < 0 : r > 0;
    });
    // Rows and heights are first gathered in their new order and then written back, since moving
    // them in place would overwrite rows not yet read.
    std::vector<std::unique_ptr<GridRow>> rows(order.size());
    std::vector<std::uint32_t> heights(order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        rows[i] = std::move(m_RowData[static_cast<size_t>(order[i])]);
        heights[i] = m_arRowHeights[static_cast<size_t>(order[i])];
    }
    for (size_t i = 0; i < order.size(); ++i) {
        const int row = low + static_cast<int>(i);
        m_RowData[static_cast<size_t>(row)] = std::move(rows[i]);
        // Written directly: the heights only change places, so the total stays the same.
        m_arRowHeights[static_cast<size_t>(row)] = heights[i];
        RowHeightsChanged();
        if (m_RowData[static_cast<size_t>(row)])
            for (int col = 0; col < m_nCols; ++col)
                if (CTableCellBase* cell = StoredCell(row, col))
                    cell->SetCoords(row, col);
    }
    m_idTopLeftCell.col = -1;
    Refresh();
    return true;
}

// Records the column that carries the sort mark, or -1 for none, without sorting. Row 0 is
// repainted in both the old and the new column, so that the mark disappears from one and shows in
// the other.
void CTableCtrl::SetSortColumn(int nCol)
{
    if (m_nSortColumn >= 0)
        InvalidateCellRect(0, m_nSortColumn);
    m_nSortColumn = nCol;
    if (nCol >= 0)
        InvalidateCellRect(0, nCol);
}

// ---------------------------------------------------------------------------
// Settings

void CTableCtrl::SetListMode(bool bEnableListMode)
{
    ResetSelectedRange();
    SetSortColumn(-1);
    m_bListMode = bEnableListMode;
    m_bFixedRowSelection = false;
    Refresh();
}

void CTableCtrl::SetGridLines(int nWhichLines)
{
    m_nGridLines = nWhichLines;
    Refresh();
}

// With a row and a column this marks or clears one cell; with negative indices it sets the flag of
// the whole grid. Marking a cell also marks the grid, but clearing one cell leaves the grid flag
// set, as others may still be modified.
void CTableCtrl::SetModified(bool bModified, int nRow, int nCol)
{
    // With the table sorted by column 2, a change in column 2 or one without a column removes the
    // sort mark; a change in column 4 keeps it.
    if (nCol < 0 || nCol == m_nSortColumn)
        SetSortColumn(-1);
    if (nRow >= 0 && nCol >= 0) {
        if (CTableCellBase* cell = StoredCell(nRow, nCol)) {
            if (bModified) {
                cell->SetState(cell->GetState() | GVIS_MODIFIED);
                m_bModified = true;
            } else {
                cell->SetState(cell->GetState() & ~GVIS_MODIFIED);
            }
        } else if (bModified) {
            m_bModified = true;
        }
    } else {
        m_bModified = bModified;
    }
    // Once the grid counts as unmodified, no stored cell may keep the flag, so all of them are
    // cleared.
    if (!m_bModified && !m_bVirtualMode)
        for (int row = 0; row < m_nRows; ++row)
            for (int col = 0; col < m_nCols; ++col)
                if (CTableCellBase* cell = StoredCell(row, col))
                    cell->SetState(cell->GetState() & ~GVIS_MODIFIED);
}

void CTableCtrl::SetGridFont(const LOGFONT& lf)
{
    // All four defaults get the font, so fixed and data cells stay alike; virtual cells pick it up
    // because each request starts from the default cell's font.
    for (CTableDefaultCell* cell :
         {m_cellDefault.get(), m_cellFixedColDef.get(), m_cellFixedRowDef.get(), m_cellFixedRowColDef.get()})
        cell->SetFont(&lf);
    Refresh();
}

const QFont* CTableCtrl::GetGridFont() const
{
    // Answers from the default for data cells, which stands for all four after SetGridFont.
    return m_cellDefault->GetFontObject();
}
