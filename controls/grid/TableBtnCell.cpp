/*
 * Puts buttons beside the text of a grid cell and works them by mouse and keyboard. CalcCtlRects
 * is the centre: drawing, text area, tips and hit testing take their rectangles from it, so they
 * agree. Mouse messages go through HitTest to ProcessButton, which alters the state bits, and then
 * the cell is redrawn; keys enter through Edit, which presses a button or opens the in-place
 * editor. Most attributes are forwarded to a shared CTableBtnData, which also supplies the grid,
 * so a cell needs that data, its coordinates and SetupBtn calls before its buttons show and work.
 */
#include "controls/grid/TableBtnCell.h"

// Local
#include "controls/grid/CellEdit.h"
#include "controls/grid/TableCtrl.h"

// Qt
#include <QFontMetrics>
#include <QPainter>
#include <QPointer>
#include <QTimer>

using namespace zel::draw;

ZEL_IMPLEMENT_CELL(CTableBtnCellBase, CTableCellBase, ZEL_CELL_MAKER(CTableBtnCellBase))
ZEL_IMPLEMENT_CELL(CTableBtnCell, CTableBtnCellBase, ZEL_CELL_MAKER(CTableBtnCell))

namespace {

// How long a button pressed from the keyboard looks pressed.
constexpr int kPushedLookMs = 200;

} // namespace

// ---------------------------------------------------------------------------
// CTableBtnData

CTableBtnData::~CTableBtnData() = default;

// Copies the font, so the caller keeps ownership of its own; null drops the copy and GetFont falls
// back to the grid's default cell.
void CTableBtnData::SetFont(int, int, const LOGFONT* font)
{
    if (!font) {
        m_plfFont.reset();
        return;
    }
    if (!m_plfFont)
        m_plfFont = std::make_unique<LOGFONT>();
    *m_plfFont = *font;
}

// Null when there is neither a font of its own nor a grid to ask.
const LOGFONT* CTableBtnData::GetFont(int, int) const
{
    if (m_plfFont)
        return m_plfFont.get();
    return m_pGrid ? m_pGrid->GetDefaultCell(false, false)->GetFont() : nullptr;
}

// The next call, for whatever cell or data, overwrites the font behind the returned pointer, so
// use or copy it before asking again.
const QFont* CTableBtnData::GetFontObject(int row, int col) const
{
    // One object for all button data, made again on every call.
    static QFont shared;
    const LOGFONT* lf = GetFont(row, col);
    if (!lf)
        return nullptr;
    shared = toQFont(*lf);
    return &shared;
}

// ---------------------------------------------------------------------------
// CTableBtnCellBase: attributes live in the button data

CTableBtnCellBase::CTableBtnCellBase()
{
    CTableBtnCellBase::Reset();
}

// Leaves m_pBtnData alone, so a reset cell still reaches its grid and shared attributes.
void CTableBtnCellBase::Reset()
{
    CTableCellBase::Reset();
    m_nLastHit = -1;
    m_nBtnCount = 0;
    m_nRow = m_nCol = -1;
    m_bEditing = false;
}

