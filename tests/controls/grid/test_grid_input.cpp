// Keyboard and mouse on the grid: focus, selection, notifications, resizing,
// the wheel and the in-place editor.
#include "controls/grid/CellEdit.h"
#include "controls/grid/CellTip.h"
#include "tests/controls/grid/GridTestSupport.h"

#include <gtest/gtest.h>

// Qt
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>

using namespace zel::test;

namespace {

using Notes = std::vector<Heard>;

// Six rows and five columns of 50 x 20 pixels, one fixed row and column;
// row 3 and column 3 can be hidden.
struct Input
{
    GridOwner owner;
    CTableCtrl grid{6, 5, 1, 1, &owner};

    // Hiding leaves the texts of row 3 and column 3 in place. With column 3 at width 0, column 4
    // starts at x = 150; without hiding it starts at x = 200.
    explicit Input(bool hide = true)
    {
        // The cells take at most 250 x 120 pixels, so nothing scrolls and (390, 290) is off the
        // cells.
        owner.resize(400, 300);
        grid.setFrameShape(QFrame::NoFrame);
        grid.setGeometry(0, 0, 400, 300);
        for (int r = 0; r < 6; ++r)
            grid.SetRowHeight(r, 20);
        for (int c = 0; c < 5; ++c)
            grid.SetColumnWidth(c, 50);
        // A cell's text is its row and column digit, so (2,2) holds "22" and column 1 reads "11"
        // to "51" downwards, already in ascending order.
        for (int r = 0; r < 6; ++r)
            for (int c = 0; c < 5; ++c)
                grid.SetItemText(r, c, QStringLiteral("%1%2").arg(r).arg(c));
        if (hide) {
            grid.SetRowHeight(3, 0);
            grid.SetColumnWidth(3, 0);
        }
        owner.show();
        grid.setFocus();
    }

    QPoint centre(int row, int col)
    {
        RECT r;
        grid.GetCellRect(row, col, r);
        return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }

    // Builds the event the way Qt reports it: a press names the button and holds it, a release
    // names it but holds none, and a move names none. The held button of a move comes from the
    // pressed flag and is the left one, so drags made with this helper are left-button drags.
    void mouse(QEvent::Type type, QPoint p, Qt::KeyboardModifiers mods = Qt::NoModifier,
               Qt::MouseButton button = Qt::LeftButton)
    {
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent e(type, QPointF(p), QPointF(grid.viewport()->mapToGlobal(p)),
                      type == QEvent::MouseMove ? Qt::NoButton : button,
                      type == QEvent::MouseMove ? (pressed ? Qt::MouseButtons(Qt::LeftButton) : Qt::NoButton) : buttons,
                      mods);
        // Changed before sending but after the event is built, so the flag affects the moves that
        // come later and not this event.
        if (type == QEvent::MouseButtonPress)
            pressed = true;
        if (type == QEvent::MouseButtonRelease)
            pressed = false;
        QApplication::sendEvent(grid.viewport(), &e);
    }
    // Doesn't run the event loop, so anything the grid posts in answer to the click is still
    // waiting when this returns.
    void click(QPoint p, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        mouse(QEvent::MouseButtonPress, p, mods);
        mouse(QEvent::MouseButtonRelease, p, mods);
    }
    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(&grid, Qt::Key(k), mods); }

    // True between a press and its release; it tells a drag from plain hovering.
    bool pressed = false;
};

CCellSpan selection(const CTableCtrl& grid)
{
    return grid.GetSelectedCellRange();
}

