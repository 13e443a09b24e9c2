// The grid's geometry, scrolling, sizing and painting.
#include "tests/controls/grid/GridTestSupport.h"

#include <gtest/gtest.h>

// Qt
#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyle>

// System
#include <functional>

using namespace zel::test;
using zel::draw::sysColor;

namespace {

// A grid of rows x cols cells of 50 x 20 pixels, one fixed row and column,
// whose viewport is exactly the given size while no bar shows.
struct Layout
{
    // Declared before grid because it is the grid's parent: members are destroyed in reverse, so
    // the grid leaves its parent before that goes.
    GridOwner owner;
    CTableCtrl grid{0, 0, 0, 0, &owner};

    Layout(int rows, int cols, QSize size, int fixedRows = 1, int fixedCols = 1)
    {
        // The 20 spare pixels keep the owner's edge from limiting the grid.
        owner.resize(size + QSize(20, 20));
        grid.setFrameShape(QFrame::NoFrame);
        grid.setGeometry(QRect(QPoint(0, 0), size));
        // A hidden widget lays out its viewport only when shown.
        owner.show();
        grid.SetRowCount(rows);
        grid.SetColumnCount(cols);
        grid.SetFixedRowCount(fixedRows);
        grid.SetFixedColumnCount(fixedCols);
        // Sizes are set outright, so the positions in the tests do not depend on the font or the
        // default cell size.
        for (int r = 0; r < rows; ++r)
            grid.SetRowHeight(r, 20);
        for (int c = 0; c < cols; ++c)
            grid.SetColumnWidth(c, 50);
        // Comes last, so that the bars are worked out from the final counts and sizes.
        grid.ResetScrollBars();
    }
};

} // namespace

