/*
 * Shows the palette, follows mouse and keys over it and reports the outcome to the button. Create
 * stores the colour and texts, lays out the rectangles and shows the window; after that m_chosen
 * stays on the entry of the opening colour while MoveHighlight moves m_current, updates
 * m_chosenColour and sends previews. Hit testing, painting and tooltips share the geometry from
 * LayOut and cellRect. Both Finish and closeEvent set m_finished before telling the button, so a
 * pick ends in one accept or cancel, and closing deletes the window.
 */
#include "controls/picker/SwatchPopup.h"

#include "controls/paint/Edges.h"
#include "controls/picker/SwatchButton.h"
#include "platform/ui/MessageBox.h"

// Qt
#include <QApplication>
#include <QColorDialog>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QToolTip>

// System
#include <algorithm>

using zel::draw::sysColor;
using zel::draw::toQColor;
using zel::paint::draw3dRect;

const CSwatchPopup::NamedColour CSwatchPopup::kColours[kColourCount] = {
    {"Black", RGB(0, 0, 0)},
    {"Brown", RGB(165, 42, 0)},
    {"Dark Olive Green", RGB(0, 64, 64)},
    {"Dark Green", RGB(0, 85, 0)},
    {"Dark Teal", RGB(0, 0, 94)},
    {"Dark blue", RGB(0, 0, 139)},
    {"Indigo", RGB(75, 0, 130)},
    {"Dark grey", RGB(40, 40, 40)},
    {"Dark red", RGB(139, 0, 0)},
    {"Orange", RGB(255, 104, 32)},
    {"Dark yellow", RGB(139, 139, 0)},
    {"Green", RGB(0, 147, 0)},
    {"Teal", RGB(56, 142, 142)},
    {"Blue", RGB(0, 0, 255)},
    {"Blue-grey", RGB(123, 123, 192)},
    {"Grey - 40", RGB(102, 102, 102)},
    {"Red", RGB(255, 0, 0)},
    {"Light orange", RGB(255, 173, 91)},
    {"Lime", RGB(50, 205, 50)},
    {"Sea green", RGB(60, 179, 113)},
    {"Aqua", RGB(127, 255, 212)},
    {"Light blue", RGB(125, 158, 192)},
    {"Violet", RGB(128, 0, 128)},
    {"Grey - 50", RGB(127, 127, 127)},
    {"Pink", RGB(255, 192, 203)},
    {"Gold", RGB(255, 215, 0)},
    {"Yellow", RGB(255, 255, 0)},
    {"Bright green", RGB(0, 255, 0)},
    {"Turquoise", RGB(64, 224, 208)},
    {"Skyblue", RGB(192, 255, 255)},
    {"Plum", RGB(72, 0, 72)},
    {"Light grey", RGB(192, 192, 192)},
    {"Rose", RGB(255, 228, 225)},
    {"Tan", RGB(210, 180, 140)},
    {"Light yellow", RGB(255, 255, 224)},
    {"Pale green ", RGB(152, 251, 152)},
    {"Pale turquoise", RGB(175, 238, 238)},
    {"Pale blue", RGB(104, 131, 139)},
    {"Lavender", RGB(230, 230, 250)},
    {"White", RGB(255, 255, 255)},
};

namespace {

// The old raised-inner and sunken-outer one-pixel edges.
void raisedInner(QPainter& p, const QRect& r)
{
    draw3dRect(p, r, sysColor(COLOR_3DHILIGHT), sysColor(COLOR_3DSHADOW));
}

void sunkenOuter(QPainter& p, const QRect& r)
{
    draw3dRect(p, r, sysColor(COLOR_3DSHADOW), sysColor(COLOR_3DHILIGHT));
}

} // namespace

CSwatchPopup::CSwatchPopup(CSwatchButton* button)
    : QWidget(button, Qt::Popup | Qt::FramelessWindowHint), m_button(button),
      m_font(QApplication::font("QMessageBox"))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setMouseTracking(true);
    // Keeps the swatch inside a box at least 5 pixels wide. With kMargin at 2 it is 18 - 4 - 2 =
    // 12 and the box stays 18; a margin of 6 would leave 4, so the box would grow to 19.
    if (18 - 2 * kMargin - 2 < 5)
        m_box = 2 * kMargin + 7;
    // Passing this as the context object drops the connection together with the pop-up. The
    // m_inColourDialog test keeps a change of application state during the colour dialog from
    // ending the pick.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive && !m_inColourDialog)
            Finish(PickCancelled);
    });
}

CSwatchPopup::~CSwatchPopup() = default;