// A left-button event on the grid's viewport with the given buttons held.
void sendLeftMouse(CTableCtrl& grid, QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
{
    // The caller states the held buttons, since the tests with a grid of their own have no pressed
    // flag to draw on.
    QMouseEvent e(type, QPointF(at), QPointF(grid.viewport()->mapToGlobal(at)),
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(grid.viewport(), &e);
}

} // namespace

TEST(GridKeyboard, NavigationTable)
{
    // Both the focus and the selected span are checked, since a key that can't move the focus must
    // leave the selection empty too.
    struct Case {
        const char* what;
        CCellPos start;
        int key;
        Qt::KeyboardModifiers mods;
        CCellPos focus;
        CCellSpan selected;
        bool listMode = false;
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    // An empty selection comes back with its minimum at the row and column counts and its maximum
    // at -1, so no cell lies within it.
    const CCellSpan nothing(6, 5, -1, -1);
    // Movement keeps to the data cells: Tab on (1,4) wraps to (2,1), past the heading column, and
    // Down from row 2 lands on row 4 because row 3 is hidden. All rows fit the window, so Page
    // Down goes from row 1 straight to the last, 5. In list mode the focus is one cell, (2,2), but
    // the selection is the row's columns 1 to 4.
    const Case cases[] = {
        {"down", {1, 1}, Qt::Key_Down, none, {2, 1}, {2, 1, 2, 1}},
        {"down jumps the hidden row", {2, 1}, Qt::Key_Down, none, {4, 1}, {4, 1, 4, 1}},
        {"down on the last row stays", {5, 1}, Qt::Key_Down, none, {5, 1}, nothing},
        {"up stops below the headings", {1, 1}, Qt::Key_Up, none, {1, 1}, nothing},
        {"right jumps the hidden column", {1, 2}, Qt::Key_Right, none, {1, 4}, {1, 4, 1, 4}},
        {"left stops right of the headings", {1, 1}, Qt::Key_Left, none, {1, 1}, nothing},
        {"tab changes line", {1, 4}, Qt::Key_Tab, none, {2, 1}, {2, 1, 2, 1}},
        {"tab on the last cell stays", {5, 4}, Qt::Key_Tab, none, {5, 4}, nothing},
        {"shift+tab goes to the line above", {2, 1}, Qt::Key_Backtab, Qt::ShiftModifier, {1, 4}, {1, 4, 1, 4}},
        {"shift+down extends from the start", {1, 1}, Qt::Key_Down, Qt::ShiftModifier, {2, 1}, {1, 1, 2, 1}},
        {"end", {2, 1}, Qt::Key_End, none, {2, 4}, {2, 4, 2, 4}},
        {"ctrl+end", {1, 1}, Qt::Key_End, Qt::ControlModifier, {5, 4}, {5, 4, 5, 4}},
        {"ctrl+home", {5, 4}, Qt::Key_Home, Qt::ControlModifier, {1, 1}, {1, 1, 1, 1}},
        {"page down that cannot scroll", {1, 2}, Qt::Key_PageDown, none, {5, 2}, {5, 2, 5, 2}},
        {"list mode selects rows", {1, 2}, Qt::Key_Down, none, {2, 2}, {2, 1, 2, 4}, true},
    };
    for (const Case& c : cases) {
        // A fresh grid for each case, so that no focus, selection or heard notification carries
        // over.
        Input in;
        if (c.listMode)
            in.grid.SetListMode(true);
        // Setting the focus by program neither selects nor notifies, which is why the cases that
        // stay put expect an empty selection and no notes.
        in.grid.SetFocusCell(c.start);
        in.key(c.key, c.mods);
        EXPECT_EQ(in.grid.GetFocusCell(), c.focus) << c.what;
        EXPECT_EQ(selection(in.grid), c.selected) << c.what;
        // A key that moves the focus gives one pair of notifications, changing and then changed,
        // both carrying the new focus cell. A key that can't move gives none.
        const Notes expected = c.focus == c.start
                                   ? Notes{}
                                   : Notes{{GRIDN_SELCHANGING, c.focus.row, c.focus.col},
                                           {GRIDN_SELCHANGED, c.focus.row, c.focus.col}};
        EXPECT_EQ(in.owner.heard, expected) << c.what;
    }
}

TEST(GridKeyboard, WithoutAFocusCellKeysDoNothing)
{
    Input in;
    in.key(Qt::Key_Down);
    in.key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(in.grid.GetFocusCell(), CCellPos(-1, -1));
    EXPECT_EQ(in.grid.GetSelectedCount(), 0);
    // With a focus cell the same Ctrl+A works and takes the data cells from (1,1) to (5,4),
    // without the headings.
    in.grid.SetFocusCell(2, 2);
    in.key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(selection(in.grid), CCellSpan(1, 1, 5, 4));
}

TEST(GridKeyboard, FocusOnAFixedCellMovesToTheData)
{
    Input in;
    // The heading cell can't hold the focus, so row and column are both moved up to the first data
    // cell.
    in.grid.SetFocusCell(0, 0);
    EXPECT_EQ(in.grid.GetFocusCell(), CCellPos(1, 1));
    EXPECT_TRUE(in.grid.GetItemState(1, 1) & GVIS_FOCUSED);
    // The focused flag is kept in the cell's state, so moving the focus has to take it off the old
    // cell.
    in.grid.SetFocusCell(2, 2);
    EXPECT_FALSE(in.grid.GetItemState(1, 1) & GVIS_FOCUSED);
}

TEST(GridMouse, ScenarioTable)
{
    // A step aims at the centre of its cell; an invalid cell makes it use the raw point instead.
    struct Step {
        QEvent::Type type;
        CCellPos cell; // (-1, -1): the point below
        Qt::KeyboardModifiers mods = Qt::NoModifier;
        QPoint point = {};
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        CCellPos focus;
        std::vector<CCellPos> selected;
        std::vector<CCellPos> notSelected;
        Notes notes; // after the last step's preceding notes are cleared
        bool onlyLastStep = true;
    };
    const auto press = QEvent::MouseButtonPress;
    const auto move = QEvent::MouseMove;
    const auto release = QEvent::MouseButtonRelease;
    // In the drag, the click notification names the cell of the press, (1,1), while the selection
    // change names the cell reached, (4,2). A click on a heading selects without setting a focus,
    // so its selection change carries (-1, -1) while the click names the heading cell.
    const Case cases[] = {
        {"click a cell",
         {{press, {2, 2}}, {release, {2, 2}}},
         {2, 2},
         {{2, 2}},
         {{1, 1}},
         {{GRIDN_SELCHANGING, 2, 2}, {GRIDN_SELCHANGED, 2, 2}, {NM_CLICK, 2, 2}},
         false},
        {"drag a range",
         {{press, {1, 1}}, {move, {2, 2}}, {move, {4, 2}}, {release, {4, 2}}},
         {4, 2},
         {{1, 1}, {2, 2}, {4, 1}, {4, 2}},
         {{5, 2}, {1, 4}},
         {{GRIDN_SELCHANGED, 4, 2}, {NM_CLICK, 1, 1}}},
        {"ctrl adds a cell",
         {{press, {1, 1}}, {release, {1, 1}}, {press, {4, 4}, Qt::ControlModifier}, {release, {4, 4}}},
         {4, 4},
         {{1, 1}, {4, 4}},
         {{2, 2}},
         {{GRIDN_SELCHANGED, 4, 4}, {NM_CLICK, 4, 4}}},
        {"shift extends from the anchor",
         {{press, {1, 1}}, {release, {1, 1}}, {press, {2, 2}, Qt::ShiftModifier}, {release, {2, 2}}},
         {2, 2},
         {{1, 1}, {1, 2}, {2, 1}, {2, 2}},
         {{4, 4}},
         {{GRIDN_SELCHANGED, 2, 2}, {NM_CLICK, 2, 2}}},
        {"column heading selects the column",
         {{press, {0, 2}}, {release, {0, 2}}},
         {-1, -1},
         {{1, 2}, {5, 2}},
         {{1, 1}},
         {{GRIDN_SELCHANGED, -1, -1}, {NM_CLICK, 0, 2}}},
        {"row heading selects the row",
         {{press, {2, 0}}, {release, {2, 0}}},
         {-1, -1},
         {{2, 1}, {2, 4}},
         {{1, 1}},
         {{GRIDN_SELCHANGED, -1, -1}, {NM_CLICK, 2, 0}}},
        {"corner selects everything", {{press, {0, 0}}, {release, {0, 0}}}, {-1, -1}, {{1, 1}, {5, 4}}, {}, {}},
    };
    for (const Case& c : cases) {
        Input in;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            // Clears before the last step but one, so the notes of the final two steps, usually a
            // press and its release, are what remains. With three or more steps this drops the
            // notes of the earlier ones.
            if (c.onlyLastStep && i + 2 == c.steps.size())
                in.owner.heard.clear();
            in.mouse(s.type, in.grid.IsValid(s.cell) ? in.centre(s.cell.row, s.cell.col) : s.point, s.mods);
        }
        EXPECT_EQ(in.grid.GetFocusCell(), c.focus) << c.what;
        for (const CCellPos& cell : c.selected)
            EXPECT_TRUE(in.grid.IsCellSelected(cell)) << c.what << " " << cell.row << "," << cell.col;
        for (const CCellPos& cell : c.notSelected)
            EXPECT_FALSE(in.grid.IsCellSelected(cell)) << c.what << " " << cell.row << "," << cell.col;
        // An empty list means that the notes are not checked, as for the corner, and not that none
        // may be heard.
        if (!c.notes.empty()) {
            // Taking the smaller size keeps the iterator within the list. If fewer notes were
            // heard than expected, the tail comes out shorter and the comparison fails cleanly.
            const size_t n = std::min(in.owner.heard.size(), c.notes.size());
            const Notes tail(in.owner.heard.end() - static_cast<std::ptrdiff_t>(n), in.owner.heard.end());
            EXPECT_EQ(c.onlyLastStep ? tail : in.owner.heard, c.notes) << c.what;
        }
        // The click command arrives after the release, posted.
        EXPECT_TRUE(in.owner.commands.empty()) << c.what;
        // Runs the event loop once to deliver the posted command. Checking for it before and after
        // proves that it isn't sent from within the release handler.
        QApplication::processEvents();
        EXPECT_FALSE(in.owner.commands.empty()) << c.what;
    }
}

TEST(GridMouse, HeadingClickSortsThenSelectsTheColumn)
{
    // All rows stay visible, so the five keys below each sit in a row that is shown.
    Input in(false);
    in.grid.SetHeaderSort(true);
    const QStringList keys = {"c", "a", "e", "b", "d"};
    for (int r = 1; r <= 5; ++r)
        in.grid.SetItemText(r, 2, keys[r - 1]);
    const auto column = [&](int col) {
        QStringList out;
        for (int r = 1; r <= 5; ++r)
            out << in.grid.GetItemText(r, col);
        return out;
    };
    // The clicks build on one another, all on the same grid. Sorting by column 1 at the end brings
    // the rows back to their first order, "11" to "51", and so column 2 back to c, a, e, b, d.
    const struct {
        int col;
        QStringList sorted; // column 2 afterwards
        bool ascending;
    } clicks[] = {
        {2, {"a", "b", "c", "d", "e"}, true},
        {2, {"e", "d", "c", "b", "a"}, false}, // the sorted column again: the other way
        {1, {"c", "a", "e", "b", "d"}, true},  // another column: ascending
    };
    for (const auto& c : clicks) {
        // The centre of a heading is 25 pixels from either divider, so the press sorts and doesn't
        // start a resize.
        in.click(in.centre(0, c.col));
        EXPECT_EQ(column(2), c.sorted) << c.col;
        EXPECT_EQ(in.grid.GetSortColumn(), c.col);
        EXPECT_EQ(in.grid.GetSortAscending(), c.ascending);
        // Sorted, then the column is selected.
        EXPECT_EQ(in.grid.GetSelectedCellRange(), CCellSpan(1, c.col, 5, c.col)) << c.col;
    }
}

TEST(GridMouse, RightClick)
{
    Input in;
    // The focus moves to the cell under the right button, yet the list below holds no selection
    // notes, just the right clicks.
    in.mouse(QEvent::MouseButtonPress, in.centre(2, 2), Qt::NoModifier, Qt::RightButton);
    in.mouse(QEvent::MouseButtonRelease, in.centre(2, 2), Qt::NoModifier, Qt::RightButton);
    EXPECT_EQ(in.grid.GetFocusCell(), CCellPos(2, 2));
    // A release off all cells is still reported, with (-1, -1) as its cell.
    in.mouse(QEvent::MouseButtonRelease, QPoint(390, 290), Qt::NoModifier, Qt::RightButton);
    EXPECT_EQ(in.owner.heard, (Notes{{NM_RCLICK, 2, 2}, {NM_RCLICK, -1, -1}}));
}

TEST(GridMouse, ResizingAColumnAtItsDivider)
{
    struct Case {
        const char* what;
        int from, to;
        bool allowHide;
        int width;
    };
    // Column 1 starts at x = 50 and its divider is at 100. The pointer is released one pixel
    // before the end position, so 130 gives 129 - 50 = 79. Released at 99, where it was pressed,
    // the width stays 50 and isn't recomputed to 49. Past the left edge the width stops at 0, or
    // at 1 when columns can't be hidden.
    const Case cases[] = {
        {"wider", 100, 130, true, 79},
        {"released where it started", 100, 100, true, 50},
        {"dragged past its left edge, hideable", 100, 40, true, 0},
        {"dragged past its left edge, not hideable", 100, 40, false, 1},
    };
    for (const Case& c : cases) {
        Input in(false);
        in.grid.EnableColumnHide(c.allowHide);
        // The move has to come before the press: hovering near the divider sets the mode that
        // makes the press start a resize.
        in.mouse(QEvent::MouseMove, QPoint(c.from - 1, 10));
        EXPECT_EQ(in.grid.GetMouseMode(), MOUSE_OVER_COL_DIVIDE) << c.what;
        in.mouse(QEvent::MouseButtonPress, QPoint(c.from - 1, 10));
        EXPECT_EQ(in.grid.GetMouseMode(), MOUSE_SIZING_COL) << c.what;
        in.mouse(QEvent::MouseMove, QPoint(c.to - 1, 10));
        in.mouse(QEvent::MouseButtonRelease, QPoint(c.to - 1, 10));
        EXPECT_EQ(in.grid.GetColumnWidth(1), c.width) << c.what;
        EXPECT_EQ(in.grid.GetMouseMode(), MOUSE_NOTHING) << c.what;
    }
}

TEST(GridMouse, DoubleClickOnADividerFitsTheColumn)
{
    Input in;
    in.grid.SetItemText(2, 2, "a text much wider than fifty pixels");
    // The divider right of hidden column 3 fits column 2, the nearest shown one.
    in.mouse(QEvent::MouseMove, QPoint(150, 10));
    ASSERT_EQ(in.grid.GetMouseMode(), MOUSE_OVER_COL_DIVIDE);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(150, 10), QPointF(in.grid.viewport()->mapToGlobal(QPoint(150, 10))),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(in.grid.viewport(), &dbl);
    // The exact width depends on the font, so the test asks for clearly more than the old 50
    // pixels.
    EXPECT_GT(in.grid.GetColumnWidth(2), 100);
    // Column 3 has its right edge at the same x = 150, and it must stay hidden and not be fitted
    // in place of column 2.
    EXPECT_EQ(in.grid.GetColumnWidth(3), 0);
}

TEST(GridMouse, WheelAddsUpPartialSteps)
{
    GridOwner owner;
    CTableCtrl grid(100, 2, 1, 0, &owner);
    grid.setFrameShape(QFrame::NoFrame);
    grid.resize(200, 200);
    owner.show();
    for (int r = 0; r < 100; ++r)
        grid.SetRowHeight(r, 20);
    // The scroll range has to take in the new heights: 100 rows of 20 are 2000 pixels in a grid
    // 200 high.
    grid.ResetScrollBars();
    grid.SetMouseScrollLines(1);
    // A full wheel step is 120. Half a step scrolls nothing but is remembered, and the second half
    // completes one line of 20 pixels.
    grid.OnMouseWheel(-60);
    EXPECT_EQ(grid.GetScrollPos32(SB_VERT), 0);
    grid.OnMouseWheel(-60);
    EXPECT_EQ(grid.GetScrollPos32(SB_VERT), 20);
    grid.SetMouseScrollLines(3);
    // Three lines a step are 60 pixels, so 20 becomes 80, and the step back returns to 20.
    grid.OnMouseWheel(-120);
    EXPECT_EQ(grid.GetScrollPos32(SB_VERT), 80);
    grid.OnMouseWheel(120);
    EXPECT_EQ(grid.GetScrollPos32(SB_VERT), 20);
    // Page scrolling takes page steps only.
    grid.SetMouseScrollLines(-1);
    grid.OnMouseWheel(-120);
    // A page is the viewport height less the 20 pixels of one row, counted from the 20 already
    // scrolled.
    EXPECT_EQ(grid.GetScrollPos32(SB_VERT), 20 + grid.viewport()->height() - 20);
}

namespace {

// A grid that records its drags instead of running the platform's.
class RecordingGrid : public CTableCtrl
{
public:
    using CTableCtrl::CTableCtrl;
    // A real drag would block until the user lets go. This one returns at once and copies the text
    // out, because the data is freed when the call ends.
    Qt::DropAction ExecDrag(std::unique_ptr<QMimeData> data) override
    {
        dragged << data->text();
        return answer;
    }
    QStringList dragged;
    // The action reported as the drag's outcome. The grid acts on it: a copy leaves the cells
    // alone, a move empties them.
    Qt::DropAction answer = Qt::CopyAction;
};

} // namespace

TEST(GridMouse, DragSelectionScrollsWhileThePointerIsBelowTheGrid)
{
    GridOwner owner;
    CTableCtrl grid(40, 3, 1, 1, &owner);
    owner.resize(300, 200);
    grid.setFrameShape(QFrame::NoFrame);
    grid.setGeometry(0, 0, 300, 200);
    for (int r = 0; r < 40; ++r)
        grid.SetRowHeight(r, 20);
    owner.show();
    RECT r;
    grid.GetCellRect(2, 1, r);
    // Five pixels inside the cell keeps the press clear of the dividers, where it could start a
    // resize.
    const QPoint start(r.left + 5, r.top + 5);
    const QPoint below(start.x(), grid.viewport()->height() + 30);
    const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        sendLeftMouse(grid, type, at, buttons);
    };
    send(QEvent::MouseButtonPress, start, Qt::LeftButton);
    // Events sent by hand don't move the real cursor. Just one move follows, so the later
    // scrolling can't rely on new events to learn where the pointer is.
    QCursor::setPos(grid.viewport()->mapToGlobal(below));
    send(QEvent::MouseMove, below, Qt::LeftButton);
    // Read after the move, so the five rows waited for below are scrolled with no further event
    // from the test.
    const int firstTop = grid.GetTopLeftScrollCell().row;
    // The timer keeps scrolling and stretching the selection down.
    EXPECT_TRUE(QTest::qWaitFor([&] { return grid.GetTopLeftScrollCell().row >= firstTop + 5; }, 5000));
    send(QEvent::MouseButtonRelease, below, Qt::NoButton);
    const CCellSpan range = selection(grid);
    // The selection stays anchored at row 2, the row of the press, though the grid has scrolled
    // since.
    EXPECT_EQ(range.minRow, 2);
    EXPECT_GE(range.maxRow, firstTop + 5);
    // Released: the scrolling stops.
    const int stoppedAt = grid.GetTopLeftScrollCell().row;
    // Waits long enough for a timer still running to scroll again; an unchanged top row shows that
    // the release stopped it.
    QTest::qWait(100);
    EXPECT_EQ(grid.GetTopLeftScrollCell().row, stoppedAt);
}

