#pragma once

// Local
#include "controls/grid/GridTypes.h"
#include "controls/grid/TableCell.h"

// Qt
#include <QAbstractScrollArea>
#include <QHash>
#include <QPixmap>
#include <QPointer>

// System
#include <functional>
#include <memory>
#include <vector>

class QMimeData;
class QPrinter;
class CCellTip;
namespace zel::draw {
class ImageList;
}

// Scroll codes and bars, with the old numbers.
enum ScrollCode : int {
    SB_LINEUP = 0,
    SB_LINELEFT = 0,
    SB_LINEDOWN = 1,
    SB_LINERIGHT = 1,
    SB_PAGEUP = 2,
    SB_PAGELEFT = 2,
    SB_PAGEDOWN = 3,
    SB_PAGERIGHT = 3,
    SB_THUMBPOSITION = 4,
    SB_THUMBTRACK = 5,
    SB_TOP = 6,
    SB_LEFT = 6,
    SB_BOTTOM = 7,
    SB_RIGHT = 7,
    SB_ENDSCROLL = 8,
};
enum ScrollBarKind : int { SB_HORZ = 0, SB_VERT = 1, SB_BOTH = 3 };

// The edit commands a grid answers, with their old ids.
enum GridCommand : int { ID_EDIT_COPY = 0xE122, ID_EDIT_CUT = 0xE123, ID_EDIT_PASTE = 0xE125, ID_EDIT_SELECT_ALL = 0xE12A };

// States of the mouse interaction.
enum GridMouseMode : int {
    MOUSE_NOTHING = 0,
    MOUSE_SELECT_ALL = 1,
    MOUSE_SELECT_COL = 2,
    MOUSE_SELECT_ROW = 3,
    MOUSE_SELECT_CELLS = 4,
    MOUSE_OVER_ROW_DIVIDE = 6,
    MOUSE_SIZING_ROW = 7,
    MOUSE_OVER_COL_DIVIDE = 8,
    MOUSE_SIZING_COL = 9,
    MOUSE_PREPARE_EDIT = 10,
    MOUSE_PREPARE_DRAG = 11,
    MOUSE_DRAGGING = 12,
};

using GridCompareFunc = std::function<int(LPARAM, LPARAM, LPARAM)>;
using GridDispCallback = std::function<void(GridDispInfo*, LPARAM)>;

// What a print job needs between its steps: the page currently printed, the
// page count and the rectangle the header and footer steps draw into.
struct GridPrintInfo
{
    int currentPage = 1;
    int maxPage = 1;
    RECT drawRect;
};

// The spreadsheet-like grid behind every list of the program: a table of
// cell objects with fixed heading rows and columns, drawn by the grid and
// reporting to its owner through IGridNotifyTarget.
class CTableCtrl : public QAbstractScrollArea, public IGridNotifyTarget
{
    Q_OBJECT
public:
    explicit CTableCtrl(int nRows = 0, int nCols = 0, int nFixedRows = 0, int nFixedCols = 0,
                        QWidget* parent = nullptr);
    ~CTableCtrl() override;

    // Places the grid in its parent and sizes the row and column arrays.
    bool Create(const QRect& rect, QWidget* parent, int id, unsigned style = 0);
    void SetDlgCtrlID(int id) { m_nID = id; }
    int GetDlgCtrlID() const { return m_nID; }
    // Where notifications go; the parent widget when none is set.
    void SetOwner(QObject* owner) { m_pOwner = owner; }
    QObject* GetOwner() const { return m_pOwner; }

    // Cells.
    CTableCellBase* GetCell(int nRow, int nCol) const;
    CTableDefaultCell* GetDefaultCell(bool bFixedRow, bool bFixedCol) const;
    void InitDefaultCells();
    bool SetCellType(int nRow, int nCol, const CellClass* cls);
    bool SetDefaultCellType(const CellClass* cls);
    virtual CTableCellBase* CreateCell(int nRow, int nCol);
    virtual void DestroyCell(int nRow, int nCol);

    // Notifications.
    LRESULT SendMessageToParent(int nRow, int nCol, int code) const;
    LRESULT SendCellRequestToParent(GridDispInfo* info) const;
    LRESULT SendPrepareHintToParent(const CCellSpan& range = CCellSpan(-1, -1, -1, -1)) const;
    // The grid hears its in-place editor's end of edit here. Kept out of
    // line: inlined into a sender the compiler would see the record types
    // that the code test keeps apart.
    [[gnu::noinline]] LRESULT OnGridNotify(NMHDR* header) override;

