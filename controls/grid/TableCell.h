#pragma once

// Local
#include "controls/grid/GridTypes.h"

// Qt
#include <QFont>
#include <QPoint>
#include <QSize>
#include <QString>

// System
#include <memory>

class QPainter;
class QWidget;
class CTableCtrl;
class CTableCellBase;
class CTableDefaultCell;

// Keys as the grid and its cells pass them around.
enum VirtualKey : unsigned {
    VK_LBUTTON = 0x01,
    VK_BACK = 0x08,
    VK_TAB = 0x09,
    VK_RETURN = 0x0D,
    VK_ESCAPE = 0x1B,
    VK_SPACE = 0x20,
    VK_PRIOR = 0x21,
    VK_NEXT = 0x22,
    VK_END = 0x23,
    VK_HOME = 0x24,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_INSERT = 0x2D,
    VK_DELETE = 0x2E,
    VK_F2 = 0x71,
};

// The key code of a Qt key; 0 for one the grid does not know.
unsigned VirtualKeyFromQt(int qtKey);

// The class of a cell, by which a grid creates cells of a kind it does not
// know: a name, a base and a maker. Every cell class has one; the grid's
// factory finds them by name too.
struct CellClass
{
    const char* name;
    const CellClass* base;
    std::unique_ptr<CTableCellBase> (*create)();

    bool IsDerivedFrom(const CellClass* other) const;
    std::unique_ptr<CTableCellBase> CreateObject() const { return create ? create() : nullptr; }
};

// The cell factory: every cell class registers here as the program starts.
const CellClass* FindCellClass(const QString& name);
bool RegisterCellClass(const CellClass* cls);

template <typename T> const CellClass* CellClassOf()
{
    return T::classInfo();
}

#define ZEL_DECLARE_CELL(Cls)                                                                               \
public:                                                                                                     \
    static const CellClass* classInfo();                                                                    \
    const CellClass* GetRuntimeClass() const override { return classInfo(); }

