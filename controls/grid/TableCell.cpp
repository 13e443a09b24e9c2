/*
 * Implements the cells of a grid: finding their classes by name, painting, printing, measuring and
 * editing. The base class stores only a state word and reaches the rest through virtual accessors,
 * so its drawing serves cells that keep their data differently. The text cell stores its
 * attributes, where marker values mean that the grid's default cell decides. That default cell is
 * picked by the fixed-row and fixed-column state bits, so grid and state must be set before
 * inherited values come out right.
 */
#include "controls/grid/TableCell.h"

// Local
#include "controls/grid/CellEdit.h"
#include "controls/grid/TableCtrl.h"
#include "core/ui/Contrast.h"

// Qt
#include <QCursor>
#include <QFontMetrics>
#include <QPaintDevice>
#include <QPainter>
#include <QWidget>

// System
#include <map>
#include <string>

using namespace zel::draw;

// ---------------------------------------------------------------------------
// Cell classes and the factory

bool CellClass::IsDerivedFrom(const CellClass* other) const
{
    // Records are compared by address, not by name. The walk starts at the class itself, so a
    // class counts as derived from itself.
    for (const CellClass* c = this; c; c = c->base)
        if (c == other)
            return true;
    return false;
}

namespace {

std::map<std::string, const CellClass*>& factory()
{
    // Built on first use, because registration constants in other source files may run before a
    // file-scope map here would be constructed.
    static std::map<std::string, const CellClass*> classes;
    return classes;
}

} // namespace

bool RegisterCellClass(const CellClass* cls)
{
    if (!cls)
        return false;
    factory()[cls->name] = cls;
    return true;
}

void RegisterBuiltInCellClasses();

const CellClass* FindCellClass(const QString& name)
{
    // The comma expression runs the built-in registration once, on the first lookup. That function
    // must not call FindCellClass, since re-entering a local static's initialisation is undefined.
    static const bool builtIns = (RegisterBuiltInCellClasses(), true);
    (void)builtIns;
    const auto it = factory().find(name.toStdString());
    return it == factory().end() ? nullptr : it->second;
}

unsigned VirtualKeyFromQt(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_F2: return VK_F2;
    default:
        // Qt's codes for A to Z equal the ASCII capitals, so they pass through unchanged. Other
        // keys not listed, digits included, give 0.
        if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
            return static_cast<unsigned>(qtKey);
        return 0;
    }
}

const CellClass* CTableCellBase::classInfo()
{
    static const CellClass info{"CTableCellBase", nullptr, nullptr};
    return &info;
}

ZEL_IMPLEMENT_CELL(CTableCell, CTableCellBase, ZEL_CELL_MAKER(CTableCell))
ZEL_IMPLEMENT_CELL(CTableDefaultCell, CTableCell, ZEL_CELL_MAKER(CTableDefaultCell))

// ---------------------------------------------------------------------------
// CTableCellBase

CTableCellBase::CTableCellBase()
{
    CTableCellBase::Reset();
}

CTableCellBase::~CTableCellBase() = default;

void CTableCellBase::Reset()
{
    m_nState = 0;
}

COLORREF CTableCellBase::GetSelTextClr() const
{
    return GetSysColor(COLOR_HIGHLIGHTTEXT);
}

COLORREF CTableCellBase::GetSelBackClr() const
{
    return GetSysColor(COLOR_HIGHLIGHT);
}

CTableDefaultCell* CTableCellBase::GetDefaultCell() const
{
    CTableCtrl* grid = GetGrid();
    if (!grid)
        return nullptr;
    return grid->GetDefaultCell(IsFixedRow(), IsFixedCol());
}

LRESULT CTableCellBase::SendMessageToParent(int row, int col, int code) const
{
    CTableCtrl* grid = GetGrid();
    return grid ? grid->SendMessageToParent(row, col, code) : 0;
}