    // Virtual mode.
    void SetVirtualMode(bool bVirtual);
    bool GetVirtualMode() const { return m_bVirtualMode; }
    void SetCallbackFunc(GridDispCallback callback, LPARAM lParam)
    {
        m_pfnCallback = std::move(callback);
        m_lParam = lParam;
    }

    // Shape.
    int GetRowCount() const { return m_nRows; }
    int GetColumnCount() const { return m_nCols; }
    int GetFixedRowCount() const { return m_nFixedRows; }
    int GetFixedColumnCount() const { return m_nFixedCols; }
    bool SetRowCount(int nRows);
    bool SetColumnCount(int nCols);
    bool SetFixedRowCount(int nFixedRows);
    bool SetFixedColumnCount(int nFixedCols);
    int InsertRow(const QString* strHeading, int nRow = -1);
    int InsertRow(const QString& strHeading, int nRow = -1) { return InsertRow(&strHeading, nRow); }
    bool DeleteRow(int nRow);
    bool DeleteDataRows();
    bool DeleteAllItems();

    // Sizes.
    int GetRowHeight(int nRow) const;
    int GetColumnWidth(int nCol) const;
    bool SetRowHeight(int nRow, int height);
    bool SetColumnWidth(int nCol, int width);
    long long GetVirtualWidth() const { return m_nTotalWidth; }
    long long GetVirtualHeight() const { return m_nTotalHeight; }
    int GetFixedRowHeight() const;
    int GetFixedColumnWidth() const;
    bool AutoSizeColumn(int nCol, int style = 0, bool bResetScroll = true);
    bool AutoSizeRow(int nRow, bool bResetScroll = true);
    void FitColumnsToWidth(bool bIncludeFixed);
    void ExpandLastColumn();
    void SetAutoSizeStyle(int style) { m_nAutoSizeColumnStyle = style; }
    // Sizes every column wider than 0 to its contents with the style;
    // hidden columns (width 0) stay hidden. In virtual mode only the texts
    // that can be the widest are measured exactly, with the same result.
    // From `fromRow` on only: the rows appended since the last sizing, and
    // widths only grow.
    void AutoSizeVisibleColumns(int style, int fromRow = -1);
    // Sizes every column wider than 0 to the widest of the given rows only:
    // the owner of a huge virtual grid picks the rows that can be the
    // widest (those shown and a bounded sample).
    void AutoSizeColumnsFromRows(const std::vector<int>& rows);
    // Where a column's width comes from. Set: from SetColumnWidth (a
    // default or a stored width), kept until changed. Content: sized by
    // FitColumnsToContent to the widest of its heading and the rows of the
    // first screen, in the fonts in use, each time the owner calls it.
    // User: dragged or double-clicked by the user; no automatic sizing
    // (FitColumnsToContent, AutoSizeVisibleColumns, AutoSizeColumnsFromRows)
    // touches it again. Setting a width ends a column's content sizing.
    enum class WidthFrom : std::uint8_t { Set, Content, User };
    WidthFrom ColumnWidthFrom(int nCol) const;
    void SetColumnFitsContent(int nCol);
    void FitColumnsToContent();
    // Widens a content-sized column to show one changed cell (a text that
    // changes after the fit); it never narrows.
    void WidenColumnToCell(int nRow, int nCol);
    // The profile's widths, one value per column (0 or less: none). They
    // apply only when column 0 has one: every column with a value takes it,
    // the others keep their width. When column 0 has none, every column
    // takes its default (none or 0 or less: it keeps its width). A column
    // of `fitColumns` (bit 1 << column) without a stored width then fits
    // its content.
    void ApplyStoredColumnWidths(const std::vector<int>& stored, const std::vector<int>& defaults,
                                 std::uint32_t fitColumns);
    // Narrows the widest columns to one common width, no more than needed
    // for all columns together to fit `width`; a column narrower than that
    // keeps its width, so a short column beside a long one stays whole.
    // Where the columns come from stays as it was.
    void LimitColumnsToWidth(int width);
    // The grid's width that shows every column whole: the columns, the
    // frame and room for a vertical scroll bar.
    int GetWidthForColumns() const;
    // The values to store: a content-sized column stores 0, so that it
    // fits its content again next time, except column 0 when another
    // column stores a width (those are read only when column 0 has one).
    // A column widened by ExpandLastColumn stores its width without that
    // room.
    std::vector<int> ColumnWidthsToStore() const;
    // Selected and focused cells drawn in the palette's highlight colours.
    void SetPaletteHighlight(bool b) { m_bPaletteHighlight = b; }
    bool GetPaletteHighlight() const { return m_bPaletteHighlight; }
    int GetAutoSizeStyle() const { return m_nAutoSizeColumnStyle; }