// This and the setters below do nothing without button data. With it, a change made through one
// cell shows in every cell on the same data, except where a subclass stores the value itself, as
// CTableBtnCell does for text and format.
void CTableBtnCellBase::SetText(const QString& text)
{
    if (m_pBtnData)
        m_pBtnData->SetText(m_nRow, m_nCol, text);
}
void CTableBtnCellBase::SetImage(int image)
{
    if (m_pBtnData)
        m_pBtnData->SetImage(m_nRow, m_nCol, image);
}
void CTableBtnCellBase::SetData(LPARAM data)
{
    if (m_pBtnData)
        m_pBtnData->SetData(m_nRow, m_nCol, data);
}
void CTableBtnCellBase::SetFormat(std::uint32_t format)
{
    if (m_pBtnData)
        m_pBtnData->SetFormat(m_nRow, m_nCol, format);
}
void CTableBtnCellBase::SetTextClr(COLORREF clr)
{
    if (m_pBtnData)
        m_pBtnData->SetTextClr(m_nRow, m_nCol, clr);
}
void CTableBtnCellBase::SetBackClr(COLORREF clr)
{
    if (m_pBtnData)
        m_pBtnData->SetBackClr(m_nRow, m_nCol, clr);
}
void CTableBtnCellBase::SetFont(const LOGFONT* font)
{
    if (m_pBtnData)
        m_pBtnData->SetFont(m_nRow, m_nCol, font);
}
void CTableBtnCellBase::SetMargin(std::uint32_t margin)
{
    if (m_pBtnData)
        m_pBtnData->SetMargin(m_nRow, m_nCol, margin);
}
void CTableBtnCellBase::SetGrid(CTableCtrl* grid)
{
    if (m_pBtnData)
        m_pBtnData->SetGrid(grid);
}
// The editor pointer is shared as well: it holds the one set last through any of the cells, while
// m_bEditing belongs to the single cell.
void CTableBtnCellBase::SetEditWnd(QWidget* edit)
{
    if (m_pBtnData)
        m_pBtnData->SetEditWnd(edit);
}
QString CTableBtnCellBase::GetText() const
{
    return m_pBtnData ? m_pBtnData->GetText(m_nRow, m_nCol) : QString();
}
int CTableBtnCellBase::GetImage() const
{
    return m_pBtnData ? m_pBtnData->GetImage(m_nRow, m_nCol) : -1;
}
LPARAM CTableBtnCellBase::GetData() const
{
    return m_pBtnData ? m_pBtnData->GetData(m_nRow, m_nCol) : 0;
}
std::uint32_t CTableBtnCellBase::GetFormat() const
{
    return m_pBtnData ? m_pBtnData->GetFormat(m_nRow, m_nCol) : 0;
}
COLORREF CTableBtnCellBase::GetTextClr() const
{
    return m_pBtnData ? m_pBtnData->GetTextClr(m_nRow, m_nCol) : CLR_DEFAULT;
}
COLORREF CTableBtnCellBase::GetBackClr() const
{
    return m_pBtnData ? m_pBtnData->GetBackClr(m_nRow, m_nCol) : CLR_DEFAULT;
}
const LOGFONT* CTableBtnCellBase::GetFont() const
{
    return m_pBtnData ? m_pBtnData->GetFont(m_nRow, m_nCol) : nullptr;
}
const QFont* CTableBtnCellBase::GetFontObject() const
{
    return m_pBtnData ? m_pBtnData->GetFontObject(m_nRow, m_nCol) : nullptr;
}
CTableCtrl* CTableBtnCellBase::GetGrid() const
{
    return m_pBtnData ? m_pBtnData->GetGrid() : nullptr;
}
QWidget* CTableBtnCellBase::GetEditWnd() const
{
    return m_pBtnData ? m_pBtnData->GetEditWnd() : nullptr;
}
std::uint32_t CTableBtnCellBase::GetMargin() const
{
    return m_pBtnData ? m_pBtnData->GetMargin(m_nRow, m_nCol) : 0;
}

// ---------------------------------------------------------------------------
// Buttons

bool CTableBtnCellBase::SetupBtn(int button, unsigned type, unsigned state, int align, int width, bool radioGroup,
                                 const QString& text)
{
    // Alignment 0 means filling the whole cell, which is left to the first button. GetMaxBtns is 0
    // in this class, so every index fails here; CTableBtnCell accepts 0 to 3.
    if (button < 0 || button >= GetMaxBtns() || align < 0 || align > 2 || (align == 0 && button != 0))
        return false;
    // The count grows to cover the index: setting up button 2 first gives three buttons. After a
    // reset the two before it still have alignment 0, which makes the layout fill the cell, so set
    // up each of them too.
    if (button >= GetBtnCount())
        SetBtnCount(button + 1);
    SetButtonAlign(button, align);
    SetButtonWidth(button, width);
    SetButtonType(button, type);
    SetButtonState(button, state);
    SetButtonText(button, text);
    SetButtonInRadioGroup(button, radioGroup);
    return true;
}

