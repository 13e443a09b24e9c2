/*
 * Paints a progress bar whose text changes colour where the bar ends, and wraps it as a widget. A
 * change in LabelProgress schedules update(), paintEvent hands look() to paintLabelProgress, and
 * resizeEvent passes the new width back so that later position changes are measured against it.
 */
#include "controls/progress/LabelProgressCtrl.h"

#include "core/ui/Contrast.h"

// Qt
#include <QPainter>
#include <QPixmap>

// System
#include <algorithm>

void paintLabelProgress(QPainter& painter, const QRect& rect, const LabelProgressLook& look, const QFont& font)
{
    if (look.lower >= look.upper)
        return;
    const double fraction =
        double(look.position - look.lower) / double(static_cast<long long>(look.upper) - look.lower);
    const QColor bar = zel::draw::resolve(look.barColor, zel::draw::sysColor(COLOR_HIGHLIGHT));
    const QColor bg = zel::draw::resolve(look.bgColor, zel::draw::sysColor(COLOR_WINDOW));
    // Only the bar is clamped: position 150 in a range of 0 to 100 fills the rectangle, while the
    // percentage text reads 150%.
    int barWidth = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * rect.width());
    const QRect barRect(rect.left(), rect.top(), barWidth, rect.height());
    const QRect restRect(rect.left() + barWidth, rect.top(), rect.width() - barWidth, rect.height());

    painter.save();
    painter.fillRect(barRect, bar);
    painter.fillRect(restRect, bg);
    if (look.showText) {
        const QString text =
            look.text.isEmpty() ? QString("%1%").arg(static_cast<int>(fraction * 100)) : look.text;
        painter.setFont(font);
        const int flags = Qt::AlignCenter | Qt::TextSingleLine;
        // The text takes the colour asked for (else the other part's
        // colour) where that reads on what is behind it.
        painter.setClipRect(barRect);
        painter.setPen(zel::ui::readableTextColour(bar, zel::draw::resolve(look.textColor, bg)));
        // Both passes centre the text in the full rectangle, so the letters line up across the
        // bar's end; the clip alone decides which part each pass shows.
        painter.drawText(rect, flags, text);
        painter.setClipRect(restRect);
        painter.setPen(zel::ui::readableTextColour(bg, zel::draw::resolve(look.textColor, bar)));
        painter.drawText(rect, flags, text);
    }
    painter.restore();
}

CLabelProgressCtrl::CLabelProgressCtrl(QWidget* parent) : QWidget(parent), LabelProgress([this] { update(); })
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CLabelProgressCtrl::paintEvent(QPaintEvent*)
{
    // Painted off-screen first so the two passes of the text never flicker.
    QPixmap buffer(size());
    // For an empty range paintLabelProgress draws nothing, and under WA_OpaquePaintEvent Qt does
    // not erase the widget either, so this fill supplies the pixels.
    buffer.fill(zel::draw::resolve(look().bgColor, zel::draw::sysColor(COLOR_WINDOW)));
    {
        QPainter p(&buffer);
        const QFont font = parentWidget() ? parentWidget()->font() : this->font();
        paintLabelProgress(p, rect(), look(), font);
    }
    QPainter(this).drawPixmap(0, 0, buffer);
}

void CLabelProgressCtrl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    ResizedTo(width());
}
