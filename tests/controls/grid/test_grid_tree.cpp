// Tree cells: levels, children, expanding and collapsing, the outline, and a
// list shaped like the synchronisation dialog's.
#include "controls/grid/TableTreeCell.h"
#include "core/ui/Contrast.h"
#include "tests/controls/grid/GridTestSupport.h"

#include <gtest/gtest.h>

// Qt
#include <QApplication>
#include <QMouseEvent>

using namespace zel::test;
using zel::draw::sysColor;

namespace {

// One heading row and eight data rows:
//   1 A        (level 1)
//   2   a1     (2)
//   3   a2     (2)
//   4 B        (1)
//   5   b1     (2, hidden)
//   6     b11  (3, hidden)
//   7 C        (1, the last row)
const std::vector<std::uint8_t> kLevels = {0x81, 0x82, 0x82, 0x81, 0x02, 0x03, 0x81};

struct Tree
{
    GridOwner owner;
    CTableCtrl grid{0, 2, 0, 0, &owner};
    // Declared after grid, so it is destroyed before the grid it was set up on; the grid in turn
    // goes before its parent, owner.
    CTableTreeColumn tree;
    int rowHeight = 0;

    // The length of levels gives the number of data rows and one heading row comes on top, so grid
    // row r takes levels[r - 1]. The set 0x80 bit marks a row as shown and the low bits hold its
    // level: 0x82 is a shown row of level 2, 0x03 a hidden one of level 3.
    explicit Tree(const std::vector<std::uint8_t>& levels = kLevels, const CellClass* cls = nullptr)
    {
        owner.resize(400, 300);
        grid.setFrameShape(QFrame::NoFrame);
        grid.setGeometry(0, 0, 400, 300);
        grid.SetColumnWidth(0, 200);
        owner.show();
        // EXPECT_TRUE, because gtest's fatal ASSERT_ macros return from the function and cannot be
        // used in a constructor.
        EXPECT_TRUE(tree.SetupTree(&grid, 0, static_cast<int>(levels.size()), 1, levels, true, false, cls));
        tree.RefreshTreeRows();
        // The height of an ordinary data cell, kept so that a test can check that a row shown
        // again gets its full height back.
        rowHeight = grid.GetDefaultCell(false, false)->GetHeight();
    }

    // Reads the tree's state from the grid alone: a hidden row is one of height 0. It starts at 1
    // because row 0 is the heading.
    std::vector<int> shown()
    {
        std::vector<int> rows;
        for (int r = 1; r < grid.GetRowCount(); ++r)
            if (grid.GetRowHeight(r) > 0)
                rows.push_back(r);
        return rows;
    }

    // Takes viewport coordinates and sends the events straight to the viewport, so the grid has
    // handled both when this returns. In Qt the buttons still held are those after the event: the
    // left one on the press, none on the release.
    void click(QPoint p)
    {
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent e(type, QPointF(p), QPointF(grid.viewport()->mapToGlobal(p)), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(grid.viewport(), &e);
        }
    }

    // BoxRect is relative to the cell, so the cell's own corner is added to get a viewport point
    // that click can use. The row must hold a tree cell, as the cast is used unchecked.
    QPoint boxCentre(int row)
    {
        auto* cell = dynamic_cast<CTableTreeCellBase*>(grid.GetCell(row, 0));
        RECT r;
        grid.GetCellRect(row, 0, r);
        const RECT box = cell->BoxRect();
        return QPoint(r.left + (box.left + box.right) / 2, r.top + (box.top + box.bottom) / 2);
    }
};

} // namespace

TEST(TreeCells, ChildrenTable)
{
    // In the set-up state row 4 has children, but its next row, 5, is hidden, so hidden is true
    // and shown is false. It is not last, because row 7 follows on the same level. Row 3 is last:
    // the next row is back on level 1. Row 0 is the heading and row 99 lies beyond the grid.
    Tree t;
    const struct {
        int row;
        bool result, hidden, shown, last;
    } cases[] = {
        {1, true, false, true, false},  {2, false, false, false, false}, {3, false, false, false, true},
        {4, true, true, false, false},  {5, true, true, false, true},    {6, false, false, false, true},
        {7, false, false, false, true}, {0, false, false, false, false}, {99, false, false, false, false},
    };
    for (const auto& c : cases) {
        // All three start as true, so a false afterwards proves that the call wrote it, even for a
        // row that is no tree row.
        bool hidden = true, shown = true, last = true;
        EXPECT_EQ(t.tree.TreeCellHasChildren(c.row, hidden, shown, last), c.result) << c.row;
        EXPECT_EQ(hidden, c.hidden) << c.row;
        EXPECT_EQ(shown, c.shown) << c.row;
        EXPECT_EQ(last, c.last) << c.row;
    }
}