// Gives one rectangle per button, in index order, and an all-zero text rectangle when no room is
// left for text. On false neither output is written, so callers may preset them.
bool CTableBtnCellBase::CalcCtlRects(const RECT& cell, std::vector<RECT>& buttons, RECT& text) const
{
    const int count = GetBtnCount();
    if (count <= 0 || count > GetMaxBtns())
        return false;
    buttons.assign(static_cast<size_t>(count), RECT{});

    // First pass: a button filling the cell ends the layout; else sum the
    // fixed widths, count the ones that fit, find a spin pair.
    int fixedTotal = 0;
    int fitCount = 0;
    int spinPartner = -1;
    for (int i = 0; i < count; ++i) {
        if (GetButtonAlign(i) == 0) {
            // With all rectangles equal to the cell, HitTest, which takes the first match, answers
            // button 0.
            for (RECT& r : buttons)
                r = cell;
            text = RECT{0, 0, 0, 0};
            return true;
        }
        if (i == spinPartner)
            continue;
        // A spin pair is two neighbouring scroll buttons, the first with its low four state bits 0
        // (up arrow), the second with bit 0 set (down arrow). The second shares the first one's
        // width, so both passes skip it; one pair per cell is recognised.
        if (spinPartner < 0 && GetButtonType(i) == DFC_SCROLL && !(GetButtonState(i) & 0xF) && i + 1 < count &&
            GetButtonType(i + 1) == DFC_SCROLL && (GetButtonState(i + 1) & 1))
            spinPartner = i + 1;
        if (GetButtonWidth(i) > 0)
            fixedTotal += GetButtonWidth(i);
        else
            ++fitCount;
    }
    const int cellWidth = cell.right - cell.left;
    const int cellHeight = cell.bottom - cell.top;
    int available = cellWidth - fixedTotal;
    int fit = fitCount ? available / fitCount : 0;

    // Second pass: each button's width.
    std::vector<int> widths(static_cast<size_t>(count), 0);
    int offset = 0;
    int toFit = fitCount;
    for (int i = 0; i < count; ++i) {
        if (i == spinPartner)
            continue;
        const int start = offset;
        if (GetButtonWidth(i) > 0) {
            offset += GetButtonWidth(i);
        } else if (GetButtonType(i) == DFC_BUTTON && (GetButtonState(i) & DFCS_BUTTONPUSH)) {
            // A push button takes its full share, while the other unsized kinds are held to the
            // cell height in the next branch.
            offset += fit;
            available -= fit;
            --toFit;
        } else if (cellHeight < fit) {
            // Square when the cell is lower than the share.
            offset += cellHeight;
            available -= cellHeight;
            --toFit;
            // What a square button leaves over is shared out again among the unsized buttons still
            // to come. In a cell 100 wide and 20 high with a fixed button of 30 and two unsized
            // scroll buttons, 70 remain and the share is 35; the first takes 20, the share becomes
            // 50, the second takes 20 too, and 30 are left for the text.
            fit = toFit > 0 ? available / toFit : 0;
        } else {
            offset += fit;
            available -= fit;
            --toFit;
        }
        widths[static_cast<size_t>(i)] = offset - start;
    }
    const int margin = static_cast<int>(GetMargin());
    // By now available equals cellWidth - offset, the room no button took; if that is less than
    // one margin, the text is dropped.
    const int textWidth = available < margin ? 0 : cellWidth - offset;

    // Placement: left-aligned buttons, the text, right-aligned buttons.
    int pos = cell.left;
    // The rectangle is clamped to the cell but pos advances by the full width, so a button that
    // finds no room shrinks, down to nothing, at the cell's edge instead of reaching into the
    // neighbour.
    const auto place = [&](int i) {
        RECT& r = buttons[static_cast<size_t>(i)];
        r = RECT{pos, cell.top, pos + widths[static_cast<size_t>(i)], cell.bottom};
        r.left = std::clamp(r.left, cell.left, cell.right);
        r.right = std::clamp(r.right, cell.left, cell.right);
        pos += widths[static_cast<size_t>(i)];
    };
    for (int i = 0; i < count; ++i)
        if (i != spinPartner && GetButtonAlign(i) == 1)
            place(i);
    if (textWidth > 0) {
        text = RECT{pos + margin, cell.top, pos + textWidth, cell.bottom};
        text.left = std::clamp(text.left, cell.left, cell.right);
        text.right = std::clamp(text.right, cell.left, cell.right);
        pos += textWidth + margin;
    } else {
        text = RECT{0, 0, 0, 0};
    }
    // Right-aligned buttons are also placed from left to right, so the one with the highest index
    // ends nearest the right edge.
    for (int i = 0; i < count; ++i)
        if (i != spinPartner && GetButtonAlign(i) == 2)
            place(i);
    // The pair was placed as one full-height button and is now split. The lower half must copy the
    // rectangle before the upper one is cut, or it would lose its bottom edge: a height of 21 from
    // top 0 gives 0 to 10 and 10 to 21.
    if (spinPartner > 0) {
        RECT& up = buttons[static_cast<size_t>(spinPartner - 1)];
        RECT& down = buttons[static_cast<size_t>(spinPartner)];
        const int middle = up.top + (up.bottom - up.top) / 2;
        down = up;
        up.bottom = middle;
        down.top = middle;
    }
    return true;
}