// Defines the class record and registers it with the factory.
#define ZEL_IMPLEMENT_CELL(Cls, Base, Maker)                                                               \
    const CellClass* Cls::classInfo()                                                                       \
    {                                                                                                       \
        static const CellClass info{#Cls, Base::classInfo(), Maker};                                        \
        return &info;                                                                                       \
    }                                                                                                       \
    static const bool registered_##Cls = RegisterCellClass(Cls::classInfo());

#define ZEL_CELL_MAKER(Cls) []() -> std::unique_ptr<CTableCellBase> { return std::make_unique<Cls>(); }

// The abstract cell: only the state word. Drawing, printing, measuring and
// the text rectangle work through the accessors, so every cell kind inherits
// them whatever it stores.
class CTableCellBase
{
public:
    CTableCellBase();
    virtual ~CTableCellBase();
    CTableCellBase(const CTableCellBase&) = delete;
    CTableCellBase& operator=(const CTableCellBase&) = delete;

    static const CellClass* classInfo();
    virtual const CellClass* GetRuntimeClass() const { return classInfo(); }
    bool IsKindOf(const CellClass* cls) const { return GetRuntimeClass()->IsDerivedFrom(cls); }

    virtual void SetText(const QString& text) = 0;
    virtual void SetImage(int image) = 0;
    virtual void SetData(LPARAM data) = 0;
    virtual void SetState(std::uint32_t state) = 0;
    virtual void SetFormat(std::uint32_t format) = 0;
    virtual void SetTextClr(COLORREF clr) = 0;
    virtual void SetBackClr(COLORREF clr) = 0;
    virtual void SetFont(const LOGFONT* font) = 0;
    virtual void SetMargin(std::uint32_t margin) = 0;
    virtual void SetGrid(CTableCtrl* grid) = 0;
    virtual void SetCoords(int row, int col) = 0;

    virtual QString GetText() const = 0;
    virtual QString GetTipText() const { return GetText(); }
    virtual int GetImage() const = 0;
    virtual LPARAM GetData() const = 0;
    virtual std::uint32_t GetState() const = 0;
    virtual std::uint32_t GetFormat() const = 0;
    virtual COLORREF GetTextClr() const = 0;
    virtual COLORREF GetBackClr() const = 0;
    virtual const LOGFONT* GetFont() const = 0;
    virtual const QFont* GetFontObject() const = 0;
    virtual CTableCtrl* GetGrid() const = 0;
    virtual QWidget* GetEditWnd() const = 0;
    virtual std::uint32_t GetMargin() const = 0;

    virtual void SetSelTextClr(COLORREF) {}
    virtual void SetSelBackClr(COLORREF) {}
    virtual COLORREF GetSelTextClr() const;
    virtual COLORREF GetSelBackClr() const;

    virtual CTableDefaultCell* GetDefaultCell() const;
    virtual bool IsDefaultFont() const = 0;
    virtual bool IsEditing() const = 0;
    virtual bool IsFocused() const { return m_nState & GVIS_FOCUSED; }
    virtual bool IsFixed() const { return m_nState & GVIS_FIXED; }
    virtual bool IsFixedCol() const { return m_nState & GVIS_FIXEDCOL; }
    virtual bool IsFixedRow() const { return m_nState & GVIS_FIXEDROW; }
    virtual bool IsSelected() const { return m_nState & GVIS_SELECTED; }
    virtual bool IsReadOnly() const { return m_nState & GVIS_READONLY; }
    virtual bool IsModified() const { return m_nState & GVIS_MODIFIED; }
    virtual bool IsDropHighlighted() const { return m_nState & GVIS_DROPHILITED; }

    virtual void CopyFrom(const CTableCellBase& other);
    virtual void Reset();

    // Draws the cell in its rectangle (inclusive edges).
    virtual bool Draw(QPainter* dc, int row, int col, RECT rect, bool eraseBkgnd = true);
    virtual bool GetTextRect(RECT& rect);
    // The colour the cell is filled with as it stands now (chosen or not),
    // so that what is drawn over it (text, the grid's lines) can be chosen to
    // show there.
    QColor FillColour() const;
    virtual bool GetTipTextRect(RECT& rect) { return GetTextRect(rect); }
    virtual QSize GetTextExtent(const QString& text, QPainter* dc = nullptr);
    virtual QSize GetCellExtent(QPainter* dc);

    virtual bool Edit(int row, int col, RECT rect, QPoint point, unsigned id, unsigned key);
    virtual bool ValidateEdit(const QString&) { return true; }
    virtual void EndEdit() {}
    virtual bool PrintCell(QPainter* dc, int row, int col, RECT rect);
    virtual void OnEndEdit() {}

    virtual void OnMouseEnter() {}
    virtual void OnMouseOver() {}
    virtual void OnMouseLeave() {}
    virtual void OnClick(QPoint) {}
    virtual void OnClickDown(QPoint) {}
    virtual void OnRClick(QPoint) {}
    virtual void OnDblClick(QPoint) {}
    virtual bool OnSetCursor(QWidget* window);

    // The buttons of a button cell (or of the button part of a tree cell);
    // null for a cell without buttons.
    virtual class CTableBtnCellBase* GetButtonPart() { return nullptr; }

    // Forwards to the grid's notification; 0 without a grid.
    LRESULT SendMessageToParent(int row, int col, int code) const;

protected:
    // Draws a fixed cell's raised border (or the sunken edge of a heading of
    // the focus cell) and shrinks the rectangle inside it.
    void DrawFixedBorder(QPainter& dc, RECT& rect, bool sunken) const;

    std::uint32_t m_nState = 0;
};

// The ordinary text cell; every attribute it leaves at its default marker is
// taken from the grid's matching default cell when needed.
class CTableCell : public CTableCellBase
{
    ZEL_DECLARE_CELL(CTableCell)
public:
    CTableCell();
    ~CTableCell() override;

    void SetText(const QString& text) override { m_strText = text; }
    void SetImage(int image) override { m_nImage = image; }
    void SetData(LPARAM data) override { m_lParam = data; }
    void SetState(std::uint32_t state) override { m_nState = state; }
    void SetFormat(std::uint32_t format) override { m_nFormat = format; }
    void SetTextClr(COLORREF clr) override { m_crFgClr = clr; }
    void SetBackClr(COLORREF clr) override { m_crBkClr = clr; }
    void SetFont(const LOGFONT* font) override;
    void SetMargin(std::uint32_t margin) override { m_nMargin = margin; }
    void SetGrid(CTableCtrl* grid) override { m_pGrid = grid; }
    void SetCoords(int, int) override {}

    QString GetText() const override { return m_strText; }
    int GetImage() const override { return m_nImage; }
    LPARAM GetData() const override { return m_lParam; }
    std::uint32_t GetState() const override { return m_nState; }
    std::uint32_t GetFormat() const override;
    COLORREF GetTextClr() const override { return m_crFgClr; }
    COLORREF GetBackClr() const override { return m_crBkClr; }
    const LOGFONT* GetFont() const override;
    const QFont* GetFontObject() const override;
    CTableCtrl* GetGrid() const override { return m_pGrid; }
    QWidget* GetEditWnd() const override { return m_pEditWnd; }
    std::uint32_t GetMargin() const override;

    void SetSelTextClr(COLORREF clr) override { m_crSelFgClr = clr; }
    void SetSelBackClr(COLORREF clr) override { m_crSelBkClr = clr; }
    COLORREF GetSelTextClr() const override { return m_crSelFgClr; }
    COLORREF GetSelBackClr() const override { return m_crSelBkClr; }

    bool IsDefaultFont() const override { return !m_plfFont; }
    bool IsEditing() const override { return m_bEditing; }
    void Reset() override;

    bool Edit(int row, int col, RECT rect, QPoint point, unsigned id, unsigned key) override;
    void EndEdit() override;
    void OnEndEdit() override;

protected:
    QString m_strText;
    LPARAM m_lParam = 0;
    int m_nImage = -1;
    std::uint32_t m_nFormat = 0xFFFFFFFFu;
    COLORREF m_crFgClr = CLR_DEFAULT;
    COLORREF m_crBkClr = CLR_DEFAULT;
    std::unique_ptr<LOGFONT> m_plfFont;
    std::uint32_t m_nMargin = 0xFFFFFFFFu;
    COLORREF m_crSelFgClr = 0;
    COLORREF m_crSelBkClr = 0;
    bool m_bEditing = false;
    CTableCtrl* m_pGrid = nullptr;
    QWidget* m_pEditWnd = nullptr;
};

// The template cell a grid keeps four of; it also holds the size new rows
// and columns get and the font object of every cell without its own font.
class CTableDefaultCell : public CTableCell
{
    ZEL_DECLARE_CELL(CTableDefaultCell)
public:
    CTableDefaultCell();

    void SetData(LPARAM) override {}
    void SetState(std::uint32_t) override {}
    std::uint32_t GetState() const override { return m_nState | GVIS_READONLY; }
    void SetFont(const LOGFONT* font) override;
    const LOGFONT* GetFont() const override { return m_plfFont.get(); }
    const QFont* GetFontObject() const override { return &m_Font; }

    virtual std::uint32_t GetExtra() const { return m_nExtra; }
    virtual void SetExtra(std::uint32_t value) { m_nExtra = value; }
    virtual int GetWidth() const { return m_nWidth; }
    virtual int GetHeight() const { return m_nHeight; }
    virtual void SetWidth(int width) { m_nWidth = width; }
    virtual void SetHeight(int height) { m_nHeight = height; }

private:
    int m_nWidth = 30;
    int m_nHeight = 10;
    QFont m_Font;
    std::uint32_t m_nExtra = 0;
};