// From a CTableCell, format and margin arrive as effective values, so the copy holds them outright
// and stops following the default cell. Colours at CLR_DEFAULT and a default font are copied as
// such and go on being inherited.
void CTableCellBase::CopyFrom(const CTableCellBase& other)
{
    if (&other == this)
        return;
    SetGrid(other.GetGrid());
    SetText(other.GetText());
    SetImage(other.GetImage());
    SetData(other.GetData());
    SetState(other.GetState());
    SetFormat(other.GetFormat());
    SetTextClr(other.GetTextClr());
    SetBackClr(other.GetBackClr());
    SetFont(other.IsDefaultFont() ? nullptr : other.GetFont());
    SetMargin(other.GetMargin());
}

bool CTableCellBase::OnSetCursor(QWidget* window)
{
    if (window)
        window->setCursor(Qt::ArrowCursor);
    return true;
}

void CTableCellBase::DrawFixedBorder(QPainter& dc, RECT& rect, bool sunken) const
{
    if (sunken) {
        // The growth stays in the caller's rectangle, so after the shrinking below a sunken cell
        // keeps one pixel more at the right and bottom than a raised one.
        rect.right++;
        rect.bottom++;
        drawEdge(dc, rect, BDR_SUNKENINNER, BF_RECT);
    } else {
        const QColor hilite = sysColor(COLOR_3DHIGHLIGHT);
        const QColor dark = sysColor(COLOR_3DDKSHADOW);
        line(dc, rect.right, rect.top, rect.left, rect.top, hilite);
        line(dc, rect.left, rect.top, rect.left, rect.bottom, hilite);
        line(dc, rect.right, rect.top, rect.right, rect.bottom, dark);
        line(dc, rect.right, rect.bottom, rect.left, rect.bottom, dark);
    }
    rect.deflate(1, 1, 1, 1);
}

namespace {

bool isPrinter(QPainter* dc)
{
    return dc->device() && dc->device()->devType() == QInternal::Printer;
}

// Draws the light outline first, one pixel right and down, then the dark one over it. From (0,0)
// with size 8, the dark ascending triangle runs (0,8), (4,0), (8,8), (0,8); drawPolyline does not
// close the shape itself.
void drawSortArrow(QPainter& dc, const RECT& rect, int size, bool ascending)
{
    const QColor shadow = sysColor(COLOR_3DSHADOW);
    const QColor hilite = sysColor(COLOR_3DHIGHLIGHT);
    const int left = rect.left;
    const int top = rect.top;
    dc.save();
    dc.setRenderHint(QPainter::Antialiasing, false);
    dc.setBrush(Qt::NoBrush);
    if (ascending) {
        dc.setPen(QPen(hilite, 0));
        const QPoint h[] = {{left + 1, top + size + 1}, {left + size / 2 + 1, top + 1},
                            {left + size + 1, top + size + 1}, {left + 1, top + size + 1}};
        dc.drawPolyline(h, 4);
        dc.setPen(QPen(shadow, 0));
        const QPoint s[] = {{left, top + size}, {left + size / 2, top}, {left + size, top + size}, {left, top + size}};
        dc.drawPolyline(s, 4);
    } else {
        dc.setPen(QPen(hilite, 0));
        const QPoint h[] = {{left + 1, top + 1}, {left + size / 2 + 1, top + size + 1}, {left + size + 1, top + 1},
                            {left + 1, top + 1}};
        dc.drawPolyline(h, 4);
        dc.setPen(QPen(shadow, 0));
        const QPoint s[] = {{left, top}, {left + size / 2, top + size}, {left + size, top}, {left, top}};
        dc.drawPolyline(s, 4);
    }
    dc.restore();
}

} // namespace

