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
    // Whether the pointer is over the shown tip: a tip that comes up under
    // the pointer takes it off the grid, which must not hide it for that.
    bool IsUnderCursor() const;
    // Hides the tip when the point (parent coordinates) is off its hover
    // rectangle.
    void HideOffHover(QPoint point);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void Forward(QEvent::Type type, QMouseEvent* e);

    static constexpr int WrapFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;

    QPointer<QWidget> m_pParentWnd;
    RECT m_rectTitle;
    RECT m_rectHover;
    qint64 m_lastClick = -1;
    QString m_text;
    QFont m_font;
    QColor m_textColor;
    QColor m_backColor;
    bool m_wrapped = false;
};