bool CSwatchPopup::Create(QPoint pos, COLORREF initial, const QString& defaultText, const QString& customText)
{
    m_initial = initial;
    m_chosenColour = initial;
    m_defaultText = defaultText;
    m_customText = customText;
    // The texts must be stored before this, since LayOut and CellOfColour ask them whether the two
    // extra entries exist. Below, m_current is set directly and not through MoveHighlight, so
    // opening sends no preview.
    LayOut(pos);
    m_chosen = CellOfColour(initial);
    m_current = m_chosen;
    show();
    setFocus(Qt::PopupFocusReason);
    return true;
}

void CSwatchPopup::LayOut(QPoint pos)
{
    const QFontMetrics fm(m_font);
    const int textWidth =
        std::max(fm.horizontalAdvance(m_defaultText), fm.horizontalAdvance(m_customText)) + 2 * kMargin;
    const int textHeight = fm.height() + 4 * kMargin + 2;

    // With both entries and a font height of 14, textHeight is 24 and the default entry takes y 2
    // to 27. The cells then start at 30 and end before 120, the custom entry starts at 122, and
    // the whole height is 94 + 30 + 28 = 152.
    int w = kColumns * m_box + 2 * kMargin;
    int h = kRows * m_box + 2 * kMargin;
    m_defaultRect = QRect();
    m_customRect = QRect();
    if (hasDefault()) {
        w = std::max(w, textWidth);
        m_defaultRect = QRect(kMargin, kMargin, w - 2 * kMargin, kMargin + textHeight);
        h += m_defaultRect.height() + 2 * kMargin;
    }
    if (hasCustom()) {
        w = std::max(w, textWidth);
        if (hasDefault())
            m_defaultRect.setWidth(w - 2 * kMargin);
        // cellRect reads the height of m_defaultRect, so that rectangle has to be set before this
        // call.
        const int cellsBottom = cellRect(kColourCount - 1).bottom() + 1;
        m_customRect = QRect(kMargin, cellsBottom + kMargin, w - 2 * kMargin, textHeight);
        h += textHeight + 2 * kMargin;
    }

    // Kept on the screen that holds the button; opened above the button when
    // it would pass the bottom.
    QRect r(pos, QSize(w, h));
    const QScreen* screen = m_button && m_button->screen() ? m_button->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect s = screen->geometry();
        if (r.right() > s.right())
            r.moveLeft(s.right() + 1 - w);
        // The left edge is checked after the right one, so a pop-up wider than the screen keeps
        // its left side visible.
        if (r.left() < s.left())
            r.moveLeft(s.left());
        // The button passes its lower left corner as pos, so moving up by both heights puts the
        // pop-up on the button's top edge. With a top of 1024, a height of 152 and a 24 pixel
        // button, the new top is 848 and the last row 999, just above the button at 1000.
        if (r.bottom() > s.bottom())
            r.moveTop(r.top() - h - (m_button ? m_button->height() : 0));
    }
    setGeometry(r);
}

int CSwatchPopup::CellOfColour(COLORREF colour) const
{
    if (colour == CLR_DEFAULT && hasDefault())
        return kDefaultCell;
    for (int i = 0; i < kColourCount; ++i)
        if (kColours[i].colour == colour)
            return i;
    return hasCustom() ? kCustomCell : kNoCell;
}

QRect CSwatchPopup::cellRect(int index) const
{
    if (index < 0 || index >= kColourCount)
        return QRect();
    const int row = index / kColumns;
    const int column = index % kColumns;
    // Index 10 is row 1, column 2: with a default entry 26 high its top is 18 + 2 + 28 = 48 and
    // its left 38. Without that entry the top is 20.
    const int top = row * m_box + kMargin + (hasDefault() ? m_defaultRect.height() + kMargin : 0);
    return QRect(column * m_box + kMargin, top, m_box, m_box);
}

int CSwatchPopup::cellAt(QPoint clientPos) const
{
    // An absent entry has an empty rectangle, which contains no point, so neither test needs
    // hasCustom or hasDefault.
    if (m_customRect.contains(clientPos))
        return kCustomCell;
    if (m_defaultRect.contains(clientPos))
        return kDefaultCell;
    int x = clientPos.x() - kMargin;
    int y = clientPos.y() - kMargin;
    if (hasDefault())
        y -= m_defaultRect.height() + kMargin;
    // Tested before dividing, because integer division rounds toward zero: an x of -1 would give
    // column 0 instead of a miss.
    if (x < 0 || y < 0)
        return kNoCell;
    const int row = y / m_box;
    const int column = x / m_box;
    if (row >= kRows || column >= kColumns)
        return kNoCell;
    const int index = row * kColumns + column;
    return index < kColourCount ? index : kNoCell;
}