// Returns false with nothing painted when the grid, painter, default cell or area is missing. The
// rectangle is a copy that shrinks from step to step.
bool CTableCellBase::Draw(QPainter* dc, int row, int col, RECT rect, bool bEraseBkgnd)
{
    CTableCtrl* grid = GetGrid();
    if (!grid || !dc || rect.width() <= 0 || rect.height() <= 0)
        return false;
    CTableDefaultCell* def = GetDefaultCell();
    if (!def)
        return false;
    dc->save();

    COLORREF textClr = GetTextClr() == CLR_DEFAULT ? def->GetTextClr() : GetTextClr();
    if (GetBackClr() != CLR_DEFAULT)
        bEraseBkgnd = true;
    // What the text stands on, so that it takes a colour that reads there.
    const QColor behind = FillColour();

    // FillColour makes the same test. Change both together, or the highlight text colour would be
    // paired with a different fill.
    if (grid->GetPaletteHighlight() && !IsFixed() && (IsSelected() || IsFocused())) {
        RECT fill = rect;
        fill.right++;
        fill.bottom++;
        fillRect(*dc, fill, behind);
        textClr = toColorRef(sysColor(COLOR_HIGHLIGHTTEXT, grid->palette()));
    } else if (!IsFocused() && !IsDropHighlighted()) {
        RECT fill = rect;
        fill.right++;
        fill.bottom++;
        if (IsSelected()) {
            fillRect(*dc, fill, behind);
            textClr = def->GetSelTextClr();
        } else if (bEraseBkgnd) {
            fillRect(*dc, fill, behind);
        }
    } else {
        if (IsSelected()) {
            textClr = def->GetSelTextClr();
            bEraseBkgnd = true;
        }
        // Only one of the two decrements below runs. A right edge of 20 grows to 21; with grid
        // lines it returns to 20 before the frame is drawn, without them afterwards. The text
        // works from 20 either way.
        rect.right++;
        rect.bottom++;
        if (bEraseBkgnd)
            fillRect(*dc, rect, behind);
        if (grid->GetGridLines() != 0) {
            rect.right--;
            rect.bottom--;
        }
        if (grid->GetFrameFocusCell())
            frameRect(*dc, rect, resolve(textClr, sysColor(COLOR_WINDOWTEXT)));
        if (grid->GetGridLines() == 0) {
            rect.right--;
            rect.bottom--;
        }
        rect.deflate(0, 1, 1, 1);
    }

    if (IsFixed() && grid->GetGridLines() != 0) {
        const CCellPos focus = grid->GetFocusCell();
        DrawFixedBorder(*dc, rect,
                        grid->GetTrackFocusCell() && grid->IsValid(focus) && (focus.row == row || focus.col == col));
    }

    // Must come before the sort arrow, which is sized from the painter's font. A printer's painter
    // keeps the font it came with.
    const QFont* font = GetFontObject();
    if (!isPrinter(dc) && font)
        dc->setFont(*font);

    const int margin = static_cast<int>(GetMargin());
    rect.left += margin;
    rect.right -= margin;

    ImageList* images = grid->GetImageList();
    RECT imageRect;
    if (images && GetImage() >= 0 && images->imageRect(GetImage(), imageRect)) {
        const int w = imageRect.right - imageRect.left + 1;
        const int h = imageRect.bottom - imageRect.top + 1;
        // An image may run into the margins already cut off. In a cell from 0 to 40 with margin 4,
        // rect is 4 to 36 and a width of 40 still passes (44 <= 44). An image that fails is not
        // drawn, yet GetTextRect still reserves its width.
        if (rect.left + w <= rect.right + 2 * margin && rect.top + h <= rect.bottom + 2 * margin)
            images->draw(*dc, GetImage(), rect.left, rect.top);
    }

    if (row == 0 && col == grid->GetSortColumn()) {
        const QFontMetrics fm = dc->fontMetrics();
        const int textHeight = fm.boundingRect(QStringLiteral("M")).height();
        // Four pixels less than a capital M, or than the rectangle if the letter would fill it: a
        // letter height of 14 gives 10 in a height of 20, but 8 in a height of 12.
        int size = textHeight - 4;
        if (textHeight >= rect.height())
            size = rect.height() - 4;
        const LOGFONT* lf = GetFont();
        // Escapement is in tenths of a degree, so 900 is a quarter turn. The arrow is then centred
        // and takes no width from the text.
        const bool vertical = lf && lf->lfEscapement == 900;
        if (size > 0 && rect.left + size < rect.right + 2 * margin) {
            RECT arrow;
            arrow.top = rect.bottom - size - 2;
            arrow.left = vertical ? (rect.right - size + rect.left) / 2 : rect.right - size;
            drawSortArrow(*dc, arrow, size, grid->GetSortAscending());
            if (!vertical)
                rect.right -= size;
        }
    }

    // Virtual, so a derived cell can reserve room for its own parts, as the check box cell does.
    // Margins and arrow must be settled first.
    GetTextRect(rect);
    dc->setPen(zel::ui::readableTextColour(behind, resolve(textClr, sysColor(COLOR_WINDOWTEXT))));
    drawText(*dc, rect, GetText(), GetFormat() | DT_NOPREFIX);

    dc->restore();
    return true;
}