bool CTableBtnCellBase::DrawButtons(QPainter& dc, RECT& rect)
{
    if (GetBtnCount() <= 0)
        return false;
    dc.save();
    if (IsSelected() || IsDropHighlighted()) {
        dc.setPen(QPen(Qt::black, 0));
        dc.setBrush(Qt::NoBrush);
        // Qt draws the outline one pixel beyond the width and height it is given, hence the 1
        // taken off each.
        dc.drawRect(QRect(rect.left, rect.top, rect.right - rect.left - 1, rect.bottom - rect.top - 1));
    }
    const int margin = static_cast<int>(GetMargin());
    RECT inner = rect;
    inner.left += margin;
    inner.right -= margin;
    if (const QFont* font = GetFontObject())
        dc.setFont(*font);
    std::vector<RECT> buttons;
    RECT text;
    const bool laidOut = CalcCtlRects(inner, buttons, text);
    if (laidOut) {
        for (int i = 0; i < GetBtnCount(); ++i) {
            const RECT& r = buttons[static_cast<size_t>(i)];
            const unsigned state = GetButtonState(i);
            drawFrameControl(dc, r, GetButtonType(i), state, GetGrid());
            const QString caption = GetButtonText(i);
            if (caption.isEmpty())
                continue;
            const std::uint32_t format = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS;
            if (state & DFCS_INACTIVE) {
                // The white copy, one pixel lower and to the right, has to come first so that the
                // gray text lies over it and leaves an embossed edge.
                RECT shadow = r;
                shadow.offset(1, 1);
                dc.setPen(Qt::white);
                drawText(dc, shadow, caption, format);
                dc.setPen(sysColor(COLOR_GRAYTEXT));
            } else {
                dc.setPen(sysColor(COLOR_BTNTEXT));
            }
            drawText(dc, r, caption, format);
        }
        // Hands the text area back to the caller; Draw passes it on to the base class.
        rect = text;
    }
    dc.restore();
    return laidOut;
}

// The result of DrawButtons can be ignored: without buttons rect is still the whole cell, and the
// base class draws in that.
bool CTableBtnCellBase::Draw(QPainter* dc, int row, int col, RECT rect, bool eraseBkgnd)
{
    if (!GetGrid() || !dc || rect.isEmpty())
        return false;
    DrawButtons(*dc, rect);
    return CTableCellBase::Draw(dc, row, col, rect, eraseBkgnd);
}

// Repeats the layout DrawButtons makes, with the same margins, then takes the margin off again
// inside the text area. If there is no layout, the margin comes off the cell rectangle itself.
bool CTableBtnCellBase::GetTextRect(RECT& rect)
{
    const int margin = static_cast<int>(GetMargin());
    RECT inner = rect;
    inner.left += margin;
    inner.right -= margin;
    std::vector<RECT> buttons;
    RECT text;
    if (CalcCtlRects(inner, buttons, text))
        rect = text;
    rect.left += margin;
    rect.right -= margin;
    return CTableCellBase::GetTextRect(rect);
}

bool CTableBtnCellBase::GetTipTextRect(RECT& rect)
{
    if (GetBtnCount() <= 0) {
        rect = RECT{0, 0, 0, 0};
        return false;
    }
    RECT inner = rect;
    const int margin = static_cast<int>(GetMargin());
    inner.left += margin;
    inner.right -= margin;
    std::vector<RECT> buttons;
    RECT text;
    // With room for text the tip belongs to the text area; a cell full of buttons keeps the
    // rectangle it was given.
    if (CalcCtlRects(inner, buttons, text) && !text.isEmpty())
        return GetTextRect(rect);
    return true; // the whole cell
}