// Where Down and Right go when they leave the grid: the custom entry below it, else the default
// entry at the top, else cell 0. The keys therefore cycle whichever entries exist.
int CSwatchPopup::forwardFallback() const
{
    return hasCustom() ? kCustomCell : hasDefault() ? kDefaultCell : 0;
}

int CSwatchPopup::backwardFallback() const
{
    return hasDefault() ? kDefaultCell : hasCustom() ? kCustomCell : kColourCount - 1;
}

void CSwatchPopup::MoveHighlight(int index)
{
    // Past the grid goes where a move past the last cell goes; the colour
    // table is never read outside its 40 entries.
    if (index >= kColourCount)
        index = forwardFallback();
    if (index == kNoCell)
        return;
    m_current = index;
    update();
    COLORREF notify;
    // The custom entry has no colour of its own yet, so the button gets the opening colour back.
    // m_chosenColour is left alone until Finish has the dialog's answer.
    if (index == kCustomCell) {
        notify = m_initial;
    } else if (index == kDefaultCell) {
        m_chosenColour = CLR_DEFAULT;
        notify = CLR_DEFAULT;
    } else {
        m_chosenColour = kColours[index].colour;
        notify = m_chosenColour;
    }
    if (m_button)
        m_button->OnPickChanged(notify);
}

void CSwatchPopup::keyPressEvent(QKeyEvent* event)
{
    const int last = kColourCount - 1;
    const int cur = m_current;
    int next = kNoCell;
    switch (event->key()) {
    case Qt::Key_Down:
        // Down from cell 20 lands on 28 in the same column; from 35 it would reach 43, past 39,
        // and takes forwardFallback instead.
        if (cur == kDefaultCell || cur == kNoCell)
            next = 0;
        else if (cur == kCustomCell)
            next = hasDefault() ? kDefaultCell : 0;
        else
            next = cur + kColumns > last ? forwardFallback() : cur + kColumns;
        break;
    case Qt::Key_Up:
        if (cur == kDefaultCell)
            next = hasCustom() ? kCustomCell : last;
        else if (cur == kCustomCell || cur == kNoCell)
            next = last;
        else
            next = cur < kColumns ? backwardFallback() : cur - kColumns;
        break;
    case Qt::Key_Right:
        if (cur == kDefaultCell || cur == kNoCell)
            next = 0;
        else if (cur == kCustomCell)
            next = hasDefault() ? kDefaultCell : 0;
        else
            next = cur == last ? forwardFallback() : cur + 1;
        break;
    case Qt::Key_Left:
        if (cur == kDefaultCell)
            next = hasCustom() ? kCustomCell : last;
        else if (cur == kCustomCell || cur == kNoCell)
            next = last;
        else
            next = cur == 0 ? backwardFallback() : cur - 1;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space: Finish(PickAccepted); return;
    case Qt::Key_Escape:
        m_chosenColour = m_initial;
        Finish(PickCancelled);
        return;
    default: QWidget::keyPressEvent(event); return;
    }
    MoveHighlight(next);
}

void CSwatchPopup::mouseMoveEvent(QMouseEvent* event)
{
    const int cell = cellAt(event->position().toPoint());
    // Between entries the last highlight stays, and the second test avoids sending a preview for
    // every mouse move within one cell.
    if (cell != kNoCell && cell != m_current)
        MoveHighlight(cell);
}

void CSwatchPopup::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    // A release inside the window accepts even on a margin; the entry highlighted last is the one
    // that counts.
    Finish(rect().contains(event->position().toPoint()) ? PickAccepted : PickCancelled);
}

void CSwatchPopup::closeEvent(QCloseEvent* event)
{
    // Closed by Qt (a click outside): the choice is abandoned.
    if (!m_finished && !m_inColourDialog) {
        // The close() in Finish also leads here, but with m_finished already set, so its result is
        // not followed by a cancel.
        m_finished = true;
        m_chosenColour = m_initial;
        if (m_button)
            m_button->OnPickCancelled(m_chosenColour);
    }
    QWidget::closeEvent(event);
}