QColor CTableCellBase::FillColour() const
{
    CTableCtrl* grid = GetGrid();
    CTableDefaultCell* def = GetDefaultCell();
    if (!grid || !def)
        return sysColor(COLOR_WINDOW);
    if (grid->GetPaletteHighlight() && !IsFixed() && (IsSelected() || IsFocused()))
        return sysColor(COLOR_HIGHLIGHT, grid->palette());
    // Selection wins over the cell's own back colour, which wins over the default cell's. Focus
    // alone changes the fill only with palette highlighting.
    const COLORREF c = IsSelected() ? def->GetSelBackClr() : GetBackClr() != CLR_DEFAULT ? GetBackClr() : def->GetBackClr();
    return resolve(c, sysColor(COLOR_WINDOW));
}

bool CTableCellBase::GetTextRect(RECT& rect)
{
    CTableCtrl* grid = GetGrid();
    RECT imageRect;
    // Image edges are inclusive: 0 to 15 is 16 wide, so with margin 4 a left edge of 4 moves to
    // 24.
    if (GetImage() >= 0 && grid && grid->GetImageList() && grid->GetImageList()->imageRect(GetImage(), imageRect))
        rect.left += (imageRect.right - imageRect.left + 1) + static_cast<int>(GetMargin());
    return true;
}

QSize CTableCellBase::GetTextExtent(const QString& text, QPainter* dc)
{
    CTableCtrl* grid = GetGrid();
    CTableDefaultCell* def = GetDefaultCell();
    // Empty text measures as the default cell's size. Past this test a painter or a grid exists,
    // which the font fallback below relies on.
    if ((!dc && !grid) || text.isEmpty())
        return def ? QSize(def->GetWidth(), def->GetHeight()) : QSize(0, 0);

    const QFont* fontObject = GetFontObject();
    const QFont font = fontObject ? *fontObject : (dc ? dc->font() : grid->font());
    const QFontMetrics fm(font);
    const std::uint32_t format = GetFormat();
    QSize size;
    // Wrapping text is measured at the width of its longest explicit line plus one pixel, so those
    // lines need not wrap again.
    if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE)) {
        int widest = 0;
        for (const QString& line : text.split(QLatin1Char('\n')))
            widest = std::max(widest, fm.horizontalAdvance(line));
        size = measureText(fm, text, format, widest + 1);
    } else {
        size = QSize(fm.horizontalAdvance(stripPrefix(text, format | DT_NOPREFIX)), fm.height());
    }
    // Text of 50 by 16 with margin 4 becomes 66 by 24. For a vertical font the sides swap and the
    // height gains four more margins: 24 by 82.
    const int margin = static_cast<int>(GetMargin());
    size.rwidth() += 4 * margin;
    size.rheight() += 2 * margin;
    const LOGFONT* lf = GetFont();
    if (lf && isVerticalFont(*lf))
        size = QSize(size.height(), size.width() + 4 * margin);
    return size;
}

