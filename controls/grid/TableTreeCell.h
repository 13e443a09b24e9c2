#pragma once

// Local
#include "controls/grid/TableBtnCell.h"

// System
#include <cstdint>
#include <vector>

class CTableTreeCellBase;

// Turns one grid column into an outline. The owner window keeps one per
// tree column, sets it up once the grid exists and must keep it as long as
// the cells that point to it; rows below a collapsed row stay in the grid
// with height 0.
class CTableTreeColumn
{
public:
    CTableTreeColumn();
    virtual ~CTableTreeColumn();

    virtual void SetFormat(std::uint32_t format) { m_nFormat = format; }
    virtual std::uint32_t GetFormat() const { return m_nFormat; }
    virtual void SetBackClr(COLORREF c) { m_crBkClr = c; }
    virtual COLORREF GetBackClr() const { return m_crBkClr; }
    virtual void SetTextClr(COLORREF c) { m_crFgClr = c; }
    virtual COLORREF GetTextClr() const { return m_crFgClr; }
    virtual void SetData(LPARAM data) { m_lParam = data; }
    virtual LPARAM GetData() const { return m_lParam; }
    virtual void SetFont(const LOGFONT* font);
    virtual const LOGFONT* GetFont() const;
    virtual void SetTreeReady(bool ready) { m_bTreeReady = ready; }
    virtual bool GetTreeReady() const { return m_bTreeReady; }
    virtual void SetEditWnd(QWidget* edit) { m_pEditWnd = edit; }
    virtual QWidget* GetEditWnd() const { return m_pEditWnd; }
    virtual void SetGrid(CTableCtrl* grid) { m_pGrid = grid; }
    virtual CTableCtrl* GetGrid() const { return m_pGrid; }
    virtual void SetColumn(int col) { m_nColumn = col; }
    virtual int GetColumn() const { return m_nColumn; }
    virtual void SetBoxSize(int size) { m_nBoxSize = size; }
    virtual int GetBoxSize() const { return m_nBoxSize; }
    virtual void SetFixedRowCount(int n) { m_nFixedRowCount = n; }
    virtual int GetFixedRowCount() const { return m_nFixedRowCount; }
    virtual void SetTotalRowCount(int n) { m_nTotalRowCount = n; }
    virtual int GetTotalRowCount() const { return m_nTotalRowCount; }
    virtual bool IsDefaultFont() const { return !m_plfFont; }

    // One level byte a data row: the level (1 = top), bit 7 viewable.
    bool SetupTree(CTableCtrl* grid, int column, int dataRows, int fixedRows, const std::vector<std::uint8_t>& levels,
                   bool treeLines, bool images, const CellClass* cellClass = nullptr);
    void SetTreeLines(bool on) { m_bTreeLines = on; }
    bool GetTreeLines() const { return m_bTreeLines; }
    void SetTreeImages(bool on);
    bool GetTreeImages() const { return m_bImages; }
    // What follows a row: hidden or shown children, and whether it is the
    // last of its siblings; false for a row without children (or no level).
    bool TreeCellHasChildren(int row, bool& childrenHidden, bool& childrenShown, bool& lastSibling) const;
    void PrepareOutline(int level, int firstRow, int count);
    void ShowOutline(int level);
    void ExpandOneLevel(int row);
    void CollapseRow(int row);
    void TreeExpandOrCollapse(int row);
    void RefreshTreeRows();

    // The tree cell of a grid row, null for none.
    CTableTreeCellBase* TreeCell(int row) const;

    COLORREF m_crLineClr;

private:
    std::uint32_t m_nFormat = DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS;
    COLORREF m_crBkClr = CLR_DEFAULT;
    COLORREF m_crFgClr = CLR_DEFAULT;
    LPARAM m_lParam = 0;
    std::unique_ptr<LOGFONT> m_plfFont;
    bool m_bTreeReady = false;
    QWidget* m_pEditWnd = nullptr;
    CTableCtrl* m_pGrid = nullptr;
    int m_nColumn = -1;
    int m_nBoxSize = 10;
    bool m_bTreeLines = true;
    bool m_bImages = false;
    int m_nFixedRowCount = -1;
    int m_nTotalRowCount = -1;
};

// A cell of the tree column: its level, whether it is shown, and the outline
// graphics; text attributes come from the tree column.
class CTableTreeCellBase : public CTableCellBase
{
    ZEL_DECLARE_CELL(CTableTreeCellBase)
public:
    CTableTreeCellBase();

    void SetTreeColumn(CTableTreeColumn* column) { m_pTreeColumn = column; }
    CTableTreeColumn* GetTreeColumn() const { return m_pTreeColumn; }
    int GetLevel() const { return m_nLevelView & 0x7F; }
    bool IsViewable() const { return m_nLevelView & 0x80; }
    void SetViewable(bool on) { m_nLevelView = on ? (m_nLevelView | 0x80) : (m_nLevelView & 0x7F); }
    std::uint8_t GetLevelByte() const { return m_nLevelView; }
    void SetLevelByte(std::uint8_t value) { m_nLevelView = value; }