void CSwatchPopup::Finish(int message)
{
    if (m_finished)
        return;
    if (message == PickAccepted && m_current == kCustomCell) {
        QColorDialog dialog(toQColor(m_initial == CLR_DEFAULT ? (m_button ? m_button->GetDefaultColor() : 0)
                                                               : m_initial),
                            m_button ? m_button->window() : nullptr);
        dialog.setOption(QColorDialog::DontUseNativeDialog);
        // The flag must be up before hide() and the modal loop: it keeps closeEvent and the
        // application state handler from cancelling the pick while the user is in the dialog.
        m_inColourDialog = true;
        hide();
        const int answer = zel::ui::runModal(dialog);
        m_inColourDialog = false;
        if (answer == zel::ui::IDOK)
            m_chosenColour = zel::draw::toColorRef(dialog.selectedColor().isValid() ? dialog.selectedColor()
                                                                                    : dialog.currentColor());
        else
            message = PickCancelled;
    }
    if (message == PickCancelled)
        m_chosenColour = m_initial;
    // Set before the callbacks and close(), so that anything they trigger which comes back to
    // Finish or closeEvent does not report a second time.
    m_finished = true;
    if (m_button) {
        if (message == PickAccepted)
            m_button->OnPickAccepted(m_chosenColour);
        else
            m_button->OnPickCancelled(m_chosenColour);
    }
    close();
}

bool CSwatchPopup::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int cell = cellAt(help->pos());
        if (cell >= 0)
            QToolTip::showText(help->globalPos(), QString::fromLatin1(kColours[cell].name), this, cellRect(cell));
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void CSwatchPopup::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), sysColor(COLOR_3DFACE));
    p.setFont(m_font);
    if (hasDefault())
        PaintCell(p, kDefaultCell);
    for (int i = 0; i < kColourCount; ++i)
        PaintCell(p, i);
    if (hasCustom())
        PaintCell(p, kCustomCell);
    // Raised edge around the whole pop-up.
    draw3dRect(p, rect(), sysColor(COLOR_3DLIGHT), sysColor(COLOR_3DDKSHADOW));
    // This edge lies just inside the previous one; together they fill the 2 pixels of kMargin that
    // the layout leaves free around the entries.
    draw3dRect(p, rect().adjusted(1, 1, -1, -1), sysColor(COLOR_3DHILIGHT), sysColor(COLOR_3DSHADOW));
}

void CSwatchPopup::paintEntry(QPainter& p, int index, const QRect& box, const QString& text)
{
    const bool marked = m_chosen == index && m_current != index;
    p.fillRect(box, sysColor(marked ? COLOR_3DLIGHT : COLOR_3DFACE));
    const QRect inner = box.adjusted(2 * kMargin, 2 * kMargin, -2 * kMargin, -2 * kMargin);
    p.setPen(sysColor(COLOR_3DSHADOW));
    p.setBrush(Qt::NoBrush);
    p.drawRect(inner.adjusted(0, 0, -1, -1));
    if (m_current == index)
        raisedInner(p, box);
    // Drawn after the raised edge and on the same pixels, so an entry that is both current and
    // chosen looks sunken.
    if (m_chosen == index)
        sunkenOuter(p, box);
    p.setPen(sysColor(COLOR_BTNTEXT));
    p.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, text);
}

void CSwatchPopup::PaintCell(QPainter& p, int index)
{
    if (index == kDefaultCell) {
        paintEntry(p, index, m_defaultRect, m_defaultText);
        return;
    }
    if (index == kCustomCell) {
        const QRect& r = m_customRect;
        const int left = r.left() + 2 * kMargin;
        const int width = r.width() - 4 * kMargin;
        p.fillRect(QRect(left, r.top(), width, 1), sysColor(COLOR_3DSHADOW));
        p.fillRect(QRect(left, r.top() + 1, width, 1), sysColor(COLOR_3DHILIGHT));
        const QRect box(r.left(), r.top() + 2 * kMargin, r.width(), r.height() - 2 * kMargin);
        paintEntry(p, index, box.adjusted(1, 1, -1, -1), m_customText);
        return;
    }
    const QRect r = cellRect(index);
    p.fillRect(r, sysColor(m_chosen == index && m_current != index ? COLOR_3DHILIGHT : COLOR_3DFACE));
    if (m_current == index)
        raisedInner(p, r);
    if (m_chosen == index)
        sunkenOuter(p, r);
    // An 18 pixel box leaves a 12 pixel swatch, the size the constructor's check on m_box works
    // out; change both together.
    const QRect swatch = r.adjusted(kMargin + 1, kMargin + 1, -kMargin - 1, -kMargin - 1);
    p.fillRect(swatch, toQColor(kColours[index].colour));
    p.setPen(sysColor(COLOR_3DSHADOW));
    p.setBrush(Qt::NoBrush);
    p.drawRect(swatch.adjusted(0, 0, -1, -1));
}