    // Cell content.
    bool SetItemText(int nRow, int nCol, const QString& str);
    bool SetItemData(int nRow, int nCol, LPARAM lParam);
    bool SetItemImage(int nRow, int nCol, int nImage);
    bool SetItemFormat(int nRow, int nCol, std::uint32_t nFormat);
    bool SetItemBackColour(int nRow, int nCol, COLORREF cr);
    bool SetItemTextColour(int nRow, int nCol, COLORREF cr);
    bool SetItemState(int nRow, int nCol, std::uint32_t state);
    bool SetItem(const GridItem& item);
    QString GetItemText(int nRow, int nCol) const;
    LPARAM GetItemData(int nRow, int nCol) const;
    std::uint32_t GetItemState(int nRow, int nCol) const;
    bool IsItemEditing(int nRow, int nCol) const;
    QSize GetTextExtent(int nRow, int nCol, const QString& str) const;

    // Sorting.
    void SetCompareFunction(GridCompareFunc fn) { m_pfnCompare = std::move(fn); }
    bool SortItems(int nCol, bool bAscending, LPARAM data = 0);
    bool SortItemsWith(const GridCompareFunc& fn, int nCol, bool bAscending, LPARAM data = 0);
    static int CompareCellText(LPARAM lParam1, LPARAM lParam2, LPARAM);
    void SetSortColumn(int nCol);
    int GetSortColumn() const { return m_nSortColumn; }
    bool GetSortAscending() const { return m_bAscending; }

    // Geometry, in viewport pixels; cell rectangles have inclusive edges.
    bool IsValid(int nRow, int nCol) const { return nRow >= 0 && nRow < m_nRows && nCol >= 0 && nCol < m_nCols; }
    bool IsValid(const CCellPos& c) const { return IsValid(c.row, c.col); }
    bool IsValidRange(const CCellSpan& r) const;
    CCellPos GetTopLeftScrollCell(bool bForceRecalc = false);
    CCellSpan GetVisibleScrollCellRange(RECT* rect = nullptr, bool bForceRecalc = false);
    bool GetCellOrigin(int nRow, int nCol, QPoint& p);
    bool GetCellRect(int nRow, int nCol, RECT& rect);
    bool GetCellRect(const CCellPos& c, RECT& rect) { return GetCellRect(c.row, c.col, rect); }
    CCellPos GetCellFromPt(QPoint point, bool bAllowFixedCellCheck = true);
    bool IsCellVisible(int nRow, int nCol);
    bool IsOverRowBorder(QPoint point);
    bool IsOverColumnBorder(QPoint point);
    // The client area: the viewport's rectangle.
    RECT GetClientRect() const;

    // Painting.
    virtual void OnDraw(QPainter& dc, const QRect& clip);
    void EraseBkgnd(QPainter& dc, const QRect& clip);
    void SetRedraw(bool bAllowDraw, bool bResetScrollBars = false);
    bool RedrawCell(int nRow, int nCol);
    bool RedrawCell(const CCellPos& c) { return RedrawCell(c.row, c.col); }
    bool RedrawRow(int nRow);
    bool RedrawColumn(int nCol);
    void Refresh();
    bool InvalidateCellRect(int nRow, int nCol);
    bool InvalidateCellRect(const CCellPos& c) { return InvalidateCellRect(c.row, c.col); }

    // Scrolling.
    int GetScrollPos32(int nBar, bool bGetTrackPos = false) const;
    bool SetScrollPos32(int nBar, int nPos, bool bRedraw = true);
    void ShowScrollBar(int nBar, bool bShow);
    int GetScrollBarState() const { return m_nBarState; }
    void ResetScrollBars();
    void OnVScroll(int nSBCode);
    void OnHScroll(int nSBCode);
    int GetVScrollMax() const { return m_nVScrollMax; }
    int GetHScrollMax() const { return m_nHScrollMax; }
    void EnsureVisible(int nRow, int nCol);
    void EnsureVisible(const CCellPos& c) { EnsureVisible(c.row, c.col); }

