#pragma once

#include "controls/progress/LabelProgress.h"

// Qt
#include <QFont>
#include <QString>
#include <QWidget>

class QPainter;

// Paints the bar and its centred text into `rect`: the text over the bar in
// the background's colour and over the rest in the bar's colour, so every
// part of it stays readable. Nothing is painted while lower >= upper.
void paintLabelProgress(QPainter& painter, const QRect& rect, const LabelProgressLook& look, const QFont& font);

// A progress bar that paints a text on itself: its own text or the
// percentage. The operations are LabelProgress's; the widget repaints itself.
class CLabelProgressCtrl : public QWidget, public LabelProgress
{
    Q_OBJECT
public:
    explicit CLabelProgressCtrl(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};