TEST(GridGeometry, CellFromPointOnAKnownLayout)
{
    // Column 2 has no width, so column 3 starts at x = 100 and column 7 ends at 349. Row and
    // column are found separately: a point right of the table still has its row, as in (1, -1).
    // With fixed cells not allowed, a point in the heading row loses its row but keeps its column,
    // as in (-1, 1).
    Layout l(10, 8, QSize(400, 150));
    l.grid.SetColumnWidth(2, 0);
    const struct {
        QPoint p;
        bool allowFixed;
        CCellPos cell;
    } cases[] = {
        {{10, 10}, true, {0, 0}},   {{10, 10}, false, {-1, -1}}, {{60, 30}, true, {1, 1}},
        {{49, 19}, true, {0, 0}},   {{50, 20}, false, {1, 1}},   {{60, 10}, true, {0, 1}},
        {{60, 10}, false, {-1, 1}}, {{100, 30}, true, {1, 3}}, // column 2 is hidden
        {{-1, 30}, true, {1, -1}},  {{340, 30}, true, {1, 7}},   {{390, 30}, true, {1, -1}},
        {{60, 9999}, true, {-1, 1}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(l.grid.GetCellFromPt(c.p, c.allowFixed), c.cell) << c.p.x() << "," << c.p.y();

    // Three columns end at x = 149, and three rows need no bar, so x = 300 is plain background.
    Layout narrow(3, 3, QSize(400, 100));
    EXPECT_EQ(narrow.grid.GetCellFromPt(QPoint(300, 30)), CCellPos(1, -1)) << "right of the last column";

    RECT r;
    ASSERT_TRUE(l.grid.GetCellRect(2, 3, r));
    // RECT edges are inclusive here: 100 to 149 is 50 pixels and 40 to 59 is 20.
    EXPECT_EQ(r, (RECT{100, 40, 149, 59}));
}

TEST(GridGeometry, ScrollBarRanges)
{
    // The bar's thickness depends on the style, so it is asked for and added to the size where the
    // columns must still fit beside a vertical bar.
    const int extent = QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const struct {
        const char* what;
        int rows, cols, fixedRows, fixedCols;
        QSize size;
        bool vertical, horizontal;
        int vMax, hMax;
    } cases[] = {
        {"only headings", 1, 1, 1, 1, QSize(100, 100), false, false, 0, 0},
        {"everything fits", 5, 4, 1, 1, QSize(200, 100), false, false, 0, 0},
        {"rows do not fit", 11, 4, 1, 1, QSize(200 + extent, 100), true, false, 199, 0},
        // The rows just fit, but the horizontal bar takes height away.
        {"rows fit until the columns do not", 11, 5, 1, 1, QSize(200, 220), true, true, 199, 199},
    };
    // A maximum is the scrolled part's size less one: eleven rows, one of them fixed, leave 10 *
    // 20 = 200, so 199. In the last case 11 * 20 = 220 fits the height exactly, but five columns
    // need 250 of 200 pixels; the horizontal bar they bring takes height away, so the vertical one
    // is needed too.
    for (const auto& c : cases) {
        Layout l(c.rows, c.cols, c.size, c.fixedRows, c.fixedCols);
        // In the state, bit 2 stands for the vertical bar and bit 1 for the horizontal one.
        EXPECT_EQ(bool(l.grid.GetScrollBarState() & 2), c.vertical) << c.what;
        EXPECT_EQ(bool(l.grid.GetScrollBarState() & 1), c.horizontal) << c.what;
        EXPECT_EQ(l.grid.GetVScrollMax(), c.vMax) << c.what;
        EXPECT_EQ(l.grid.GetHScrollMax(), c.hMax) << c.what;
    }
}

TEST(GridScrolling, LinesSkipHiddenRowsAndPagesStopAtTheEnd)
{
    Layout l(30, 3, QSize(150, 100));
    // With row 2 hidden, row 1 covers positions 0 to 19, row 3 covers 20 to 39, and row 4 starts
    // at 40.
    l.grid.SetRowHeight(2, 0);
    l.grid.OnVScroll(SB_LINEDOWN);
    EXPECT_EQ(l.grid.GetScrollPos32(SB_VERT), 20);
    l.grid.OnVScroll(SB_LINEDOWN); // top row 2 is hidden: the step is row 3's
    EXPECT_EQ(l.grid.GetScrollPos32(SB_VERT), 40);
    EXPECT_EQ(l.grid.GetTopLeftScrollCell().row, 4);
    // Going up skips the hidden row as well: the step back from row 4 is the height of row 3.
    l.grid.OnVScroll(SB_LINEUP);
    EXPECT_EQ(l.grid.GetScrollPos32(SB_VERT), 20);

    l.grid.OnVScroll(SB_BOTTOM);
    // The position is remembered rather than written as a number, since only staying put matters:
    // a page down at the end must not move it.
    const int bottom = l.grid.GetScrollPos32(SB_VERT);
    l.grid.OnVScroll(SB_PAGEDOWN);
    EXPECT_EQ(l.grid.GetScrollPos32(SB_VERT), bottom);
    // At the bottom the last row is wholly in view.
    EXPECT_TRUE(l.grid.IsCellVisible(29, 1));
    l.grid.OnVScroll(SB_TOP);
    EXPECT_EQ(l.grid.GetScrollPos32(SB_VERT), 0);
    EXPECT_FALSE(l.grid.IsCellVisible(29, 1));
    EXPECT_FALSE(l.grid.RedrawCell(29, 1)) << "a cell out of view is not redrawn";
    EXPECT_TRUE(l.grid.RedrawCell(1, 1));
}

// The top row at every scroll position is the one found by adding up the
// rows' heights from the first, whatever the heights and however they last
// changed.
TEST(GridScrolling, TopRowAtEveryPositionAsAddingUpTheRows)
{
    // The slow reference answer: the first row that starts at or after position v, limited to the
    // last row. With rows of 20, v = 25 passes row 1 (20) and row 2 (40) and gives row 3, so a row
    // that is partly scrolled off does not count as the top one.
    const auto expectedTop = [](CTableCtrl& grid, int v) {
        int row = grid.GetFixedRowCount();
        long long y = 0;
        while (y < v && row < grid.GetRowCount() - 1)
            y += grid.GetRowHeight(row++);
        return row;
    };
    struct Case
    {
        const char* name;
        std::function<void(CTableCtrl&)> change;
    };
    // Several cases first give a row an odd height and then move it or change the counts. Deleting
    // row 2, for instance, makes the 33 pixel row 3 into row 2, so sums kept from before the
    // change would give wrong tops from there on.
    const Case cases[] = {
        {"equal heights", [](CTableCtrl&) {}},
        {"one taller row", [](CTableCtrl& g) { g.SetRowHeight(17, 45); }},
        {"hidden rows", [](CTableCtrl& g) { for (int r = 5; r < 40; r += 3) g.SetRowHeight(r, 0); }},
        {"all hidden", [](CTableCtrl& g) { for (int r = 1; r < g.GetRowCount(); ++r) g.SetRowHeight(r, 0); }},
        {"two fixed rows", [](CTableCtrl& g) { g.SetRowHeight(30, 7); g.SetFixedRowCount(2); }},
        {"row inserted", [](CTableCtrl& g) { g.SetRowHeight(3, 33); g.InsertRow(QStringLiteral("new"), 2); }},
        {"row deleted", [](CTableCtrl& g) { g.SetRowHeight(3, 33); g.DeleteRow(2); }},
        {"rows added", [](CTableCtrl& g) { g.SetRowHeight(9, 3); g.SetRowCount(80); }},
        {"rows cut", [](CTableCtrl& g) { g.SetRowHeight(70, 3); g.SetRowCount(20); }},
        {"fixed rows none", [](CTableCtrl& g) { g.SetRowHeight(0, 50); g.SetFixedRowCount(0); }},
    };
    for (const Case& c : cases) {
        Layout l(60, 3, QSize(150, 100));
        // Asked once before the change, so a stale answer would show.
        l.grid.SetScrollPos32(SB_VERT, 95);
        l.grid.GetTopLeftScrollCell(true);
        c.change(l.grid);
        // The scroll range must follow the new heights before positions are set.
        l.grid.ResetScrollBars();
        const int max = static_cast<int>(l.grid.GetVirtualHeight());
        for (int v = 0; v <= max; ++v) {
            l.grid.SetScrollPos32(SB_VERT, v);
            // Read back, because the bar's range can end before v; the expected row is worked out
            // from the position really reached.
            const int pos = l.grid.GetScrollPos32(SB_VERT);
            // Fatal, so that one wrong sum ends the test and does not report every later position
            // as well.
            ASSERT_EQ(l.grid.GetTopLeftScrollCell(true).row, expectedTop(l.grid, pos)) << c.name << " at " << pos;
        }
    }
}

TEST(GridScrolling, BarArrowsScrollWholeRows)
{
    Layout l(30, 3, QSize(150, 100));
    l.grid.SetRowHeight(1, 35);
    // Goes through the bar's own action, as a click on its arrow does, and not through OnVScroll
    // directly.
    l.grid.verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(l.grid.GetScrollPos32(SB_VERT), 35);
    l.grid.verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    // 35 for row 1 plus 20 for row 2. The step back up then takes off the height of row 2, not of
    // row 1.
    EXPECT_EQ(l.grid.GetScrollPos32(SB_VERT), 55);
    l.grid.verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(l.grid.GetScrollPos32(SB_VERT), 35);
}

TEST(GridSizing, FitAndExpandRules)
{
    struct Case {
        const char* what;
        std::vector<int> widths;
        int client;
        bool fit; // else expand the last column
        std::vector<int> expected;
    };
    // Fitting shares the difference evenly among the shown columns, and what is left over goes to
    // the first: 160 - 150 = 10 gives 3 each and 1 more for column 0, so 54, 53, 53. Shrinking
    // does the same: 210 - 50 = 160 takes 80 from each, so 10 stops at 0 and 200 becomes 120.
    // Expanding gives all the spare width to the last shown column, 50 + 60 = 110, but never to
    // column 0 and never when there is none to give.
    const Case cases[] = {
        {"10 spare over 3", {50, 50, 50}, 160, true, {54, 53, 53}},
        {"hidden columns stay hidden", {50, 0, 50, 50}, 160, true, {54, 0, 53, 53}},
        {"too wide shrinks, never below 0", {10, 200}, 50, true, {0, 120}},
        {"expand the last shown column", {50, 50, 0}, 160, false, {50, 110, 0}},
        {"only column 0 shown", {50, 0}, 160, false, {50, 0}},
        {"already too wide", {100, 100}, 150, false, {100, 100}},
    };
    for (const Case& c : cases) {
        // Two rows of 20 in a height of 100 need no vertical bar, so the whole client width is
        // there to be shared.
        Layout l(2, static_cast<int>(c.widths.size()), QSize(c.client, 100), 0, 0);
        for (size_t i = 0; i < c.widths.size(); ++i)
            l.grid.SetColumnWidth(static_cast<int>(i), c.widths[i]);
        if (c.fit)
            l.grid.FitColumnsToWidth(true);
        else
            l.grid.ExpandLastColumn();
        std::vector<int> widths;
        for (size_t i = 0; i < c.widths.size(); ++i)
            widths.push_back(l.grid.GetColumnWidth(static_cast<int>(i)));
        EXPECT_EQ(widths, c.expected) << c.what;
    }
}

TEST(GridSizing, AutoSize)
{
    Layout l(3, 2, QSize(300, 100), 0, 0);
    l.grid.SetItemText(1, 0, "a rather long text for this column");
    // The text must widen the column to more than twice the 50 pixels that the layout gave it.
    EXPECT_TRUE(l.grid.AutoSizeColumn(0, 2));
    EXPECT_GT(l.grid.GetColumnWidth(0), 100);
    // There are no fixed rows, so nothing is measured and the width becomes 0. The next calls rely
    // on this: column 1 is now hidden.
    EXPECT_TRUE(l.grid.AutoSizeColumn(1, 1)) << "headings only, and there are none";
    EXPECT_EQ(l.grid.GetColumnWidth(1), 0);
    EXPECT_FALSE(l.grid.AutoSizeColumn(1)) << "a hidden column stays hidden";
    // The grid has columns 0 and 1 only, so index 2 is refused.
    EXPECT_FALSE(l.grid.AutoSizeColumn(2));
    EXPECT_TRUE(l.grid.AutoSizeRow(1));
    EXPECT_GT(l.grid.GetRowHeight(1), 0);
}

TEST(GridSizing, EnsureVisibleScrollsOverShownColumnsAndKeepsTheFocus)
{
    Layout l(5, 12, QSize(200, 120));
    l.grid.SetColumnWidth(5, 0);
    // Placed below the grid, which is 120 high in an owner of 140. Declared after l, so it leaves
    // its parent before the owner is destroyed.
    QLineEdit other(&l.owner);
    other.move(0, 130);
    other.show();
    // Qt gives a widget the focus only in an active window, so activation has to be processed
    // before setFocus is called.
    l.owner.activateWindow();
    QApplication::processEvents();
    other.setFocus();
    QApplication::processEvents();
    // Without the focus here, the later check that it has not moved would prove nothing.
    ASSERT_EQ(QApplication::focusWidget(), &other);

    // Unscrolled, column 9 ends at 450, after nine shown columns of 50. A viewport 200 wide
    // therefore has to scroll by at least 250.
    l.grid.EnsureVisible(2, 9);
    EXPECT_TRUE(l.grid.IsCellVisible(2, 9));
    RECT r;
    ASSERT_TRUE(l.grid.GetCellRect(2, 9, r));
    // Edges are inclusive, so 199 is the last pixel of the 200 wide viewport.
    EXPECT_LE(r.right, 199);
    // Whole columns: the position is a sum of shown column widths.
    EXPECT_EQ(l.grid.GetScrollPos32(SB_HORZ) % 50, 0);
    EXPECT_EQ(QApplication::focusWidget(), &other);

    l.grid.EnsureVisible(1, 1);
    // Going back to the first data cell must undo the whole scroll.
    EXPECT_EQ(l.grid.GetScrollPos32(SB_HORZ), 0);
}

namespace {

// Four rows and three columns of 50 x 20, one fixed row and column, in a
// viewport larger than the table.
struct Painted : Layout
{
    // The table takes 150 x 80 of the 300 x 200 viewport, which leaves background to its right and
    // below it.
    Painted() : Layout(4, 3, QSize(300, 200)) {}
};

// The cell without 3 pixels on each side, so that grid lines and heading edges stay out of a
// colour check. Meant for cells without text, since text would break the single colour.
RECT inner(CTableCtrl& grid, int row, int col)
{
    RECT r;
    grid.GetCellRect(row, col, r);
    return RECT{r.left + 3, r.top + 3, r.right - 3, r.bottom - 3};
}

} // namespace

TEST(GridPaint, RegionsHaveTheirColours)
{
    Painted p;
    const QImage image = grabGrid(p.grid);
    const QColor face = sysColor(COLOR_BTNFACE);
    EXPECT_TRUE(allPixels(image, inner(p.grid, 0, 0), face));
    EXPECT_TRUE(allPixels(image, inner(p.grid, 0, 2), face));
    EXPECT_TRUE(allPixels(image, inner(p.grid, 2, 0), face));
    EXPECT_TRUE(allPixels(image, inner(p.grid, 2, 2), sysColor(COLOR_WINDOW)));
    // Right of x = 149 and below y = 79 there are no cells, so these two areas must show the
    // background colour.
    EXPECT_TRUE(allPixels(image, RECT{160, 5, 295, 195}, sysColor(COLOR_BTNSHADOW)));
    EXPECT_TRUE(allPixels(image, RECT{5, 90, 140, 195}, sysColor(COLOR_BTNSHADOW)));
    // Grid lines run between the data cells, in a colour that shows on
    // them: the default light grey does not on white (1.8:1), black does; a
    // colour that shows is kept.
    EXPECT_EQ(image.pixelColor(120, 59), QColor(Qt::black));
    // All three bytes are equal, so the colour is the same whichever order red and blue are stored
    // in.
    p.grid.SetGridLineColor(0x606060);
    EXPECT_EQ(grabGrid(p.grid).pixelColor(120, 59), QColor(0x60, 0x60, 0x60));
}

TEST(GridPaint, HiddenColumnIsNotDrawn)
{
    Painted p;
    const QColor red(255, 0, 0);
    for (int row = 0; row < 4; ++row)
        p.grid.SetItemBackColour(row, 1, RGB(255, 0, 0));
    // Red has to be found while the column is shown; otherwise the count of 0 after hiding it
    // would say nothing.
    EXPECT_GT(countPixels(grabGrid(p.grid), RECT{0, 0, 299, 199}, red), 0);
    p.grid.SetColumnWidth(1, 0);
    EXPECT_EQ(countPixels(grabGrid(p.grid), RECT{0, 0, 299, 199}, red), 0);
}

TEST(GridPaint, SelectionUsesTheSelectionColour)
{
    Painted p;
    p.grid.SetItemBackColour(2, 2, RGB(0, 128, 0));
    // Covers (2, 1), which has no colour of its own, and (2, 2), which is green. Row 1 stays
    // outside as the comparison.
    p.grid.SetSelectedRange(2, 1, 2, 2);
    const QImage image = grabGrid(p.grid);
    // A selected cell that is not focused shows the selection colour, not its own.
    EXPECT_TRUE(allPixels(image, inner(p.grid, 2, 2), sysColor(COLOR_HIGHLIGHT)));
    EXPECT_TRUE(allPixels(image, inner(p.grid, 2, 1), sysColor(COLOR_HIGHLIGHT)));
    EXPECT_TRUE(allPixels(image, inner(p.grid, 1, 1), sysColor(COLOR_WINDOW)));
}

TEST(GridPaint, SortArrowInTheSortedHeading)
{
    Painted p;
    // Rows 1 to 3 get 3, 2, 1, so the ascending sort has real work to do.
    for (int row = 1; row < 4; ++row)
        p.grid.SetItemText(row, 2, QString::number(4 - row));
    const QColor shadow = sysColor(COLOR_3DSHADOW);
    RECT heading;
    p.grid.GetCellRect(0, 2, heading);
    // The heading must hold no pixel of the arrow's shade before sorting, or finding some
    // afterwards would not show an arrow.
    EXPECT_EQ(countPixels(grabGrid(p.grid), heading, shadow), 0);
    p.grid.SortItems(2, true);
    const QImage up = grabGrid(p.grid);
    EXPECT_GT(countPixels(up, heading, shadow), 0);
    RECT other;
    p.grid.GetCellRect(0, 1, other);
    EXPECT_EQ(countPixels(up, other, shadow), 0);
    p.grid.SortItems(2, false);
    EXPECT_NE(grabGrid(p.grid), up) << "the arrow turns with the direction";
}

TEST(GridPaint, VirtualGridAsksOnlyForVisibleCells)
{
    GridOwner owner;
    CTableCtrl grid(0, 0, 0, 0, &owner);
    grid.setFrameShape(QFrame::NoFrame);
    grid.resize(200, 100);
    // Switched on before the row count is set, so the 100000 rows are made in virtual mode.
    grid.SetVirtualMode(true);
    grid.SetRowCount(100000);
    grid.SetColumnCount(3);
    grid.SetFixedRowCount(1);
    // The owner supplies a cell's text only when asked, which lets displayRequests count the cells
    // that the grid wanted.
    owner.fill = [](GridItem& item) { item.strText = QString::number(item.row); };
    grabGrid(grid);
    EXPECT_GT(owner.displayRequests, 0);
    // The limit is far below the 300000 cells of the table, so asking for every row would fail at
    // once.
    EXPECT_LT(owner.displayRequests, 100);
    // Fatal, because front and back need entries to read; two make sure that they are different
    // hints.
    ASSERT_GE(owner.hints.size(), 2u);
    // The hinted span starts at 1 because row 0 is fixed and does not scroll.
    EXPECT_EQ(owner.hints.front().minRow, 1);
    EXPECT_EQ(owner.hints.back(), CCellSpan(-1, -1, -1, -1)) << "the owner may drop its cache";
}