QSize CTableCellBase::GetCellExtent(QPainter* dc)
{
    QSize size = GetTextExtent(GetText(), dc);
    CTableCtrl* grid = GetGrid();
    RECT imageRect;
    if (GetImage() >= 0 && grid && grid->GetImageList() && grid->GetImageList()->imageRect(GetImage(), imageRect)) {
        size.rwidth() += imageRect.right - imageRect.left + 1;
        size.setHeight(std::max(size.height(), imageRect.bottom - imageRect.top + 1));
    }
    return size;
}

bool CTableCellBase::Edit(int, int, RECT, QPoint, unsigned, unsigned)
{
    return false;
}

// Prints without selection, focus or sort arrow. Cell colours count only in shaded printing;
// otherwise black text is asked for with no fill.
bool CTableCellBase::PrintCell(QPainter* dc, int row, int col, RECT rect)
{
    Q_UNUSED(row);
    Q_UNUSED(col);
    CTableCtrl* grid = GetGrid();
    if (!grid || !dc || rect.isEmpty())
        return false;
    dc->save();
    QColor text = Qt::black;
    QColor back;
    if (grid->GetShadedPrintOut()) {
        CTableDefaultCell* def = GetDefaultCell();
        if (!def) {
            dc->restore();
            return false;
        }
        COLORREF backClr = CLR_DEFAULT;
        bool ownBack = false;
        // A fixed cell is filled with its own or the default back colour, other cells only when
        // their own colour differs from the default. A cell's own text colour is used only
        // together with its own back colour.
        if (IsFixed()) {
            backClr = GetBackClr() != CLR_DEFAULT ? GetBackClr() : def->GetBackClr();
            ownBack = GetBackClr() != CLR_DEFAULT;
        } else if (GetBackClr() != CLR_DEFAULT && GetBackClr() != def->GetBackClr()) {
            backClr = GetBackClr();
            ownBack = true;
        }
        // A cell with its own back colour but no own text colour prints in
        // the default cell's text colour: the marker has no colour to print.
        const COLORREF textClr = ownBack && GetTextClr() != CLR_DEFAULT ? GetTextClr() : def->GetTextClr();
        text = resolve(textClr, Qt::black);
        back = backClr == CLR_DEFAULT ? QColor() : toQColor(backClr);
        if (back.isValid()) {
            RECT fill = rect;
            fill.right++;
            fill.bottom++;
            fillRect(*dc, fill, back);
        }
    }
    // Paper is white where the cell has no colour of its own.
    dc->setPen(zel::ui::readableTextColour(back.isValid() ? back : QColor(Qt::white), text));
    if (const QFont* font = GetFontObject(); font && !isPrinter(dc))
        dc->setFont(*font);
    if (grid->GetGridLines() != 0 && IsFixed()) {
        DrawFixedBorder(*dc, rect, false);
    }
    const int margin = static_cast<int>(GetMargin());
    rect.left += margin;
    rect.right -= margin;
    ImageList* images = grid->GetImageList();
    RECT imageRect;
    if (images && GetImage() >= 0 && images->imageRect(GetImage(), imageRect)) {
        images->draw(*dc, GetImage(), rect.left, rect.top);
        rect.left += margin + (imageRect.right - imageRect.left);
    }
    drawText(*dc, rect, GetText(), GetFormat() | DT_NOPREFIX);
    dc->restore();
    return true;
}

// ---------------------------------------------------------------------------
// CTableCell

CTableCell::CTableCell()
{
    CTableCell::Reset();
}

CTableCell::~CTableCell() = default;

// Returns the inheritable attributes to their markers. The grid pointer is cleared too, so nothing
// can be inherited until SetGrid is called again; format and margin read as 0 meanwhile. Selection
// colours are taken from the system at this moment.
void CTableCell::Reset()
{
    CTableCellBase::Reset();
    m_strText.clear();
    m_lParam = 0;
    m_nImage = -1;
    m_nFormat = 0xFFFFFFFFu;
    m_crFgClr = CLR_DEFAULT;
    m_crBkClr = CLR_DEFAULT;
    m_plfFont.reset();
    m_nMargin = 0xFFFFFFFFu;
    m_crSelFgClr = GetSysColor(COLOR_HIGHLIGHTTEXT);
    m_crSelBkClr = GetSysColor(COLOR_HIGHLIGHT);
    m_bEditing = false;
    m_pGrid = nullptr;
    m_pEditWnd = nullptr;
}