TEST(GridMouse, DragStartsOnlyAfterTheStartDistance)
{
    GridOwner owner;
    RecordingGrid grid(4, 3, 1, 1, &owner);
    owner.resize(300, 200);
    grid.setFrameShape(QFrame::NoFrame);
    grid.setGeometry(0, 0, 300, 200);
    owner.show();
    grid.EnableDragAndDrop(true);
    grid.SetItemText(1, 1, "x");
    // The press must fall on a cell that is already selected: there it may begin a drag, while
    // elsewhere it would begin a new selection.
    grid.SetSelectedRange(1, 1, 1, 1);
    RECT r;
    grid.GetCellRect(1, 1, r);
    const QPoint p(r.left + 5, r.top + 5);
    const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        sendLeftMouse(grid, type, at, buttons);
    };
    send(QEvent::MouseButtonPress, p, Qt::LeftButton);
    // One pixel is less than the platform's start distance, so this counts as an unsteady hand and
    // not as a drag.
    send(QEvent::MouseMove, p + QPoint(1, 0), Qt::LeftButton);
    EXPECT_TRUE(grid.dragged.isEmpty());
    send(QEvent::MouseMove, p + QPoint(QApplication::startDragDistance() + 1, 0), Qt::LeftButton);
    EXPECT_EQ(grid.dragged, QStringList({"x"}));
    EXPECT_EQ(owner.codes(GRIDN_BEGINDRAG), (Notes{{GRIDN_BEGINDRAG, 1, 1}}));
    EXPECT_EQ(grid.GetItemText(1, 1), "x") << "a copy leaves the cells";

    // A move empties the dragged cells, through the owner's veto.
    grid.answer = Qt::MoveAction;
    // Called directly, without the mouse. The selection is still (1,1), so the same cell is
    // dragged and then emptied.
    grid.OnBeginDrag();
    EXPECT_EQ(grid.GetItemText(1, 1), "");
}