    // Settings.
    void SetListMode(bool bEnableListMode);
    bool GetListMode() const { return m_bListMode; }
    void SetGridLines(int nWhichLines);
    int GetGridLines() const { return m_nGridLines; }
    void SetEditable(bool b) { m_bEditable = b; }
    bool IsEditable() const { return m_bEditable; }
    void SetModified(bool bModified = true, int nRow = -1, int nCol = -1);
    bool GetModified() const { return m_bModified; }
    void SetImageList(zel::draw::ImageList* list) { m_pImageList = list; }
    zel::draw::ImageList* GetImageList() const { return m_pImageList; }
    void SetGridFont(const LOGFONT& lf);
    const QFont* GetGridFont() const;
    void SetGridBkColor(COLORREF c) { m_crGridBkColour = c; }
    COLORREF GetGridBkColor() const { return m_crGridBkColour; }
    void SetGridLineColor(COLORREF c) { m_crGridLineColour = c; }
    COLORREF GetGridLineColor() const { return m_crGridLineColour; }
    void SetTitleTipColours(COLORREF back, COLORREF text)
    {
        m_crTTipBackClr = back;
        m_crTTipTextClr = text;
    }
    void SetFixedRowSelection(bool b) { m_bFixedRowSelection = b; }
    bool GetFixedRowSelection() const { return m_bFixedRowSelection; }
    void SetFixedColumnSelection(bool b) { m_bFixedColumnSelection = b; }
    bool GetFixedColumnSelection() const { return m_bFixedColumnSelection; }
    void SetHeaderSort(bool b) { m_bSortOnClick = b; }
    bool GetHeaderSort() const { return m_bSortOnClick; }
    void SetSingleRowSelection(bool b) { m_bSingleRowSelection = b; }
    void SetSingleColSelection(bool b) { m_bSingleColSelection = b; }
    void EnableSelection(bool b)
    {
        ResetSelectedRange();
        m_bEnableSelection = b;
    }
    bool IsSelectable() const { return m_bEnableSelection; }
    void EnableTitleTips(bool b) { m_bTitleTips = b; }
    bool GetTitleTips() const { return m_bTitleTips; }
    void SetHandleTabKey(bool b) { m_bHandleTabKey = b; }
    void SetTrackFocusCell(bool b) { m_bTrackFocusCell = b; }
    bool GetTrackFocusCell() const { return m_bTrackFocusCell; }
    void SetFrameFocusCell(bool b) { m_bFrameFocus = b; }
    bool GetFrameFocusCell() const { return m_bFrameFocus; }
    void EnableDragAndDrop(bool b) { m_bAllowDragAndDrop = b; }
    bool GetDragAndDrop() const { return m_bAllowDragAndDrop; }
    void SetRowResize(bool b) { m_bAllowRowResize = b; }
    void SetColumnResize(bool b) { m_bAllowColumnResize = b; }
    void EnableHiddenColUnhide(bool b) { m_bHiddenColUnhide = b; }
    void EnableHiddenRowUnhide(bool b) { m_bHiddenRowUnhide = b; }
    void EnableColumnHide(bool b) { m_bAllowColHide = b; }
    void EnableRowHide(bool b) { m_bAllowRowHide = b; }
    void SetMouseScrollLines(int n) { m_nRowsPerWheelNotch = n; }
    int GetMouseScrollLines() const { return m_nRowsPerWheelNotch; }
    static int SystemMouseScrollLines();
    void SetShadedPrintOut(bool b) { m_bShadedPrintOut = b; }
    bool GetShadedPrintOut() const { return m_bShadedPrintOut; }
    void SetResolutionScaledPrinting(bool b) { m_bWysiwygPrinting = b; }
    int GetMouseMode() const { return m_MouseMode; }
    void SetMouseMode(int mode) { m_MouseMode = mode; }