QSize CTableBtnCellBase::GetCellExtent(QPainter* dc)
{
    QSize size = CTableCellBase::GetCellExtent(dc);
    if (GetBtnCount() <= 0)
        return size;
    const QFont* font = GetFontObject();
    const QFontMetrics fm(font ? *font : (GetGrid() ? GetGrid()->font() : QFont()));
    // Adds each button to the extent of the text: its fixed width, else its caption's width, else
    // a square of the text's height. Text of 40 by 16 with a fixed button of 20 and an unsized one
    // without caption gives 76, and margins of 3 bring it to 88.
    for (int i = 0; i < GetBtnCount(); ++i) {
        if (GetButtonWidth(i) > 0)
            size.rwidth() += GetButtonWidth(i);
        else if (!GetButtonText(i).isEmpty())
            size.rwidth() += measureText(fm, GetButtonText(i), GetFormat() | DT_SINGLELINE).width();
        else
            size.rwidth() += size.height();
    }
    size.rwidth() += 4 * static_cast<int>(GetMargin());
    return size;
}

// Works from the stored row and column, so SetCoords must have been called with the cell's current
// place. The inset by the margin has to match the one in DrawButtons, or clicks would miss the
// buttons as drawn.
int CTableBtnCellBase::HitTest(QPoint point) const
{
    CTableCtrl* grid = GetGrid();
    RECT cell;
    if (!grid || !grid->GetCellRect(m_nRow, m_nCol, cell))
        return -1;
    const int margin = static_cast<int>(GetMargin());
    RECT inner = cell;
    inner.left += margin;
    inner.right -= margin;
    std::vector<RECT> buttons;
    RECT text;
    if (!CalcCtlRects(inner, buttons, text))
        return -1;
    // The point is relative to the cell and the rectangles are in the grid's coordinates: x 15 in
    // a cell starting at 200 is tested as 215.
    const int x = point.x() + cell.left;
    const int y = point.y() + cell.top;
    for (int i = 0; i < GetBtnCount(); ++i) {
        const RECT& r = buttons[static_cast<size_t>(i)];
        if (x >= r.left && x <= r.right && y >= r.top && y <= r.bottom)
            return i;
    }
    return -1;
}

// Changes state bits without redrawing or telling the owner; callers do both. BtnDown just sets
// the pushed bit, while BtnUp and BtnDblClk both take the release path, so a double click toggles
// a check box as well. False means an index out of range or an inactive button, and nothing has
// changed.
bool CTableBtnCellBase::ProcessButton(ButtonMessage message, int button)
{
    if (button < 0 || button >= GetMaxBtns() || (GetButtonState(button) & DFCS_INACTIVE))
        return false;
    m_nLastHit = static_cast<short>(button);
    unsigned state = GetButtonState(button);
    if (message == BtnDown) {
        SetButtonState(button, state | DFCS_PUSHED);
        return true;
    }
    state &= ~DFCS_PUSHED;
    if (GetButtonType(button) == DFC_BUTTON) {
        // All radio buttons and radio-group buttons of a cell form one group: checking one clears
        // the checked and pushed bits of the others.
        const bool radio = (state & DFCS_BUTTONRADIO) || GetButtonInRadioGroup(button);
        if (radio) {
            for (int i = 0; i < GetBtnCount(); ++i)
                if (i != button && ((GetButtonState(i) & DFCS_BUTTONRADIO) || GetButtonInRadioGroup(i)))
                    SetButtonState(i, GetButtonState(i) & ~(DFCS_CHECKED | DFCS_PUSHED));
            state |= DFCS_CHECKED;
            if (!(state & DFCS_BUTTONRADIO))
                state |= DFCS_PUSHED; // a push button of a radio group stays down
        } else if (!(state & 0x1F)) {
            // A check box has none of the low five state bits set and toggles here; a push button
            // carries DFCS_BUTTONPUSH among them and is simply released.
            state ^= DFCS_CHECKED;
        }
    }
    SetButtonState(button, state);
    return true;
}

void CTableBtnCellBase::Redraw()
{
    if (CTableCtrl* grid = GetGrid())
        grid->RedrawCell(m_nRow, m_nCol);
}