// ---------------------------------------------------------------------------
// The in-place editor

namespace {

// Null when no editor is open. It is looked up afresh each time because an edit that ends may be
// followed by a new editor on another cell.
CCellEdit* editor(CTableCtrl& grid)
{
    return grid.viewport()->findChild<CCellEdit*>();
}

// The second pass picks up work queued during the first, as when the end of one edit opens the
// next.
void settle()
{
    QApplication::processEvents();
    QApplication::processEvents();
}

} // namespace

TEST(GridEditor, TypingStartsAnEditThatReplacesTheText)
{
    Input in;
    in.grid.SetFocusCell(1, 1);
    // The typed letter does two things: it opens the editor and becomes its first character, so
    // the old "11" is gone.
    in.key(Qt::Key_X);
    settle();
    CCellEdit* edit = editor(in.grid);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), "x");
    EXPECT_TRUE(in.grid.IsItemEditing(1, 1));
    QTest::keyClick(edit, Qt::Key_Return);
    settle();
    EXPECT_EQ(in.grid.GetItemText(1, 1), "x");
    EXPECT_FALSE(in.grid.IsItemEditing(1, 1));
    // One notification for the whole edit: Return and the closing of the editor must not each
    // report the end.
    EXPECT_EQ(in.owner.codes(GRIDN_ENDLABELEDIT), (Notes{{GRIDN_ENDLABELEDIT, 1, 1}}));
    EXPECT_TRUE(in.grid.GetItemState(1, 1) & GVIS_MODIFIED);
}