    // Focus and selection.
    CCellPos SetFocusCell(int nRow, int nCol);
    CCellPos SetFocusCell(const CCellPos& c) { return SetFocusCell(c.row, c.col); }
    CCellPos GetFocusCell() const { return m_idCurrentCell; }
    void SetSelectedRange(int nMinRow, int nMinCol, int nMaxRow, int nMaxCol, bool bForceRepaint = false,
                          bool bSelectCells = true);
    void SetSelectedRange(const CCellSpan& r, bool bForceRepaint = false, bool bSelectCells = true)
    {
        SetSelectedRange(r.minRow, r.minCol, r.maxRow, r.maxCol, bForceRepaint, bSelectCells);
    }
    void ResetSelectedRange();
    CCellSpan GetSelectedCellRange() const;
    int GetSelectedCount() const { return static_cast<int>(m_SelectedCellMap.size()); }
    bool IsCellSelected(int nRow, int nCol) const;
    bool IsCellSelected(const CCellPos& c) const { return IsCellSelected(c.row, c.col); }
    bool IsCellEditable(int nRow, int nCol) const;
    bool IsCellEditable(const CCellPos& c) const { return IsCellEditable(c.row, c.col); }
    bool IsCellFixed(int nRow, int nCol) const { return nRow < m_nFixedRows || nCol < m_nFixedCols; }
    void SelectAllCells();
    void SelectColumns(CCellPos currentCell, bool bForceRedraw = false, bool bSelectCells = true);
    void SelectRows(CCellPos currentCell, bool bForceRedraw = false, bool bSelectCells = true);
    void SelectCells(CCellPos currentCell, bool bForceRedraw = false, bool bSelectCells = true);
    void OnSelecting(const CCellPos& currentCell);
    CCellPos GetSelectionStart() const { return m_SelectionStartCell; }
    // The cell a Shift key or Shift click extends the selection from.
    void SetSelectionStart(const CCellPos& c) { m_SelectionStartCell = c; }
    // The key of a cell in the selection maps; it keeps the whole row.
    static quint64 SelectionKey(int nRow, int nCol)
    {
        return (static_cast<quint64>(static_cast<quint32>(nCol)) << 32) | static_cast<quint32>(nRow);
    }

    // Editing.
    virtual void OnEditCell(int nRow, int nCol, QPoint point, unsigned nChar);
    virtual void OnEndEditCell(int nRow, int nCol, const QString& str);
    virtual bool ValidateEdit(int nRow, int nCol, const QString& str);
    virtual void EndEditing();
    bool ReplaceItemText(int nRow, int nCol, const QString& str);
    // True while an edit is being started by a typed character: the
    // characters ! " # $ % & ' ( share their numbers with the paging and
    // arrow keys, and the editor must insert them, not treat them as keys.
    bool IsStartingWithTypedChar() const { return m_bTypedStart; }
    CCellTip* GetTitleTip() const { return m_pTitleTip.get(); }

    // Clicks on fixed cells.
    virtual void OnHeadingColumnClick(const CCellPos& cell);
    virtual void OnHeadingRowClick(const CCellPos& cell);

    // Clipboard and drag and drop.
    virtual void CutSelectedText();
    virtual std::unique_ptr<QMimeData> CopySelectionText();
    virtual bool PasteClipboardText(const CCellPos& cell, const QMimeData* data, bool bSelectPasted);
    virtual void OnBeginDrag();
    virtual Qt::DropAction OnDragEnter(const QMimeData* data, Qt::KeyboardModifiers keys, QPoint point);
    virtual Qt::DropAction OnDragOver(const QMimeData* data, Qt::KeyboardModifiers keys, QPoint point);
    virtual void OnDragLeave();
    virtual bool OnDrop(const QMimeData* data, Qt::DropAction effect, QPoint point);
    virtual void OnEditCut();
    virtual void OnEditCopy();
    virtual void OnEditPaste();
    virtual void OnEditSelectAll();
    // Whether an edit command is enabled now.
    virtual bool IsCommandEnabled(int command) const;
    // Runs one of the edit commands; false when it is not one of them.
    bool OnCommand(int command);
    // The data a drag carries; a subclass offers its own (the galleries
    // grid drags folders). Null starts no drag.
    virtual std::unique_ptr<QMimeData> CreateDragData();
    // Runs the platform drag with the data, showing the focus cell; returns
    // the effect.
    virtual Qt::DropAction ExecDrag(std::unique_ptr<QMimeData> data);
    // The focus cell drawn as the picture a drag shows, the default cell's
    // back colour transparent; `hotSpot` gets its bottom-right corner. Null
    // when the focus cell has no rectangle.
    virtual QPixmap CreateDragImage(QPoint* hotSpot);
    CCellPos GetDragOverCell() const { return m_idDragOverCell; }

