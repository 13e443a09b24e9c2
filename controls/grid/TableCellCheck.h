#pragma once

// Local
#include "controls/grid/TableCell.h"
#include "controls/progress/LabelProgressCtrl.h"

// A text cell with a check box at its left; a click on the box flips it.
// The owner reads the state; no notification is sent.
class CTableCellCheck : public CTableCell
{
    ZEL_DECLARE_CELL(CTableCellCheck)
public:
    bool Draw(QPainter* dc, int row, int col, RECT rect, bool eraseBkgnd = true) override;
    bool GetTextRect(RECT& rect) override;
    QSize GetCellExtent(QPainter* dc) override;
    void OnClick(QPoint point) override;

    // Returns the previous state; repaints the box once it has been drawn.
    bool SetCheck(bool checked = true);
    bool GetCheck() const { return m_bChecked; }
    // The box: a square of the scroll-bar extent at the margin from the
    // corner of the cell as last drawn.
    RECT CheckBoxRect() const;

private:
    void InvalidateLast();

    bool m_bChecked = false;
    RECT m_Rect;
};

class CTableCellProgress;

// The bar of a progress cell: the operations of the text progress bar
// without a window of its own. The cell paints it, so it never lags behind
// the cell when the grid scrolls; a change that shows repaints that cell
// only.
class CCellProgressBar : public LabelProgress
{
public:
    explicit CCellProgressBar(CTableCellProgress* cell);

    bool IsVisible() const { return m_bVisible; }
    void Show(bool show);

private:
    void Repaint();

    CTableCellProgress* m_pCell;
    bool m_bVisible = true;
};

// A text cell that shows a progress bar with text over its whole rectangle
// while it has one.
class CTableCellProgress : public CTableCell
{
    ZEL_DECLARE_CELL(CTableCellProgress)
public:
    ~CTableCellProgress() override;

    void SetCoords(int row, int col) override
    {
        m_nRow = row;
        m_nCol = col;
    }
    bool Draw(QPainter* dc, int row, int col, RECT rect, bool eraseBkgnd = true) override;

    void CreateProgressCtrl();
    void DestroyProgressCtrl();
    void ShowProgressCtrl(bool show);
    CCellProgressBar* GetProgressCtrl() const { return m_pProgress.get(); }
    int Row() const { return m_nRow; }
    int Column() const { return m_nCol; }

private:
    std::unique_ptr<CCellProgressBar> m_pProgress;
    int m_nRow = -1;
    int m_nCol = -1;
};
