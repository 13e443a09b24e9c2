#include "controls/progress/LabelProgressCtrl.h"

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
        painter.setClipRect(barRect);
        painter.setPen(zel::draw::resolve(look.textColor, bg));
        painter.drawText(rect, flags, text);
        painter.setClipRect(restRect);
        painter.setPen(zel::draw::resolve(look.textColor, bar));
        painter.drawText(rect, flags, text);
    }
    painter.restore();
}

CLabelProgressCtrl::CLabelProgressCtrl(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CLabelProgressCtrl::SetRange16(unsigned lParam)
{
    SetRange32(static_cast<int>(lParam & 0xFFFF), static_cast<int>((lParam >> 16) & 0xFFFF));
}

void CLabelProgressCtrl::SetRange32(int lower, int upper)
{
    m_look.lower = lower;
    m_look.upper = upper;
}

int CLabelProgressCtrl::SetPos(int position)
{
    const int previous = m_look.position;
    m_look.position = position;
    const long long span = static_cast<long long>(m_look.upper) - m_look.lower;
    const int width = span == 0 ? 0 : static_cast<int>(double(position - m_look.lower) / double(span) * this->width());
    if (width != m_barWidth) {
        m_barWidth = width;
        update();
    }
    return previous;
}

int CLabelProgressCtrl::SetStep(int step)
{
    const int previous = m_step;
    m_step = step;
    return previous;
}

COLORREF CLabelProgressCtrl::swapColor(COLORREF& field, COLORREF color)
{
    const COLORREF previous = field;
    field = color;
    update();
    return previous;
}

COLORREF CLabelProgressCtrl::SetBarColor(COLORREF color) { return swapColor(m_look.barColor, color); }
COLORREF CLabelProgressCtrl::SetBgColor(COLORREF color) { return swapColor(m_look.bgColor, color); }
COLORREF CLabelProgressCtrl::SetTextColor(COLORREF color) { return swapColor(m_look.textColor, color); }

void CLabelProgressCtrl::EnableText(bool show)
{
    if (m_look.showText == show)
        return;
    m_look.showText = show;
    update();
}

void CLabelProgressCtrl::SetWindowText(const QString& text)
{
    if (text == m_look.text)
        return;
    m_look.text = text;
    update();
}

void CLabelProgressCtrl::paintEvent(QPaintEvent*)
{
    // Painted off-screen first so the two passes of the text never flicker.
    QPixmap buffer(size());
    buffer.fill(zel::draw::resolve(m_look.bgColor, zel::draw::sysColor(COLOR_WINDOW)));
    {
        QPainter p(&buffer);
        const QFont font = parentWidget() ? parentWidget()->font() : this->font();
        paintLabelProgress(p, rect(), m_look, font);
    }
    QPainter(this).drawPixmap(0, 0, buffer);
}

void CLabelProgressCtrl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_barWidth = -1;
}