    // Printing; each step may be replaced by a subclass.
    virtual void OnBeginPrinting(QPainter* dc, GridPrintInfo* info);
    virtual void OnPrint(QPainter* dc, GridPrintInfo* info);
    virtual void OnEndPrinting(QPainter* dc, GridPrintInfo* info);
    virtual void PrintRowBand(int nFirstCol, int nEndCol, int& nRow, RECT& rect, QPainter* dc, bool& bFirst);
    virtual void PrintColumnHeadings(QPainter* dc, GridPrintInfo* info);
    virtual void PrintHeader(QPainter* dc, GridPrintInfo* info);
    virtual void PrintFooter(QPainter* dc, GridPrintInfo* info);
    virtual void PrintRowHeadings(QPainter* dc, GridPrintInfo* info);
    void SetPrintMargins(int header, int footer, int left, int right, int top, int bottom, int gap);
    // Prints every page on the printer; false when it could not start.
    bool Print(QPrinter& printer);
    int GetPrintPageCount() const { return m_nPageCount; }

    // Mouse and keyboard, as the window messages reach them.
    void OnLButtonDown(QPoint point, Qt::KeyboardModifiers mods);
    void OnMouseMove(QPoint point, Qt::MouseButtons buttons);
    void OnLButtonUp(QPoint point);
    void OnLButtonDblClk(QPoint point);
    void OnRButtonUp(QPoint point);
    void OnMouseWheel(int delta);
    void OnKeyDown(unsigned nChar, Qt::KeyboardModifiers mods);
    void OnChar(unsigned nChar, Qt::KeyboardModifiers mods);
    void OnSelectionTimer();
    QPoint GetPointClicked(int nRow, int nCol, QPoint point);

signals:
    void cellHovered(int row, int col);

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* e) override;
    void changeEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    bool focusNextPrevChild(bool next) override;

