#pragma once

#include "controls/draw/Colors.h"

// Qt
#include <QFont>
#include <QPointer>
#include <QRect>
#include <QWidget>

class CSwatchButton;

// The palette pop-up of the colour picker: 40 named colours in 8 columns,
// an optional "Automatic" entry above and "More Colors..." below. A Qt::Popup
// window, so it holds mouse and keys while open; Qt's close on a click
// outside, and the application going inactive, end it as cancelled.
class CSwatchPopup : public QWidget
{
    Q_OBJECT

public:
    struct NamedColour
    {
        const char* name;
        COLORREF colour;
    };
    static constexpr int kColourCount = 40;
    static constexpr int kColumns = 8;
    static constexpr int kRows = (kColourCount + kColumns - 1) / kColumns;
    static constexpr int kCustomCell = -2;
    static constexpr int kDefaultCell = -3;
    static constexpr int kNoCell = -1;
    // SM_CXEDGE.
    static constexpr int kMargin = 2;
    static const NamedColour kColours[kColourCount];

    explicit CSwatchPopup(CSwatchButton* button);
    ~CSwatchPopup() override;

    // Lays out at the global point `pos` on the screen of the button and
    // shows the pop-up.
    bool Create(QPoint pos, COLORREF initial, const QString& defaultText, const QString& customText);

    int CellOfColour(COLORREF colour) const;
    int currentCell() const { return m_current; }
    int chosenCell() const { return m_chosen; }
    COLORREF chosenColour() const { return m_chosenColour; }
    QRect cellRect(int index) const;
    QRect defaultRect() const { return m_defaultRect; }
    QRect customRect() const { return m_customRect; }
    int cellAt(QPoint clientPos) const;

    void MoveHighlight(int index);
    void Finish(int message);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void LayOut(QPoint pos);
    void PaintCell(QPainter& p, int index);
    void paintEntry(QPainter& p, int index, const QRect& box, const QString& text);
    int forwardFallback() const;
    int backwardFallback() const;
    bool hasDefault() const { return !m_defaultText.isEmpty(); }
    bool hasCustom() const { return !m_customText.isEmpty(); }

    int m_box = 18;
    int m_current = kNoCell;
    int m_chosen = kNoCell;
    QRect m_defaultRect;
    QRect m_customRect;
    COLORREF m_initial = CLR_DEFAULT;
    COLORREF m_chosenColour = CLR_DEFAULT;
    QPointer<CSwatchButton> m_button;
    QString m_defaultText;
    QString m_customText;
    QFont m_font;
    bool m_inColourDialog = false;
    bool m_finished = false;
};