TEST(GridEditor, CharactersThatShareNumbersWithKeysAreTyped)
{
    // As character codes these equal the Windows key codes of Down, Page Up, Left and Up: '(' is
    // 40, and so is Down. Typing one must open the editor and leave the focus where it is.
    for (const char* typed : {"(", "!", "%", "&"}) {
        Input in;
        in.grid.SetFocusCell(1, 1);
        QTest::keyClicks(&in.grid, QString::fromLatin1(typed));
        settle();
        CCellEdit* edit = editor(in.grid);
        ASSERT_NE(edit, nullptr) << typed;
        EXPECT_EQ(edit->text(), QString::fromLatin1(typed));
        EXPECT_EQ(in.grid.GetFocusCell(), CCellPos(1, 1)) << typed;
    }
}

TEST(GridEditor, KeyTable)
{
    struct Case {
        const char* what;
        int startKey; // 0: F2
        std::vector<int> keys;
        QString text;        // of cell (1,1) afterwards
        CCellPos focus;      // afterwards
        bool editingNext;    // an editor is open on the new focus cell
        int endNotes;        // end-of-edit notifications heard
    };
    // Every case starts from the text "11". Backspace opens the editor on the old text less its
    // last character, a letter replaces the text. The end is reported when a changed text is
    // accepted: Esc gives no note, and neither does Return after F2, since "11" is unchanged. Down
    // leaves an edit begun by typing, but Left stays inside one begun with F2.
    const Case cases[] = {
        {"backspace deletes the last character", Qt::Key_Backspace, {Qt::Key_Return}, "1", {1, 1}, false, 1},
        {"esc restores the text", Qt::Key_X, {Qt::Key_Escape}, "11", {1, 1}, false, 0},
        {"tab moves on and edits there", Qt::Key_X, {Qt::Key_Tab}, "x", {1, 2}, true, 1},
        {"an arrow ends a typed edit and moves", Qt::Key_X, {Qt::Key_Down}, "x", {2, 1}, true, 1},
        {"an arrow moves the caret in a clicked edit", 0, {Qt::Key_Left, Qt::Key_Return}, "11", {1, 1}, false, 0},
    };
    for (const Case& c : cases) {
        Input in;
        in.grid.SetFocusCell(1, 1);
        in.key(c.startKey ? c.startKey : Qt::Key_F2);
        settle();
        for (int k : c.keys) {
            // Fetched again for each key, since the key before may have closed the editor.
            CCellEdit* edit = editor(in.grid);
            ASSERT_NE(edit, nullptr) << c.what;
            QTest::keyClick(edit, Qt::Key(k));
            settle();
        }
        EXPECT_EQ(in.grid.GetItemText(1, 1), c.text) << c.what;
        EXPECT_EQ(in.grid.GetFocusCell(), c.focus) << c.what;
        // With editingNext set, the focus cell must have an editor of its own; otherwise the edit
        // must be over.
        EXPECT_EQ(in.grid.IsItemEditing(c.focus.row, c.focus.col), c.editingNext) << c.what;
        EXPECT_EQ(static_cast<int>(in.owner.codes(GRIDN_ENDLABELEDIT).size()), c.endNotes) << c.what;
    }
}

