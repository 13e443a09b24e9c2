/*
 * Paints buttons, check boxes, radio buttons and scroll arrows by turning a type number and a mask
 * of state bits into Qt style primitives. drawFrameControl fills one style option with rectangle,
 * state and palette, then branches on the type. For a check box or radio button it takes the place
 * from frameControlRect, so a caller asking that function gets the very rectangle that is painted.
 * Style and palette come from the widget when there is one, else from the application.
 */
#include "controls/draw/FrameControl.h"

// Local
#include "core/ui/Contrast.h"

// Qt
#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

namespace zel::draw {

namespace {

QStyle* styleOf(const QWidget* widget)
{
    return widget ? widget->style() : QApplication::style();
}

// Enabled and raised are the absence of a bit: a state of 0 gives State_Enabled with State_Raised.
QStyle::State stateFlags(unsigned state)
{
    QStyle::State flags = QStyle::State_None;
    if (!(state & DFCS_INACTIVE))
        flags |= QStyle::State_Enabled;
    if (state & DFCS_PUSHED)
        flags |= QStyle::State_Sunken;
    else
        flags |= QStyle::State_Raised;
    if (state & DFCS_HOT)
        flags |= QStyle::State_MouseOver;
    return flags;
}

// A style may outline a box in a shade of the window, which a dark desktop
// loses against the field: every box and button gets an edge that stands
// out from the field it is filled with, ticked or not.
void drawIndicatorEdge(QPainter& painter, const QStyleOption& option, bool radio)
{
    const QPalette& p = option.palette;
    const QColor edge = zel::ui::visibleMarkColour(p.color(QPalette::Base), p.color(QPalette::Text));
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(edge, 1));
    if (radio) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        // An antialiased pen one pixel wide is centred on its path, so the half-pixel inset keeps
        // the whole ring inside the rectangle.
        painter.drawEllipse(QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5));
    } else {
        painter.setRenderHint(QPainter::Antialiasing, false);
        // drawRect with a one-pixel pen covers one pixel more than the given width and height. A
        // box 13 wide is passed as 12 to end on its own last pixel.
        painter.drawRect(option.rect.adjusted(0, 0, -1, -1));
    }
    painter.restore();
}

} // namespace

RECT frameControlRect(const RECT& rect, unsigned type, unsigned state, const QWidget* widget)
{
    if (type != DFC_BUTTON || (state & DFCS_BUTTONPUSH) || rect.width() <= rect.height())
        return rect;
    const QStyle* style = styleOf(widget);
    // The radio bits 1, 2 and 4 are also scroll arrow numbers, so this test means something only
    // once the type is known to be DFC_BUTTON.
    const bool radio = state & (DFCS_BUTTONRADIO | DFCS_BUTTONRADIOIMAGE | DFCS_BUTTONRADIOMASK);
    const int w = style->pixelMetric(radio ? QStyle::PM_ExclusiveIndicatorWidth : QStyle::PM_IndicatorWidth,
                                     nullptr, widget);
    const int h = style->pixelMetric(radio ? QStyle::PM_ExclusiveIndicatorHeight : QStyle::PM_IndicatorHeight,
                                     nullptr, widget);
    // With an indicator 13 high in a rectangle from 0 to 20, top is (20 - 13) / 2 = 3 and the
    // bottom edge 16, exclusive.
    const int top = rect.top + (rect.height() - h) / 2;
    return RECT{rect.left, top, rect.left + w, top + h};
}

int scrollBarExtent(const QWidget* widget)
{
    return styleOf(widget)->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, widget);
}

bool drawFrameControl(QPainter& painter, const RECT& rect, unsigned type, unsigned state, const QWidget* widget)
{
    if (rect.isEmpty())
        return false;
    QStyle* style = styleOf(widget);
    QStyleOptionButton option;
    option.rect = rect.exclusive();
    option.state = stateFlags(state);
    option.palette = widget ? widget->palette() : QApplication::palette();
    // Colour lookups that name no group now give the disabled shades, also those in
    // drawIndicatorEdge.
    if (state & DFCS_INACTIVE)
        option.palette.setCurrentColorGroup(QPalette::Disabled);

    if (type == DFC_BUTTON) {
        if (state & DFCS_BUTTONPUSH) {
            if (state & DFCS_CHECKED)
                option.state |= QStyle::State_On | QStyle::State_Sunken;
            style->drawPrimitive(QStyle::PE_PanelButtonCommand, &option, &painter, widget);
            return true;
        }
        const bool radio = state & (DFCS_BUTTONRADIO | DFCS_BUTTONRADIOIMAGE | DFCS_BUTTONRADIOMASK);
        option.state |= (state & DFCS_CHECKED) ? QStyle::State_On : QStyle::State_Off;
        // Narrowed before both drawing calls, so that the edge lies on the indicator and not
        // around the full rectangle.
        option.rect = frameControlRect(rect, type, state, widget).exclusive();
        style->drawPrimitive(radio ? QStyle::PE_IndicatorRadioButton : QStyle::PE_IndicatorCheckBox, &option,
                             &painter, widget);
        drawIndicatorEdge(painter, option, radio);
        return true;
    }
    if (type == DFC_SCROLL) {
        QStyle::PrimitiveElement arrow;
        // The low four bits are a number, not flags: 0x0205 is a pushed DFCS_SCROLLCOMBOBOX and
        // gives the down arrow. An unlisted number returns false before anything is painted.
        switch (state & 0xF) {
        case DFCS_SCROLLUP: arrow = QStyle::PE_IndicatorArrowUp; break;
        case DFCS_SCROLLDOWN:
        case DFCS_SCROLLCOMBOBOX: arrow = QStyle::PE_IndicatorArrowDown; break;
        case DFCS_SCROLLLEFT: arrow = QStyle::PE_IndicatorArrowLeft; break;
        case DFCS_SCROLLRIGHT: arrow = QStyle::PE_IndicatorArrowRight; break;
        default: return false;
        }
        style->drawPrimitive(QStyle::PE_PanelButtonBevel, &option, &painter, widget);
        QStyleOption arrowOption = option;
        // The arrow sits two pixels inside the bevel and moves one pixel right and down when
        // pushed.
        arrowOption.rect = option.rect.adjusted(2, 2, -2, -2);
        if (state & DFCS_PUSHED)
            arrowOption.rect.translate(1, 1);
        style->drawPrimitive(arrow, &arrowOption, &painter, widget);
        return true;
    }
    return false;
}

} // namespace zel::draw
