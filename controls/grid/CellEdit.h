#pragma once

// Local
#include "controls/draw/Draw.h"

// Qt
#include <QLineEdit>
#include <QPointer>

// System
#include <cstdint>

class CTableCtrl;

// The editor's alignment for a cell's text-drawing flags.
Qt::Alignment EditAlignment(std::uint32_t format);

// The edit box a text cell opens over itself. It reports the final text to
// the grid with the end-of-edit notification (the key that ended it in the
// item's data) and then closes itself.
class CCellEdit : public QLineEdit
{
    Q_OBJECT
public:
    // Opens an editor over the rectangle (grid client coordinates, inclusive
    // edges) and takes the focus; the first key decides what happens to the
    // text (a typed character replaces it, Backspace deletes its last
    // character, a click or Enter puts the caret at the end).
    static CCellEdit* Open(CTableCtrl* grid, const RECT& rect, Qt::Alignment align, unsigned id, int row, int col,
                           const QString& text, unsigned firstKey);

    void EndEdit();
    void SendChar(unsigned ch);
    unsigned LastKey() const { return m_nLastChar; }
    int Row() const { return m_nRow; }
    int Column() const { return m_nColumn; }

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    CCellEdit(CTableCtrl* grid, const RECT& rect, unsigned id, int row, int col, const QString& text,
              unsigned firstKey);
    void LeaveWithKey(unsigned key);
    void GrowToText();

    QPointer<CTableCtrl> m_pGrid;
    int m_nRow;
    int m_nColumn;
    QString m_sInitText;
    unsigned m_nLastChar = 0;
    bool m_bExitOnArrows;
    RECT m_Rect;
    unsigned m_nID;
    bool m_bEnded = false;
};
