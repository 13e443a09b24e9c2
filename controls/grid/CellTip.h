#pragma once

// Local
#include "controls/draw/Draw.h"

// Qt
#include <QPointer>
#include <QEvent>
#include <QWidget>

// The borderless tip that shows a clipped cell text whole, over the cell.
// A press or key on it hides it and goes on to the grid.
class CCellTip : public QWidget
{
    Q_OBJECT
public:
    explicit CCellTip(QWidget* parent = nullptr);

    bool Create(QWidget* parent);
    // Shows the text over the title rectangle (parent client coordinates)
    // when it does not fit there; the hover rectangle is where the pointer
    // may move without hiding the tip.
    void Show(RECT rectTitle, const QString& text, int xoffset = 0, const RECT* hover = nullptr,
              const LOGFONT* font = nullptr, COLORREF textClr = CLR_DEFAULT, COLORREF backClr = CLR_DEFAULT);
    void Hide();
    QString ShownText() const { return m_text; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void Forward(QEvent::Type type, QMouseEvent* e);

    QPointer<QWidget> m_pParentWnd;
    RECT m_rectTitle;
    RECT m_rectHover;
    qint64 m_lastClick = -1;
    QString m_text;
    QFont m_font;
    QColor m_textColor;
    QColor m_backColor;
};