    void SetText(const QString&) override {}
    void SetImage(int image) override { m_nImage = static_cast<short>(image); }
    void SetData(LPARAM data) override;
    void SetState(std::uint32_t state) override { m_nState = state; }
    void SetFormat(std::uint32_t format) override;
    void SetTextClr(COLORREF clr) override;
    void SetBackClr(COLORREF clr) override;
    void SetFont(const LOGFONT* font) override;
    void SetMargin(std::uint32_t margin) override;
    void SetGrid(CTableCtrl*) override {}
    void SetCoords(int row, int col) override
    {
        m_nRow = row;
        m_nCol = col;
    }
    QString GetText() const override { return QString(); }
    int GetImage() const override { return m_nImage; }
    LPARAM GetData() const override;
    std::uint32_t GetState() const override { return m_nState; }
    std::uint32_t GetFormat() const override;
    COLORREF GetTextClr() const override;
    COLORREF GetBackClr() const override;
    const LOGFONT* GetFont() const override;
    const QFont* GetFontObject() const override;
    CTableCtrl* GetGrid() const override;
    QWidget* GetEditWnd() const override { return nullptr; }
    std::uint32_t GetMargin() const override;
    bool IsDefaultFont() const override;
    bool IsEditing() const override { return m_bEditing; }
    void Reset() override;

    bool Draw(QPainter* dc, int row, int col, RECT rect, bool eraseBkgnd = true) override;
    QSize GetCellExtent(QPainter* dc) override;
    bool PrintCell(QPainter* dc, int row, int col, RECT rect) override { return Draw(dc, row, col, rect, true); }
    void OnClickDown(QPoint point) override;
    void OnDblClick(QPoint point) override;
    virtual CCellPos GetCoords() const { return CCellPos(m_nRow, m_nCol); }

    // Pixels the outline takes at the left of the cell.
    int IndentWidth() const;
    // The +/- box, relative to the cell.
    RECT BoxRect() const;
    bool HitsBox(QPoint point) const;

protected:
    // The tree part of drawing: the outline, then the rectangle moved past
    // the indentation; false when the tree cannot draw now.
    bool DrawTree(QPainter& dc, int col, RECT& rect);
    void DrawOutline(QPainter& dc, const RECT& rect);
    void UpdateImage();

    bool m_bEditing = false;
    std::uint8_t m_nLevelView = 0x80;
    short m_nImage = -1;
    int m_nRow = -1;
    int m_nCol = -1;
    CTableTreeColumn* m_pTreeColumn = nullptr;
};

// A tree cell with a text.
class CTableTreeCell : public CTableTreeCellBase
{
    ZEL_DECLARE_CELL(CTableTreeCell)
public:
    void SetText(const QString& text) override { m_strText = text; }
    QString GetText() const override { return m_strText; }
    void Reset() override;
    bool Edit(int row, int col, RECT rect, QPoint point, unsigned id, unsigned key) override;
    void EndEdit() override;
    void OnEndEdit() override;

protected:
    QString m_strText;
};

// A tree cell with buttons: the synchronisation list's galleries carry a
// check box this way. The button part takes its attributes from the
// button data the owner gives it.
class CTableTreeBtnCell : public CTableTreeCell
{
    ZEL_DECLARE_CELL(CTableTreeBtnCell)
public:
    CTableTreeBtnCell();

    void SetBtnData(CTableBtnData* data) { m_btn.SetBtnData(data); }
    CTableBtnCell& ButtonPart() { return m_btn; }
    CTableBtnCellBase* GetButtonPart() override { return &m_btn; }

    void SetText(const QString& text) override;
    void SetCoords(int row, int col) override;
    void Reset() override;
    bool Draw(QPainter* dc, int row, int col, RECT rect, bool eraseBkgnd = true) override;
    bool GetTextRect(RECT& rect) override;
    QSize GetCellExtent(QPainter* dc) override;
    bool Edit(int row, int col, RECT rect, QPoint point, unsigned id, unsigned key) override;
    void EndEdit() override { m_btn.EndEdit(); }
    void OnEndEdit() override { m_btn.OnEndEdit(); }
    void OnClick(QPoint point) override;
    void OnRClick(QPoint point) override;
    void OnClickDown(QPoint point) override;
    void OnDblClick(QPoint point) override;
    void CopyFromTreeBtn(const CTableTreeBtnCell& other);

    int GetBtnCount() const { return m_btn.GetBtnCount(); }
    int GetLastHitBtn() const { return m_btn.GetLastHitBtn(); }
    int GetMaxBtns() const { return m_btn.GetMaxBtns(); }
    unsigned GetButtonType(int b) const { return m_btn.GetButtonType(b); }
    void SetButtonType(int b, unsigned t) { m_btn.SetButtonType(b, t); }
    unsigned GetButtonState(int b) const { return m_btn.GetButtonState(b); }
    void SetButtonState(int b, unsigned s) { m_btn.SetButtonState(b, s); }
    int GetButtonWidth(int b) const { return m_btn.GetButtonWidth(b); }
    void SetButtonWidth(int b, int w) { m_btn.SetButtonWidth(b, w); }
    int GetButtonAlign(int b) const { return m_btn.GetButtonAlign(b); }
    void SetButtonAlign(int b, int a) { m_btn.SetButtonAlign(b, a); }
    QString GetButtonText(int b) const { return m_btn.GetButtonText(b); }
    void SetButtonText(int b, const QString& t) { m_btn.SetButtonText(b, t); }
    bool GetButtonInRadioGroup(int b) const { return m_btn.GetButtonInRadioGroup(b); }
    void SetButtonInRadioGroup(int b, bool on) { m_btn.SetButtonInRadioGroup(b, on); }
    bool SetupBtn(int button, unsigned type, unsigned state, int align, int width, bool radioGroup,
                  const QString& text = QString())
    {
        return m_btn.SetupBtn(button, type, state, align, width, radioGroup, text);
    }

private:
    QPoint PastIndent(QPoint point) const { return point - QPoint(IndentWidth(), 0); }
    // Where the cell's image and text go in a rectangle past the indent.
    RECT CaptionRect(const RECT& rect) const;

    CTableBtnCell m_btn;
    // Set while the drawn rectangle is already the caption's.
    bool m_bPastButtons = false;
};
