/*
 * Holds the values of a progress bar and asks its owner to repaint through the callback. PaintedAt
 * and ResizedTo tell it the area's width, which lets SetPos compare bar widths in pixels instead
 * of repainting on each call.
 */
#include "controls/progress/LabelProgress.h"

void LabelProgress::SetRange16(unsigned lParam)
{
    // 0x00640000 gives a range of 0 to 100.
    SetRange32(static_cast<int>(lParam & 0xFFFF), static_cast<int>((lParam >> 16) & 0xFFFF));
}

void LabelProgress::SetRange32(int lower, int upper)
{
    m_look.lower = lower;
    m_look.upper = upper;
    // The cached width belongs to the old range, so it is marked unknown.
    m_barWidth = -1;
    repaint();
}

int LabelProgress::BarWidth(int width) const
{
    if (m_look.upper <= m_look.lower)
        return 0;
    // The span is computed as long long because upper - lower may not fit an int, as with INT_MIN
    // and INT_MAX.
    const double fraction = static_cast<double>(m_look.position - m_look.lower) /
                            static_cast<double>(static_cast<long long>(m_look.upper) - m_look.lower);
    return static_cast<int>(fraction * width);
}

void LabelProgress::PaintedAt(int width)
{
    m_areaWidth = width;
    m_barWidth = BarWidth(width);
}

void LabelProgress::ResizedTo(int width)
{
    m_areaWidth = width;
    m_barWidth = -1;
}

int LabelProgress::SetPos(int position)
{
    const int previous = m_look.position;
    m_look.position = position;
    // Only a change of the bar's pixel width shows.
    if (m_areaWidth < 0) {
        repaint();
        return previous;
    }
    // With a range of 0 to 100 and 40 pixels, going from 50 to 51 stays at 20 pixels and repaints
    // nothing; 53 gives 21 and repaints.
    const int width = BarWidth(m_areaWidth);
    if (width != m_barWidth) {
        m_barWidth = width;
        repaint();
    }
    return previous;
}

int LabelProgress::SetStep(int step)
{
    const int previous = m_step;
    m_step = step;
    return previous;
}

COLORREF LabelProgress::swapColor(COLORREF& field, COLORREF color)
{
    const COLORREF previous = field;
    field = color;
    if (previous != color)
        repaint();
    return previous;
}

COLORREF LabelProgress::SetBarColor(COLORREF color)
{
    return swapColor(m_look.barColor, color);
}

COLORREF LabelProgress::SetBgColor(COLORREF color)
{
    return swapColor(m_look.bgColor, color);
}

COLORREF LabelProgress::SetTextColor(COLORREF color)
{
    return swapColor(m_look.textColor, color);
}

void LabelProgress::EnableText(bool show)
{
    if (m_look.showText == show)
        return;
    m_look.showText = show;
    repaint();
}

void LabelProgress::SetWindowText(const QString& text)
{
    if (text == m_look.text)
        return;
    m_look.text = text;
    repaint();
}
