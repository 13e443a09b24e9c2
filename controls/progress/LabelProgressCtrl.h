#pragma once

#include "controls/draw/Colors.h"

// Qt
#include <QFont>
#include <QString>
#include <QWidget>

class QPainter;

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

// Paints the bar and its centred text into `rect`: the text over the bar in
// the background's colour and over the rest in the bar's colour, so every
// part of it stays readable. Nothing is painted while lower >= upper.
void paintLabelProgress(QPainter& painter, const QRect& rect, const LabelProgressLook& look, const QFont& font);

// A progress bar that paints a text on itself: its own text or the
// percentage.
class CLabelProgressCtrl : public QWidget
{
    Q_OBJECT
public:
    explicit CLabelProgressCtrl(QWidget* parent = nullptr);

    // PBM_SETRANGE: the low and high word of one 32-bit value.
    void SetRange16(unsigned lParam);
    // PBM_SETRANGE32.
    void SetRange32(int lower, int upper);
    int GetRange(bool low) const { return low ? m_look.lower : m_look.upper; }
    // Returns the previous position.
    int SetPos(int position);
    int GetPos() const { return m_look.position; }
    int OffsetPos(int delta) { return SetPos(m_look.position + delta); }
    int SetStep(int step);
    int StepIt() { return SetPos(m_look.position + m_step); }

    // Each returns the previous colour and repaints.
    COLORREF SetBarColor(COLORREF color);
    COLORREF SetBgColor(COLORREF color);
    COLORREF SetTextColor(COLORREF color);
    void EnableText(bool show);

    // The window text: the text drawn on the bar.
    void SetWindowText(const QString& text);
    QString GetWindowText() const { return m_look.text; }

    const LabelProgressLook& look() const { return m_look; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    COLORREF swapColor(COLORREF& field, COLORREF color);

    LabelProgressLook m_look;
    int m_step = 1;
    int m_barWidth = -1; // at the last position change; -1 not yet known
};