void CTableCell::SetFont(const LOGFONT* font)
{
    if (!font) {
        m_plfFont.reset();
        return;
    }
    if (!m_plfFont)
        m_plfFont = std::make_unique<LOGFONT>();
    *m_plfFont = *font;
}

std::uint32_t CTableCell::GetFormat() const
{
    if (m_nFormat != 0xFFFFFFFFu)
        return m_nFormat;
    // For a default cell, GetDefaultCell can return the cell itself; without the comparison the
    // call would recurse without end. One still holding the marker yields 0.
    const CTableDefaultCell* def = GetDefaultCell();
    return def && def != this ? def->GetFormat() : 0;
}

const LOGFONT* CTableCell::GetFont() const
{
    if (m_plfFont)
        return m_plfFont.get();
    const CTableDefaultCell* def = GetDefaultCell();
    return def && def != this ? def->GetFont() : nullptr;
}

const QFont* CTableCell::GetFontObject() const
{
    if (m_plfFont) {
        // One object for every cell with a font of its own, valid until the
        // next such cell asks: a cell draws with it at once.
        static QFont shared;
        shared = toQFont(*m_plfFont);
        return &shared;
    }
    const CTableDefaultCell* def = GetDefaultCell();
    return def && def != this ? def->GetFontObject() : nullptr;
}

std::uint32_t CTableCell::GetMargin() const
{
    if (m_nMargin != 0xFFFFFFFFu)
        return m_nMargin;
    const CTableDefaultCell* def = GetDefaultCell();
    return def && def != this ? def->GetMargin() : 0;
}

bool CTableCell::Edit(int row, int col, RECT rect, QPoint point, unsigned id, unsigned key)
{
    Q_UNUSED(point);
    if (!m_bEditing) {
        const Qt::Alignment align = EditAlignment(GetFormat());
        // Set before the editor opens, so a nested call takes the other branch and does not open a
        // second editor.
        m_bEditing = true;
        if (!m_pGrid)
            return true;
        m_pEditWnd = CCellEdit::Open(m_pGrid, rect, align, id, row, col, GetText(), key);
    } else if (auto* edit = qobject_cast<CCellEdit*>(m_pEditWnd)) {
        edit->SendChar(key);
    }
    return true;
}

void CTableCell::EndEdit()
{
    // qobject_cast turns a null pointer into null, so nothing happens without an editor.
    // OnEndEdit, not this method, clears the flag and pointer.
    if (auto* edit = qobject_cast<CCellEdit*>(m_pEditWnd))
        edit->EndEdit();
}

void CTableCell::OnEndEdit()
{
    m_bEditing = false;
    m_pEditWnd = nullptr;
}

// ---------------------------------------------------------------------------
// CTableDefaultCell

CTableDefaultCell::CTableDefaultCell()
{
    m_crFgClr = CLR_DEFAULT;
    m_crBkClr = CLR_DEFAULT;
    m_nFormat = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS;
    const LOGFONT lf = messageFont();
    CTableDefaultCell::SetFont(&lf);
}

// Null is ignored, because other cells fall back on this font. Margin and size are derived anew,
// so SetMargin, SetWidth and SetHeight must come afterwards to last. A font height of 16 gives a
// cell height of 24.
void CTableDefaultCell::SetFont(const LOGFONT* font)
{
    if (!font)
        return;
    m_Font = toQFont(*font);
    CTableCell::SetFont(font);
    const QFontMetrics fm(m_Font);
    m_nMargin = static_cast<std::uint32_t>(fm.horizontalAdvance(QLatin1Char(' ')));
    m_nWidth = fm.horizontalAdvance(QStringLiteral(" XXXXXXXXXXXX "));
    m_nHeight = fm.height() * 3 / 2;
}