// A point beside the buttons forgets the last hit. No notification is sent from here, unlike from
// Edit and PressAndRelease.
bool CTableBtnCellBase::MouseHandling(ButtonMessage message, QPoint point)
{
    const int hit = HitTest(point);
    if (hit < 0) {
        m_nLastHit = -1;
        return false;
    }
    const bool processed = ProcessButton(message, hit);
    if (processed)
        Redraw();
    return processed;
}

void CTableBtnCellBase::OnClick(QPoint point)
{
    MouseHandling(BtnUp, point);
}

void CTableBtnCellBase::OnClickDown(QPoint point)
{
    MouseHandling(BtnDown, point);
}

void CTableBtnCellBase::OnDblClick(QPoint point)
{
    MouseHandling(BtnDblClk, point);
}

// Runs the same down and up steps as the mouse, so check and radio rules hold for keys too. An
// inactive button ends it at once, with no redraw and no notification.
void CTableBtnCellBase::PressAndRelease(int button)
{
    if (!ProcessButton(BtnDown, button))
        return;
    ProcessButton(BtnUp, button);
    // The state has changed and the owner hears it now; only the pushed look
    // stays a moment, cleared by a timer that finds the cell again.
    const bool lookOnly = !(GetButtonState(button) & DFCS_PUSHED);
    // A push button of a radio group is still pushed after the release, and that is its real
    // state. It gets no timer, which would pop it up again after 200 ms.
    if (lookOnly)
        SetButtonState(button, GetButtonState(button) | DFCS_PUSHED);
    Redraw();
    SendMessageToParent(m_nRow, m_nCol, NM_CLICK);
    CTableCtrl* grid = GetGrid();
    if (!lookOnly || !grid)
        return;
    // The timer captures row and column instead of this cell, which may be deleted before it
    // fires. Naming the grid as context also drops the timer when the grid is destroyed.
    QPointer<CTableCtrl> guard(grid);
    const int row = m_nRow;
    const int col = m_nCol;
    QTimer::singleShot(kPushedLookMs, grid, [guard, row, col, button] {
        if (!guard)
            return;
        // By now the place may be empty, hold a cell without buttons, or have fewer of them, so
        // each is checked before the pushed bit is cleared.
        CTableCellBase* cell = guard->GetCell(row, col);
        CTableBtnCellBase* buttons = cell ? cell->GetButtonPart() : nullptr;
        if (!buttons || button >= buttons->GetBtnCount())
            return;
        buttons->SetButtonState(button, buttons->GetButtonState(button) & ~DFCS_PUSHED);
        guard->RedrawCell(row, col);
    });
}

// Tries in turn a button under the point, the space key, the in-place editor and mnemonics. A
// negative coordinate means there is no point to test. False tells the caller that the input went
// to a button.
bool CTableBtnCellBase::Edit(int row, int col, RECT rect, QPoint point, unsigned id, unsigned key)
{
    Q_UNUSED(id);
    const int hit = point.x() >= 0 && point.y() >= 0 ? HitTest(point) : -1;
    if (hit >= 0) {
        ProcessButton(BtnUp, hit);
        Redraw();
        SendMessageToParent(row, col, NM_CLICK);
        return false;
    }
    // Space presses the first button if it is left-aligned or the sole one; with two right-aligned
    // buttons it goes on to the editor as an ordinary key.
    if (GetBtnCount() > 0 && key == VK_SPACE && (GetButtonAlign(0) == 1 || GetBtnCount() == 1)) {
        PressAndRelease(0);
        return false;
    }
    const int margin = static_cast<int>(GetMargin());
    RECT inner = rect;
    inner.left += margin;
    inner.right -= margin;
    std::vector<RECT> buttons;
    // Preset to the inner rectangle because a cell without buttons skips the layout and is edited
    // over its full inner width.
    RECT text = inner;
    if (GetBtnCount() > 0 && !CalcCtlRects(inner, buttons, text))
        text = inner;
    if (!text.isEmpty()) {
        const Qt::Alignment align = EditAlignment(GetFormat());
        m_bEditing = true;
        SetEditWnd(CCellEdit::Open(GetGrid(), text, align, IDC_INPLACE_EDIT, row, col, GetText(), key));
        return true;
    }
    // A mnemonic: "&" and the character, in either case.
    const QString typed = QString::fromUcs4(reinterpret_cast<const char32_t*>(&key), 1).toLower();
    // Reached when the cell has no room for text, since otherwise the editor has taken the key. A
    // doubled ampersand stands for the character itself and is stepped over: "A&&&B" answers to b,
    // not to &. The first button that matches wins.
    for (int i = 0; i < GetBtnCount(); ++i) {
        const QString caption = GetButtonText(i);
        for (qsizetype k = 0; k + 1 < caption.size(); ++k) {
            if (caption[k] != QLatin1Char('&'))
                continue;
            if (caption[k + 1] == QLatin1Char('&')) {
                ++k;
                continue;
            }
            if (QString(caption[k + 1]).toLower() == typed) {
                PressAndRelease(i);
                return false;
            }
        }
    }
    return true;
}

