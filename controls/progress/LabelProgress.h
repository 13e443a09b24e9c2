#pragma once

#include "controls/draw/Colors.h"

// Qt
#include <QString>

// System
#include <functional>

// What a text progress bar shows. The grid's progress cell paints the same
// picture into its own rectangle.
struct LabelProgressLook
{
    int lower = 0;
    int upper = 100;
    int position = 0;
    QString text;        // empty: the percentage
    bool showText = true;
    COLORREF barColor = CLR_DEFAULT;  // CLR_DEFAULT: COLOR_HIGHLIGHT
    COLORREF bgColor = CLR_DEFAULT;   // CLR_DEFAULT: COLOR_WINDOW
    COLORREF textColor = CLR_DEFAULT; // CLR_DEFAULT: the opposite area's colour
};

// The state of a text progress bar and its operations, with the old
// control's names: one implementation for the bar widget and the grid's
// progress cell. What differs between them is how they repaint, given at
// construction; it is called only when the picture changes (a position
// change only when the bar's pixel width does).
class LabelProgress
{
public:
    explicit LabelProgress(std::function<void()> repaint) : m_repaint(std::move(repaint)) {}

    // PBM_SETRANGE: the low and high word of one 32-bit value.
    void SetRange16(unsigned lParam);
    // PBM_SETRANGE32.
    void SetRange32(int lower, int upper);
    int GetRange(bool low) const { return low ? m_look.lower : m_look.upper; }
    // Returns the previous position.
    int SetPos(int position);
    int GetPos() const { return m_look.position; }
    int OffsetPos(int delta) { return SetPos(m_look.position + delta); }
    // Returns the previous step.
    int SetStep(int step);
    int StepIt() { return SetPos(m_look.position + m_step); }

    // Each returns the previous colour.
    COLORREF SetBarColor(COLORREF color);
    COLORREF SetBgColor(COLORREF color);
    COLORREF SetTextColor(COLORREF color);
    void EnableText(bool show);

    // The window text: the text drawn on the bar.
    void SetWindowText(const QString& text);
    QString GetWindowText() const { return m_look.text; }

    const LabelProgressLook& look() const { return m_look; }
    // The bar's pixel width in an area of the given width; 0 while the
    // range is empty.
    int BarWidth(int width) const;
    // The owner's area: a position change repaints only when the bar's pixel
    // width in it changes. Until the width is known every change repaints.
    // The bar was just painted in an area of this width.
    void PaintedAt(int width);
    // The area now has this width; the next position change repaints.
    void ResizedTo(int width);

private:
    COLORREF swapColor(COLORREF& field, COLORREF color);
    void repaint() const
    {
        if (m_repaint)
            m_repaint();
    }

    std::function<void()> m_repaint;
    LabelProgressLook m_look;
    int m_step = 1;
    int m_barWidth = -1;  // in the area's width; -1 not yet known
    int m_areaWidth = -1; // -1 not yet known
};