TEST(TreeCells, ExpandCollapseAndOutlineAsRowHeights)
{
    struct Case {
        const char* what;
        std::function<void(CTableTreeColumn&)> act;
        std::vector<int> shown;
    };
    const Case cases[] = {
        {"as set up", [](CTableTreeColumn&) {}, {1, 2, 3, 4, 7}},
        {"expand shows only the direct children", [](CTableTreeColumn& t) { t.TreeExpandOrCollapse(4); },
         {1, 2, 3, 4, 5, 7}},
        {"collapse hides every deeper row", [](CTableTreeColumn& t) { t.TreeExpandOrCollapse(1); }, {1, 4, 7}},
        {"the last row has no next row", [](CTableTreeColumn& t) { t.TreeExpandOrCollapse(7); }, {1, 2, 3, 4, 7}},
        {"outline 1", [](CTableTreeColumn& t) { t.ShowOutline(1); }, {1, 4, 7}},
        {"outline 128 shows all", [](CTableTreeColumn& t) { t.ShowOutline(128); }, {1, 2, 3, 4, 5, 6, 7}},
        {"expand one level hides the grandchildren",
         [](CTableTreeColumn& t) {
             // Everything is opened first, so that row 6, the grandchild, is showing and has to be
             // hidden by ExpandOneLevel.
             t.ShowOutline(128);
             t.ExpandOneLevel(4);
             // ExpandOneLevel is followed by a refresh before the row heights are read;
             // ShowOutline and TreeExpandOrCollapse are read directly in the cases above.
             t.RefreshTreeRows();
         },
         {1, 2, 3, 4, 5, 7}},
    };
    for (const Case& c : cases) {
        // A fresh tree for each case, because the actions toggle: a row left open by one case
        // would be closed by the next.
        Tree t;
        c.act(t.tree);
        EXPECT_EQ(t.shown(), c.shown) << c.what;
        for (int r : c.shown)
            EXPECT_EQ(t.grid.GetRowHeight(r), t.rowHeight) << c.what << " row " << r;
    }
}

TEST(TreeCells, SetupRefusalsAndNoDataRows)
{
    GridOwner owner;
    CTableCtrl grid(5, 2, 1, 0, &owner);
    CTableTreeColumn tree;
    // The three levels match the three rows asked for, so the plain, non-tree cell class is what
    // gets refused.
    EXPECT_FALSE(tree.SetupTree(&grid, 0, 3, 1, {0x81, 0x81, 0x81}, true, false, CellClassOf<CTableCell>()));
    EXPECT_EQ(grid.GetRowCount(), 5) << "the grid is untouched";
    EXPECT_FALSE(tree.GetTreeReady());

    // The same object can be set up after a refusal. No data rows and two fixed ones give a grid
    // of 0 + 2 = 2 rows.
    EXPECT_TRUE(tree.SetupTree(&grid, 0, 0, 2, {}, true, false));
    EXPECT_EQ(grid.GetRowCount(), 2);
    EXPECT_EQ(grid.GetFixedRowCount(), 2);
    EXPECT_TRUE(tree.GetTreeReady());
    bool h, s, l;
    // Row 1 is the second heading row here, so it has no place in the tree.
    EXPECT_FALSE(tree.TreeCellHasChildren(1, h, s, l));
}