// Asks the editor to finish; the flag and the shared pointer are cleared in OnEndEdit. The cast
// yields null when no editor is set, and then nothing happens.
void CTableBtnCellBase::EndEdit()
{
    if (auto* edit = qobject_cast<CCellEdit*>(GetEditWnd()))
        edit->EndEdit();
}

void CTableBtnCellBase::OnEndEdit()
{
    m_bEditing = false;
    SetEditWnd(nullptr);
}

// A cell with room for text answers with that text. Otherwise the captions are joined by spaces,
// so "&Yes" and "&No" give "Yes No", cut to 254 characters.
QString CTableBtnCellBase::GetBtnTipText() const
{
    if (GetBtnCount() <= 0)
        return QString();
    CTableCtrl* grid = GetGrid();
    RECT cell;
    if (grid && grid->GetCellRect(m_nRow, m_nCol, cell)) {
        std::vector<RECT> buttons;
        RECT text;
        if (CalcCtlRects(cell, buttons, text) && !text.isEmpty())
            return GetText();
    }
    QStringList parts;
    for (int i = 0; i < GetBtnCount(); ++i)
        if (!GetButtonText(i).isEmpty())
            parts << stripPrefix(GetButtonText(i), 0);
    return parts.join(QLatin1Char(' ')).left(254);
}

// ---------------------------------------------------------------------------
// CTableBtnCell

CTableBtnCell::CTableBtnCell()
{
    CTableBtnCell::Reset();
}

void CTableBtnCell::Reset()
{
    CTableBtnCellBase::Reset();
    m_strText.clear();
    m_nFormat = DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS;
    // A cleared button has width 0, which the layout reads as unsized, and alignment 0, which
    // fills the cell. The base class has set the count to 0, so none is laid out until SetupBtn is
    // called.
    m_Btn.fill(Button{});
    for (QString& t : m_BtnText)
        t.clear();
}

void CTableBtnCell::SetButtonType(int b, unsigned type)
{
    // This and the setters below ignore an index outside 0 to 3. The getters answer it with
    // defaults, among them alignment 3, which matches no step of the layout.
    if (valid(b))
        m_Btn[b].type = type & 0xFF;
}

void CTableBtnCell::SetButtonState(int b, unsigned state)
{
    if (valid(b))
        m_Btn[b].state = state & 0xFFFF;
}

void CTableBtnCell::SetButtonWidth(int b, int width)
{
    // Zero or less leaves the width to CalcCtlRects.
    if (valid(b))
        m_Btn[b].width = width;
}

void CTableBtnCell::SetButtonAlign(int b, int align)
{
    // Alignment sits above the radio-group bit, which is kept: alignment 2 on a grouped button is
    // stored as 5, and GetButtonAlign shifts it back to 2.
    if (valid(b))
        m_Btn[b].flags = (m_Btn[b].flags & 1u) | (static_cast<unsigned>(align) << 1);
}

void CTableBtnCell::SetButtonText(int b, const QString& text)
{
    if (valid(b))
        m_BtnText[b] = text;
}

void CTableBtnCell::SetButtonInRadioGroup(int b, bool on)
{
    // Touches bit 0 alone, so the alignment survives: 5 becomes 4, still alignment 2.
    if (valid(b))
        m_Btn[b].flags = on ? (m_Btn[b].flags | 1u) : (m_Btn[b].flags & ~1u);
}