TEST(GridEditor, OwnerVetoes)
{
    {
        Input in;
        // Refusing the begin means that no editor appears at all. Refusing the end, in the second
        // block, lets the user type and close the editor but leaves the cell at "11".
        in.owner.replies[GRIDN_BEGINLABELEDIT] = -1;
        in.grid.SetFocusCell(1, 1);
        in.key(Qt::Key_X);
        settle();
        EXPECT_EQ(editor(in.grid), nullptr);
    }
    {
        Input in;
        in.owner.replies[GRIDN_ENDLABELEDIT] = -1;
        in.grid.SetFocusCell(1, 1);
        in.key(Qt::Key_X);
        settle();
        ASSERT_NE(editor(in.grid), nullptr);
        QTest::keyClick(editor(in.grid), Qt::Key_Return);
        settle();
        EXPECT_EQ(in.grid.GetItemText(1, 1), "11");
        EXPECT_FALSE(in.grid.IsItemEditing(1, 1));
    }
}

TEST(GridEditor, NoEditWithCtrlOrEscOrOnAReadOnlyGrid)
{
    Input in;
    in.grid.SetFocusCell(1, 1);
    in.key(Qt::Key_Escape);
    in.key(Qt::Key_B, Qt::ControlModifier);
    settle();
    EXPECT_EQ(editor(in.grid), nullptr);
    // The same X key opens an editor on a writable grid, so its absence below is down to this
    // switch.
    in.grid.SetEditable(false);
    in.key(Qt::Key_X);
    settle();
    EXPECT_EQ(editor(in.grid), nullptr);
}

TEST(GridEditor, ClickIntoTheFocusCellEdits)
{
    Input in;
    // The first click just moves the focus here; an edit needs a click on a cell that has the
    // focus already.
    in.click(in.centre(2, 2));
    EXPECT_EQ(in.grid.GetFocusCell(), CCellPos(2, 2));
    EXPECT_EQ(editor(in.grid), nullptr);
    in.click(in.centre(2, 2), Qt::ControlModifier);
    EXPECT_EQ(editor(in.grid), nullptr) << "ctrl+click goes to the selection";
    in.click(in.centre(2, 2));
    settle();
    ASSERT_NE(editor(in.grid), nullptr);
    // An edit begun by a click keeps the cell's text, unlike one begun by typing.
    EXPECT_EQ(editor(in.grid)->text(), "22");
}

TEST(GridEditor, EditorGrowsWithTheTextUpToTheClientEdge)
{
    Input in;
    // With column 3 hidden, this last column runs from x = 150 to 200 in a viewport 400 wide, so
    // the editor has room to grow before it meets the edge.
    in.grid.SetFocusCell(1, 4);
    in.key(Qt::Key_W);
    settle();
    CCellEdit* edit = editor(in.grid);
    ASSERT_NE(edit, nullptr);
    const int before = edit->width();
    QTest::keyClicks(edit, QStringLiteral("WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW"));
    EXPECT_GT(edit->width(), before);
    // In Qt a rectangle's right() is its last pixel, hence the comparison with the width less one.
    EXPECT_LE(edit->geometry().right(), in.grid.viewport()->width() - 1);
    const int grown = edit->width();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->width(), grown) << "it never shrinks";
}

// The tip comes up for a clipped text while the application is the one in
// use, whichever of its widgets holds the keyboard focus: a window that a
// window manager has just activated may have no focus widget yet. It comes
// up under the pointer, in a window of its own, so the grid sees the
// pointer leave; that must not take the tip away.
TEST(GridTitleTip, ShownForAClippedTextWhileTheApplicationIsActive)
{
    const QString text = "a text that is far wider than its cell";
    const struct
    {
        const char* what;
        bool active;
        bool focused;
        bool shown;
    } cases[] = {
        {"active, the grid focused", true, true, true},
        {"active, no widget focused", true, false, true},
        {"no window of the application active", false, false, false},
    };
    for (const auto& c : cases) {
        Input in;
        in.grid.SetItemText(2, 2, text);
        in.owner.activateWindow();
        // Activation is up to the window system and comes later, so the test has to wait for it
        // before it touches the focus.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&in.owner)) << c.what;
        if (!c.focused) {
            // Leaves the window active but with no focus widget, the state a newly activated
            // window may be in.
            in.grid.clearFocus();
            ASSERT_EQ(QApplication::focusWidget(), nullptr) << c.what;
        }
        if (!c.active)
            QApplication::setActiveWindow(nullptr);
        CCellTip* tip = in.grid.GetTitleTip();
        // Cell (1,1) holds just "11", which fits its 50 pixels, so hovering there must show
        // nothing.
        in.mouse(QEvent::MouseMove, in.centre(1, 1));
        EXPECT_FALSE(tip->isVisible()) << c.what << ": the text fits";
        in.mouse(QEvent::MouseMove, in.centre(2, 2));
        ASSERT_EQ(tip->isVisible(), c.shown) << c.what;
        // The remaining checks are about hiding a visible tip, so they make no sense for the
        // inactive case.
        if (!c.shown)
            continue;
        // The tip shows the text with a space at each end.
        EXPECT_EQ(tip->ShownText(), " " + text + " ");
        // The pointer is over the tip now; the grid hears it leave.
        QCursor::setPos(tip->geometry().center());
        // The same event is sent twice with the cursor in different places: over the tip it must
        // keep the tip, elsewhere it must hide it. So the cursor has to be placed before each
        // sending.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(in.grid.viewport(), &leave);
        EXPECT_TRUE(tip->isVisible()) << c.what << ": left for the tip";
        in.grid.OnVScroll(SB_LINEDOWN);
        EXPECT_FALSE(tip->isVisible()) << c.what << ": a scroll hides it";
        // Leaving the grid elsewhere hides it.
        in.mouse(QEvent::MouseMove, in.centre(2, 2));
        ASSERT_TRUE(tip->isVisible()) << c.what;
        QCursor::setPos(in.owner.mapToGlobal(QPoint(390, 290)));
        QApplication::sendEvent(in.grid.viewport(), &leave);
        EXPECT_FALSE(tip->isVisible()) << c.what << ": left the grid";
    }
}