private:
    using GridRow = std::vector<std::unique_ptr<CTableCellBase>>;

    CTableCellBase* StoredCell(int nRow, int nCol) const;
    // Deselects every cell and leaves the focus cell where it is.
    void ClearSelection();
    CTableCellBase* VirtualCell(int nRow, int nCol) const;
    void SetHeightEntry(int nRow, int height);
    void SetWidthEntry(int nCol, int width);
    void SetColumnWidthFrom(int nCol, WidthFrom from);
    void RecomputeTotals();
    void OnScrollAction(Qt::Orientation orientation, int action);
    void ScrollByCode(Qt::Orientation orientation, int nSBCode);
    void InvalidateRect(const RECT& rect);
    void DrawTrackingLine(QPoint point, bool vertical);
    void StartSelectionTimer();
    void StopSelectionTimer();
    bool KeyMovesFocus(unsigned nChar, Qt::KeyboardModifiers mods);
    bool IsPrinterPainter(QPainter* dc) const;
    void PrintCellLines(QPainter& dc, const RECT& rect, int row, int col, bool leftEdge);

    IGridNotifyTarget* NotifyTarget() const;

    // Colours.
    COLORREF m_crGridBkColour;
    COLORREF m_crGridLineColour = 0xC0C0C0;
    COLORREF m_crWindowText;
    COLORREF m_crWindowColour;
    COLORREF m_cr3DFace;
    COLORREF m_crShadow;
    COLORREF m_crTTipBackClr = CLR_DEFAULT;
    COLORREF m_crTTipTextClr = CLR_DEFAULT;

    bool m_bVirtualMode = false;
    LPARAM m_lParam = 0;
    GridDispCallback m_pfnCallback;
    int m_nGridLines = 3;
    bool m_bEditable = true;
    bool m_bModified = false;
    bool m_bAllowDragAndDrop = false;
    bool m_bListMode = false;
    bool m_bSingleRowSelection = false;
    bool m_bSingleColSelection = false;
    bool m_bAllowDraw = true;
    bool m_bEnableSelection = true;
    bool m_bFixedColumnSelection = true;
    bool m_bFixedRowSelection = true;
    bool m_bSortOnClick = false;
    bool m_bHandleTabKey = true;
    bool m_bDoubleBuffer = true;
    bool m_bTitleTips = true;
    int m_nBarState = 0;
    bool m_bWysiwygPrinting = false;
    bool m_bHiddenColUnhide = true;
    bool m_bHiddenRowUnhide = true;
    bool m_bAllowColHide = true;
    bool m_bAllowRowHide = true;
    bool m_bTrackFocusCell = true;
    bool m_bFrameFocus = true;
    int m_nAutoSizeColumnStyle = 3;
    bool m_bPaletteHighlight = false;
    std::vector<WidthFrom> m_arColWidthFrom; // missing entries: Set
    // The column ExpandLastColumn widened to the grid's edge, and by how
    // much: room of the window, not a width of the column's own.
    int m_nFilledCol = -1;
    int m_nFillWidth = 0;
    // Glyph widths learnt by AutoSizeVisibleColumns, kept between calls.
    std::shared_ptr<void> m_widthEstimates;

    int m_nRows = 0;
    int m_nFixedRows = 0;
    int m_nCols = 0;
    int m_nFixedCols = 0;
    std::vector<std::uint32_t> m_arRowHeights;
    std::vector<std::uint32_t> m_arColWidths;
    // Where the scroll position falls among the rows, without walking every
    // row above it: the rows below the fixed ones all of one height (the
    // common case), or else the top of every row from the first, rebuilt
    // after any change of a height. m_rowTopsFixedRows is the fixed row
    // count they were built for, -1 when stale.
    std::vector<long long> m_rowTops;
    int m_uniformRowHeight = -1;
    int m_rowTopsFixedRows = -1;
    void RowHeightsChanged() { m_rowTopsFixedRows = -1; }
    // The first scrolled row once `offset` pixels of them are scrolled away.
    int ScrolledRowAt(long long offset);
    // Kept with every change of a height or width, so that scroll ranges
    // never add up a whole table.
    long long m_nTotalHeight = 0;
    long long m_nTotalWidth = 0;
    int m_nVScrollMax = 0;
    int m_nHScrollMax = 0;

    const CellClass* m_pCellClass;
    std::unique_ptr<CTableDefaultCell> m_cellDefault;
    std::unique_ptr<CTableDefaultCell> m_cellFixedColDef;
    std::unique_ptr<CTableDefaultCell> m_cellFixedRowDef;
    std::unique_ptr<CTableDefaultCell> m_cellFixedRowColDef;
    zel::draw::ImageList* m_pImageList = nullptr;
    std::vector<std::unique_ptr<GridRow>> m_RowData;

    int m_MouseMode = MOUSE_NOTHING;
    bool m_bLMouseButtonDown = false;
    bool m_bRMouseButtonDown = false;
    QPoint m_LeftClickDownPoint;
    QPoint m_LastMousePoint;
    CCellPos m_LeftClickDownCell;
    CCellPos m_SelectionStartCell;
    CCellPos m_idCurrentCell;
    CCellPos m_idTopLeftCell;
    int m_nTimerID = 0;
    int m_nTimerInterval = 25;
    int m_nResizeCaptureRange = 3;
    bool m_bAllowRowResize = true;
    bool m_bAllowColumnResize = true;
    int m_nRowsPerWheelNotch;
    int m_nWheelRemainder = 0;
    int m_nResizeTarget = -1;
    QHash<quint64, CCellPos> m_SelectedCellMap;
    QHash<quint64, CCellPos> m_PrevSelectedCellMap;
    std::unique_ptr<CCellTip> m_pTitleTip;
    CCellPos m_idDragOverCell;
    bool m_bTrackingLineShown = false;
    QPoint m_TrackingLinePoint;
    bool m_bTrackingVertical = false;

    bool m_bAscending = true;
    int m_nSortColumn = -1;
    GridCompareFunc m_pfnCompare;

    // Printing.
    bool m_bShadedPrintOut = true;
    std::unique_ptr<QFont> m_PrinterFont;
    QSize m_CharSize;
    int m_nPageHeight = 0;
    QSize m_LogicalPageSize;
    QSize m_PaperSize;
    int m_nPageWidth = 0;
    int m_nPrintColumn = 0;
    int m_nCurrPrintRow = 0;
    int m_nPageCount = 0;
    int m_nPageMultiplier = 1;
    int m_nHeaderHeight = 2;
    int m_nFooterHeight = 2;
    int m_nLeftMargin = 4;
    int m_nRightMargin = 4;
    int m_nTopMargin = 1;
    int m_nBottomMargin = 1;
    int m_nGap = 1;
    QPoint m_PrintOrigin;

    QPointer<QObject> m_pOwner;
    int m_nID = 0;
    bool m_bInResize = false;
    bool m_bInScrollReset = false;
    bool m_bTypedStart = false;
};
