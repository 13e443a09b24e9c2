/*
 * Draws a push button with a colour swatch and carries one pick from click to result. A click
 * opens a CSwatchPopup, which calls OnPickChanged while its highlight moves and OnPickAccepted or
 * OnPickCancelled at the end. These callbacks update the stored colour and pass the news on as
 * pickNotify. m_popupActive is set from the click to the end callback and keeps the button looking
 * pressed and focused meanwhile.
 */
#include "controls/picker/SwatchButton.h"

#include "controls/paint/Edges.h"
#include "controls/picker/SwatchPopup.h"

// Qt
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>

using zel::draw::sysColor;
using zel::draw::toQColor;

namespace {

constexpr int kEdge = CSwatchPopup::kMargin; // SM_CXEDGE

// A filled triangle with its tip at the middle of the named side: 0 down,
// 1 up, 2 left, 3 right.
void DrawArrow(QPainter& p, const QRect& r, int direction, const QColor& colour)
{
    // rt and b lie one past the rectangle, so a 4 by 2 rectangle with direction 0 gives a base
    // from l to l + 4 and a tip 2 below it.
    const int l = r.left(), t = r.top(), rt = r.left() + r.width(), b = r.top() + r.height();
    QPolygon tri;
    switch (direction) {
    case 1: tri << QPoint(l, b) << QPoint(rt, b) << QPoint((l + rt) / 2, t); break;
    case 2: tri << QPoint(rt, t) << QPoint(rt, b) << QPoint(l, (t + b) / 2); break;
    case 3: tri << QPoint(l, t) << QPoint(l, b) << QPoint(rt, (t + b) / 2); break;
    default: tri << QPoint(l, t) << QPoint(rt, t) << QPoint((l + rt) / 2, b); break;
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(colour, 1));
    p.setBrush(colour);
    p.drawPolygon(tri, Qt::WindingFill);
    p.restore();
}

} // namespace

CSwatchButton::CSwatchButton(QWidget* parent)
    : QPushButton(parent), m_defaultColour(zel::draw::GetSysColor(COLOR_APPWORKSPACE))
{
    setAutoDefault(false);
    connect(this, &QAbstractButton::clicked, this, &CSwatchButton::OnClicked);
}

void CSwatchButton::SetColor(COLORREF colour)
{
    m_colour = colour;
    if (isVisible())
        repaint();
}

QSize CSwatchButton::sizeHint() const
{
    return QSize(60, 24);
}

void CSwatchButton::OnClicked()
{
    m_popupActive = true;
    update();
    auto* popup = new CSwatchPopup(this); // deletes itself when closed
    m_popup = popup;
    popup->Create(mapToGlobal(QPoint(0, height())), m_colour, m_defaultText, m_customText);
    emit pickNotify(PickOpened, m_colour, controlId());
}

void CSwatchButton::OnPickAccepted(COLORREF colour)
{
    // Read before SetColor overwrites it. With tracking on, a previewed colour is already stored
    // here, so accepting it emits no further PickChanged.
    const COLORREF before = m_colour;
    m_popupActive = false;
    SetColor(colour);
    emit pickNotify(PickClosed, colour, controlId());
    emit pickNotify(PickAccepted, colour, controlId());
    if (colour != before)
        emit pickNotify(PickChanged, colour, controlId());
}

void CSwatchButton::OnPickCancelled(COLORREF colour)
{
    // Cleared first so that the repaint in SetColor no longer draws the button pressed. The colour
    // passed in is the one from opening, which undoes tracked previews.
    m_popupActive = false;
    SetColor(colour);
    emit pickNotify(PickClosed, colour, controlId());
    emit pickNotify(PickCancelled, colour, controlId());
}

void CSwatchButton::OnPickChanged(COLORREF colour)
{
    // Without tracking the button keeps its stored colour and only the notification carries the
    // preview.
    if (m_trackSelection)
        SetColor(colour);
    emit pickNotify(PickChanged, colour, controlId());
}

void CSwatchButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const bool selected = isDown() || m_popupActive;
    const bool focused = hasFocus() || m_popupActive;
    const bool disabled = !isEnabled();

    QStyleOptionButton frame;
    frame.initFrom(this);
    frame.state |= selected ? QStyle::State_Sunken : QStyle::State_Raised;
    style()->drawControl(QStyle::CE_PushButtonBevel, &frame, &p, this);

    // The frame's edges, then the content's own edge, as the old frame
    // control measured them.
    QRect r = rect().adjusted(kEdge, kEdge, -kEdge, -kEdge);
    if (selected)
        r.translate(1, 1);
    if (focused) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = r.adjusted(0, 0, -1, 0);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
    }
    r.adjust(kEdge, kEdge, -kEdge, -kEdge);

    // For an unpressed 60 by 24 button r now spans x 4 to 55, so right is 56, the arrow starts at
    // 51, the etched lines fall on 48 and 49, and the swatch covers 4 to 44.
    const int right = r.left() + r.width();
    const int middle = r.top() + r.height() / 2;
    const QRect arrow(right - kEdge / 2 - 4, middle - 1, 4, 2);
    DrawArrow(p, arrow, 0, disabled ? sysColor(COLOR_GRAYTEXT) : QColor(Qt::black));

    const int etched = arrow.left() - kEdge / 2;
    p.fillRect(QRect(etched - 2, r.top(), 1, r.height()), sysColor(COLOR_3DSHADOW));
    p.fillRect(QRect(etched - 1, r.top(), 1, r.height()), sysColor(COLOR_3DHILIGHT));

    if (disabled)
        return;
    const QRect swatch(r.left(), r.top(), etched - (2 * kEdge + 1) - r.left(), r.height());
    const COLORREF shown = m_colour == CLR_DEFAULT ? m_defaultColour : m_colour;
    p.fillRect(swatch, toQColor(shown));
    p.setPen(Qt::black);
    p.setBrush(Qt::NoBrush);
    p.drawRect(swatch.adjusted(0, 0, -1, -1));
}