// A text wider than the screen is wrapped onto more lines within the
// screen, so none of it is out of sight.
TEST(GridTitleTip, ATextWiderThanTheScreenWrapsWithinIt)
{
    Input in;
    in.owner.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&in.owner));
    // The available geometry leaves out areas such as task bars, which the tip must keep clear of
    // as well.
    const QRect screen = in.owner.screen()->availableGeometry();
    QString text = "Not uploaded in this run (tried again by the next one):";
    // The text grows until it is at least two screens wide, so one line can't hold it whatever the
    // font or the screen. The spaces between the names give it places to wrap.
    for (int i = 0; QFontMetrics(in.grid.font()).horizontalAdvance(text) < 2 * screen.width(); ++i)
        text += QString(" cut%1.jpg,").arg(i);
    in.grid.SetItemText(2, 2, text);
    in.mouse(QEvent::MouseMove, in.centre(2, 2));
    CCellTip* tip = in.grid.GetTitleTip();
    ASSERT_TRUE(tip->isVisible());
    EXPECT_TRUE(screen.contains(tip->geometry())) << tip->geometry().x() << "," << tip->geometry().width();
    EXPECT_GE(tip->height(), 2 * QFontMetrics(in.grid.font()).height()) << "more than one line";
}

// The room ExpandLastColumn gives the last column belongs to the window:
// it goes when the grid narrows, and what is stored is the column's own
// width. A width the program or the user gives replaces it.
TEST(GridSizing, TheRoomGivenToTheLastColumnIsNotItsOwn)
{
    Input in(false);
    in.grid.ExpandLastColumn();
    // Five columns of 50 leave 150 of the 400 pixels free, and the last column takes them on top
    // of its own 50.
    const int filled = in.grid.GetColumnWidth(4);
    EXPECT_EQ(in.grid.GetVirtualWidth(), in.grid.viewport()->width());
    EXPECT_GT(filled, 50);
    EXPECT_EQ(in.grid.ColumnWidthsToStore()[4], 50);
    // Wider, then narrower again: the column follows, never below its own.
    for (const int width : {900, 300, 150}) {
        // At 900 and 300 the columns fill the window. At 150 they can't shrink below their own
        // five times 50, so the total stays at 250 and the grid is wider than its viewport.
        in.grid.resize(width, 300);
        in.grid.ExpandLastColumn();
        EXPECT_EQ(in.grid.GetVirtualWidth(), std::max<long long>(in.grid.viewport()->width(), 250)) << width;
        EXPECT_EQ(in.grid.ColumnWidthsToStore()[4], 50) << width;
    }
    in.grid.resize(400, 300);
    in.grid.ExpandLastColumn();
    // The width given here replaces both the filled width and the old 50; expanding again adds
    // room but leaves 70 as the width to store.
    in.grid.SetColumnWidth(4, 70);
    EXPECT_EQ(in.grid.ColumnWidthsToStore()[4], 70);
    in.grid.ExpandLastColumn();
    EXPECT_EQ(in.grid.ColumnWidthsToStore()[4], 70);
}