TEST(TreeCells, PressOnTheBoxExpandsAndCollapses)
{
    Tree t;
    t.click(t.boxCentre(4));
    // Only the direct child, row 5, appears; row 6, one level deeper, needs a press on its own
    // parent's box.
    EXPECT_EQ(t.shown(), (std::vector<int>{1, 2, 3, 4, 5, 7}));
    t.click(t.boxCentre(4));
    EXPECT_EQ(t.shown(), (std::vector<int>{1, 2, 3, 4, 7}));
    // A press beside the box changes nothing.
    RECT r;
    t.grid.GetCellRect(4, 0, r);
    // 150 is still inside the 200 pixel wide column 0, so the press reaches the same tree cell,
    // only away from its box.
    t.click(QPoint(r.left + 150, r.top + 5));
    EXPECT_EQ(t.shown(), (std::vector<int>{1, 2, 3, 4, 7}));
}

TEST(TreeCells, OutlineIsDrawn)
{
    Tree t;
    // The shadow shade where it shows on the rows, else one that does.
    const QColor line = zel::ui::visibleMarkColour(sysColor(COLOR_WINDOW), sysColor(COLOR_BTNSHADOW));
    const QImage image = grabGrid(t.grid);
    RECT column;
    t.grid.GetCellRect(1, 0, column);
    const int indent1 = dynamic_cast<CTableTreeCellBase*>(t.grid.GetCell(1, 0))->IndentWidth();
    // A strip two level-1 indents wide, from the first data row downwards, so that it takes in the
    // outline of the deeper rows too.
    EXPECT_GT(countPixels(image, RECT{0, column.top, indent1 * 2, 299}, line), 0);
    // Row 4 is collapsed: its box shows a plus, a vertical stroke at its centre.
    const QPoint c = t.boxCentre(4);
    // Two pixels above the centre only the plus has a stroke; the centre itself lies on the
    // horizontal stroke that plus and minus share. The checks on row 1 below rely on the same
    // difference.
    EXPECT_EQ(image.pixelColor(c.x(), c.y() - 2).rgb(), line.rgb());
    // Row 1 is expanded: a minus only.
    const QPoint e = t.boxCentre(1);
    EXPECT_EQ(image.pixelColor(e.x(), e.y()).rgb(), line.rgb());
    EXPECT_NE(image.pixelColor(e.x(), e.y() - 2).rgb(), line.rgb());

    t.tree.SetTreeLines(false);
    const QImage plain = grabGrid(t.grid);
    // Without tree lines the box goes as well: the pixel that was on the plus shows the plain
    // window colour.
    EXPECT_EQ(plain.pixelColor(c.x(), c.y() - 2).rgb(), sysColor(COLOR_WINDOW).rgb());
}

TEST(TreeCells, SynchronisationShapedList)
{
    // Three galleries of two images; the current one (B) checked and open.
    const std::vector<std::uint8_t> levels = {0x81, 0x02, 0x02, 0x81, 0x02, 0x02, 0x81, 0x02, 0x02};
    // Locals are destroyed in reverse order, so declaring data before t makes the grid's cells go
    // first.
    CTableBtnData data; // outlives the grid's cells
    Tree t(levels, CellClassOf<CTableTreeBtnCell>());
    data.SetGrid(&t.grid);
    const int width = t.grid.GetColumnWidth(0) * 3 / 4;
    const auto gallery = [&](int row) { return dynamic_cast<CTableTreeBtnCell*>(t.grid.GetCell(row, 0)); };
    for (int row : {1, 4, 7}) {
        ASSERT_NE(gallery(row), nullptr);
        gallery(row)->SetBtnData(&data);
        gallery(row)->SetText(QStringLiteral("Gallery %1").arg(row));
        // Only row 4 starts checked. The button is 200 * 3 / 4 = 150 pixels wide, which leaves the
        // rest of the column for the indent.
        ASSERT_TRUE(gallery(row)->SetupBtn(0, DFC_BUTTON, row == 4 ? unsigned(DFCS_CHECKED) : 0u, 1, width, false));
    }
    // The order matters: the outline first closes every gallery, then row 4 alone is opened, and
    // the refresh turns the result into row heights.
    t.tree.ShowOutline(1);
    t.tree.ExpandOneLevel(4);
    t.tree.RefreshTreeRows();
    EXPECT_EQ(t.shown(), (std::vector<int>{1, 4, 5, 6, 7}));
    // An image row has no buttons: its name is still written.
    t.grid.SetItemText(5, 0, QStringLiteral("b1.jpg"));
    const QImage image = grabGrid(t.grid);
    RECT imageRow;
    t.grid.GetCellRect(5, 0, imageRow);
    // Skips the indent, so that dark outline pixels are not taken for text. The loops also stay
    // clear of the cell's edges, where grid lines run.
    imageRow.left += gallery(5)->IndentWidth();
    int ink = 0;
    for (int y = imageRow.top + 1; y < imageRow.bottom - 1; ++y)
        for (int x = imageRow.left; x < imageRow.right - 1; ++x)
            ink += qGray(image.pixel(x, y)) < 96 ? 1 : 0;
    EXPECT_GT(ink, 10);

    // A click on gallery A's box ticks it.
    RECT r;
    t.grid.GetCellRect(1, 0, r);
    // Cell edge, then indent, then the button's margin give the left edge of the check box; 5 more
    // pixels land inside it.
    const int x = r.left + gallery(1)->IndentWidth() + static_cast<int>(data.GetMargin(1, 0)) + 5;
    t.click(QPoint(x, (r.top + r.bottom) / 2));
    EXPECT_EQ(gallery(1)->GetButtonState(0), unsigned(DFCS_CHECKED));
    // The click must change the pressed cell only, so the other unchecked gallery is looked at
    // too.
    EXPECT_EQ(gallery(7)->GetButtonState(0), 0u);

    // "Select all" sets every box.
    for (int row : {1, 4, 7})
        gallery(row)->SetButtonState(0, DFCS_CHECKED);
    for (int row : {1, 4, 7})
        EXPECT_TRUE(gallery(row)->GetButtonState(0) & DFCS_CHECKED) << row;
    // Changing a button's state must leave the cell's text alone.
    EXPECT_EQ(t.grid.GetItemText(4, 0), "Gallery 4");
}