// A column sized from its content takes the widest of its heading and the
// rows of the first screen, each time it is fitted, until a width is given:
// by the program (it keeps it), or by the user's drag (no automatic sizing
// touches it again).
TEST(GridSizing, ContentColumnsFitUntilAWidthIsGiven)
{
    Input in(false);
    // 400 rows make 8000 pixels in a grid 300 high, so row 399 is far outside the first screen.
    in.grid.SetRowCount(400); // 20 pixels a row: far more than a screen
    for (int r = 6; r < 400; ++r) {
        in.grid.SetRowHeight(r, 20);
        in.grid.SetItemText(r, 1, "x");
    }
    // Asks the cell itself for the width of its content, so the expected widths hold for any font.
    const auto extent = [&](int row, int col) { return in.grid.GetCell(row, col)->GetCellExtent(nullptr).width(); };
    in.grid.SetItemText(0, 2, "a heading wider than fifty pixels");
    in.grid.SetItemText(2, 1, "a row wider than fifty");
    in.grid.SetItemText(399, 1, "a row far below the first screen, wider than every other");
    in.grid.SetColumnFitsContent(1);
    in.grid.SetColumnFitsContent(2);
    // Marking a column doesn't size it; this call does. Column 1 takes its width from row 2 and
    // ignores the wider text in row 399, column 2 takes it from its heading.
    in.grid.FitColumnsToContent();
    EXPECT_EQ(in.grid.GetColumnWidth(1), extent(2, 1));
    EXPECT_EQ(in.grid.GetColumnWidth(2), extent(0, 2));
    EXPECT_EQ(in.grid.GetColumnWidth(4), 50) << "a column with a width of its own";

    // Fitted again to the rows it holds now, narrower too.
    in.grid.SetItemText(2, 1, "21");
    // With the long text gone, the wider of the heading "01" and the cell "21" decides, so a
    // fitted column can also shrink.
    in.grid.FitColumnsToContent();
    EXPECT_EQ(in.grid.GetColumnWidth(1), std::max(extent(0, 1), extent(2, 1)));
    in.grid.SetItemText(3, 1, "a changed text, wider");
    // Looks at the one changed cell and doesn't measure the first screen again.
    in.grid.WidenColumnToCell(3, 1);
    EXPECT_EQ(in.grid.GetColumnWidth(1), extent(3, 1));

    // The user drags column 1 to 60 pixels: it stays so.
    RECT r;
    ASSERT_TRUE(in.grid.GetCellRect(0, 1, r));
    in.mouse(QEvent::MouseMove, QPoint(r.right, 10));
    ASSERT_EQ(in.grid.GetMouseMode(), MOUSE_OVER_COL_DIVIDE);
    in.mouse(QEvent::MouseButtonPress, QPoint(r.right, 10));
    // The new width is the pointer's distance from the column's left edge, here 60.
    in.mouse(QEvent::MouseMove, QPoint(r.left + 60, 10));
    in.mouse(QEvent::MouseButtonRelease, QPoint(r.left + 60, 10));
    ASSERT_EQ(in.grid.GetColumnWidth(1), 60);
    EXPECT_EQ(in.grid.ColumnWidthFrom(1), CTableCtrl::WidthFrom::User);
    // Each of the four automatic ways is tried in turn. Rows 3 and 399 hold texts wider than 60
    // pixels, so any way that ignored the user's width would show.
    in.grid.FitColumnsToContent();
    in.grid.AutoSizeVisibleColumns(3);
    in.grid.AutoSizeColumnsFromRows({0, 2, 3});
    in.grid.WidenColumnToCell(399, 1);
    EXPECT_EQ(in.grid.GetColumnWidth(1), 60);

    // A width the program gives ends the fitting too.
    in.grid.SetColumnWidth(2, 70);
    in.grid.FitColumnsToContent();
    EXPECT_EQ(in.grid.GetColumnWidth(2), 70);
}

// The profile's widths: read only when column 0 has one; a column without
// one either keeps its default or fits its content; what is stored leaves a
// fitted column to fit again, unless column 0 must carry the others.
TEST(GridSizing, StoredWidthsAndContentColumns)
{
    using From = CTableCtrl::WidthFrom;
    // Short names to keep the table below readable.
    constexpr From S = From::Set, C = From::Content;
    struct Case
    {
        const char* what;
        // A 0 means that no width is stored. When column 0 has none, the others are ignored, so
        // the 90 in the second case has no effect and column 1 gets its default.
        std::vector<int> stored;
        // One bit for each column: bit 3 set lets column 3 fit its content, and 0xF lets all four.
        // A stored width wins over the bit, as the 77 for column 3 shows.
        std::uint32_t fit;
        // The widths before any fitting: the defaults when nothing usable is stored, otherwise the
        // stored ones, with the grid's 50 left where a column has none.
        std::vector<int> widths;
        std::vector<From> from;
        // A 0 lets the column fit again next time, and -1 stands for whatever width column 0 was
        // fitted to. In the last case column 0 can't be stored as 0, or the widths of columns 1 to
        // 3 would be ignored when read back.
        std::vector<int> toStore; // after FitColumnsToContent
    };
    // The grid starts with 50 a column; the defaults are 140, 140, 32, 140.
    const Case cases[] = {
        {"none stored", {0, 0, 0, 0}, 1u << 3, {140, 140, 32, 140}, {S, S, S, C}, {140, 140, 32, 0}},
        {"none stored, all fit", {0, 90, 0, 0}, 0xF, {140, 140, 32, 140}, {C, C, C, C}, {0, 0, 0, 0}},
        {"stored", {201, 0, 33, 0}, 1u << 3, {201, 50, 33, 50}, {S, S, S, C}, {201, 50, 33, 0}},
        {"stored beats fitting", {201, 0, 0, 77}, 0xF, {201, 50, 50, 77}, {S, C, C, S}, {201, 0, 0, 77}},
        {"column 0 carries the others", {0, 0, 0, 0}, 1u << 0, {140, 140, 32, 140}, {C, S, S, S}, {-1, 140, 32, 140}},
    };
    for (const Case& c : cases) {
        GridOwner owner;
        CTableCtrl grid(3, 4, 1, 0, &owner);
        for (int col = 0; col < 4; ++col)
            grid.SetColumnWidth(col, 50);
        grid.SetItemText(0, 0, "Name");
        grid.SetItemText(1, 3, "Synced on 12/13/2026 11:59:59 PM");
        grid.ApplyStoredColumnWidths(c.stored, {140, 140, 32, 140}, c.fit);
        std::vector<int> widths;
        std::vector<From> from;
        for (int col = 0; col < 4; ++col) {
            widths.push_back(grid.GetColumnWidth(col));
            from.push_back(grid.ColumnWidthFrom(col));
        }
        EXPECT_EQ(widths, c.widths) << c.what;
        EXPECT_EQ(from, c.from) << c.what;
        // Runs after the widths are compared, because it changes the content columns from their
        // starting width to the fitted one.
        grid.FitColumnsToContent();
        // A copy, since the -1 for column 0 is replaced by a width that is known only once the
        // column has been fitted.
        std::vector<int> toStore = c.toStore;
        for (int& w : toStore)
            if (w < 0)
                w = grid.GetColumnWidth(0); // the width it fitted to
        EXPECT_EQ(grid.ColumnWidthsToStore(), toStore) << c.what;
    }
}