TEST(TreeCells, NamesStandBesideTheCheckBoxAndTheStateIcon)
{
    // The synchronisation dialog's default shape: column 0 of 140 pixels, a
    // gallery's check box three quarters as wide, a state icon in each row.
    const std::vector<std::uint8_t> levels = {0x81, 0x82};
    CTableBtnData data; // outlives the grid's cells
    zel::draw::ImageList icons;
    QPixmap red(16, 16);
    red.fill(Qt::red);
    icons.add(red);
    // Both data and icons are declared above, so they outlive the grid that uses them.
    Tree t(levels, CellClassOf<CTableTreeBtnCell>());
    t.grid.SetColumnWidth(0, 140);
    t.grid.SetImageList(&icons);
    data.SetGrid(&t.grid);
    auto* gallery = dynamic_cast<CTableTreeBtnCell*>(t.grid.GetCell(1, 0));
    ASSERT_NE(gallery, nullptr);
    gallery->SetBtnData(&data);
    // 140 * 3 / 4 = 105 pixels go to the check box, which leaves 35 for indent, icon and name
    // together.
    ASSERT_TRUE(gallery->SetupBtn(0, DFC_BUTTON, DFCS_CHECKED, 1, 140 * 3 / 4, false));
    t.grid.SetItemImage(1, 0, 0);
    t.grid.SetItemImage(2, 0, 0);
    t.tree.RefreshTreeRows();

    // Taken before any name is set, so a difference from the second picture within a cell can only
    // come from the name.
    const QImage bare = grabGrid(t.grid);
    t.grid.SetItemText(1, 0, QStringLiteral("Summer"));
    t.grid.SetItemText(2, 0, QStringLiteral("WWWWWWWW.jpg"));
    const QImage named = grabGrid(t.grid);
    for (int row : {1, 2}) {
        SCOPED_TRACE(row);
        RECT cell;
        ASSERT_TRUE(t.grid.GetCellRect(row, 0, cell));
        // The name is written inside the column...
        EXPECT_NE(bare.copy(cell.exclusive()), named.copy(cell.exclusive()));
        // ...and the icon stays whole beside it.
        EXPECT_EQ(countPixels(bare, cell, Qt::red), 16 * 16);
        // The icon is solid red, 16 * 16 = 256 pixels. A smaller count means that the text or the
        // column's edge has cut into it.
        EXPECT_EQ(countPixels(named, cell, Qt::red), 16 * 16);
    }
}
