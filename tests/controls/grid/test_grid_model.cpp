// The grid's table: cells, counts, fixed headings, rows, virtual mode and
// sorting.
#include "tests/controls/grid/GridTestSupport.h"

#include <gtest/gtest.h>

using zel::test::GridOwner;
using zel::test::Heard;

namespace {

// Each test builds its own Fixture, so no grid state carries over from one test to the next. The
// grid starts with no rows and no columns, and the test sizes it.
struct Fixture
{
    // The owner must stay above the grid: members are built in this order and destroyed in
    // reverse, so the owner exists before the grid receives its address and outlives it.
    GridOwner owner;
    CTableCtrl grid{0, 0, 0, 0, &owner};
};

} // namespace

TEST(GridModel, GetCellAnswersNullOutsideTheTable)
{
    Fixture f;
    f.grid.SetRowCount(3);
    f.grid.SetColumnCount(4);
    // With 3 rows and 4 columns the valid rows are 0 to 2 and the valid columns 0 to 3. The first
    // four cases step just past each edge; the last two are opposite corners.
    const struct {
        int row, col;
        bool exists;
    } cases[] = {{-1, 0, false}, {0, -1, false}, {3, 0, false}, {0, 4, false}, {0, 0, true}, {2, 3, true}};
    for (const auto& c : cases)
        EXPECT_EQ(f.grid.GetCell(c.row, c.col) != nullptr, c.exists) << c.row << "," << c.col;
    // Setters refuse an address outside; getters answer empty.
    EXPECT_FALSE(f.grid.SetItemText(3, 0, "x"));
    EXPECT_EQ(f.grid.GetItemText(3, 0), QString());
    // An answer of 0 does not prove the cell is missing, since a real cell can hold 0 too. The
    // size getters below use -1 instead.
    EXPECT_EQ(f.grid.GetItemData(-1, 0), 0);
    EXPECT_EQ(f.grid.GetRowHeight(3), -1);
    EXPECT_EQ(f.grid.GetColumnWidth(4), -1);
}

TEST(GridModel, FixedCountsSetAndClearTheStateBits)
{
    Fixture f;
    f.grid.SetRowCount(4);
    f.grid.SetColumnCount(3);
    // The colour goes in while row 1 is still a data row, so the later check for CLR_DEFAULT can
    // only pass if fixing the row overwrote it.
    f.grid.SetItemBackColour(1, 2, RGB(255, 0, 0));
    f.grid.SetFixedRowCount(2);
    f.grid.SetFixedColumnCount(1);
    // The four expectations separate the bits: 0x10 is set for both kinds of heading, 0x20 for a
    // fixed row and 0x40 for a fixed column. Cell (0, 0) is in both, which gives 0x70.
    EXPECT_EQ(f.grid.GetItemState(0, 0) & 0x70u, 0x70u);
    EXPECT_EQ(f.grid.GetItemState(1, 2) & 0x70u, 0x30u);
    EXPECT_EQ(f.grid.GetItemState(3, 0) & 0x70u, 0x50u);
    EXPECT_EQ(f.grid.GetItemState(3, 2) & 0x70u, 0u);
    // A row that becomes fixed takes the heading colours.
    EXPECT_EQ(f.grid.GetCell(1, 2)->GetBackClr(), CLR_DEFAULT);

    // Row 1 is released here. Cell (1, 2) loses its bits, while (1, 0) keeps 0x50 because column 0
    // is still fixed.
    f.grid.SetFixedRowCount(1);
    EXPECT_EQ(f.grid.GetItemState(1, 2) & 0x70u, 0u);
    EXPECT_EQ(f.grid.GetItemState(1, 0) & 0x70u, 0x50u);

    // Fewer rows than fixed ones lowers the fixed count; a fixed count above
    // the row count adds rows.
    f.grid.SetRowCount(0);
    EXPECT_EQ(f.grid.GetFixedRowCount(), 0);
    f.grid.SetFixedRowCount(2);
    EXPECT_EQ(f.grid.GetRowCount(), 2);
}

TEST(GridModel, NewRowsAndColumnsTakeTheirDefaultSizes)
{
    Fixture f;
    // The first argument picks the fixed-row default and the second the fixed-column one. The
    // sizes are set before the counts because rows and columns take them when they are created.
    f.grid.GetDefaultCell(false, true)->SetWidth(77);
    f.grid.GetDefaultCell(false, false)->SetHeight(19);
    f.grid.GetDefaultCell(true, false)->SetHeight(23);
    f.grid.SetColumnCount(2);
    f.grid.SetRowCount(2);
    EXPECT_EQ(f.grid.GetColumnWidth(1), 77); // the fixed-column default, even for data columns
    EXPECT_EQ(f.grid.GetRowHeight(1), 19);
    // Position -1 appends, and the answer is the new row's index.
    EXPECT_EQ(f.grid.InsertRow(QString(), -1), 2);
    EXPECT_EQ(f.grid.GetRowHeight(2), 23); // no heading: the fixed-row default
    EXPECT_EQ(f.grid.GetVirtualHeight(), 19 + 19 + 23);
    EXPECT_EQ(f.grid.GetVirtualWidth(), 154);

    // The flag is cleared first so that only the next call could raise it. InsertRow already
    // brought the count to 3.
    f.grid.SetModified(false);
    f.grid.SetRowCount(3);
    EXPECT_FALSE(f.grid.GetModified()) << "the same count changes nothing";
}

TEST(GridModel, InsertAndDeleteKeepTheFocusOnItsCell)
{
    // For an insert, result is the new row's index, or -1 when refused; for a delete, 1 means done
    // and 0 refused. A focusAfter of (-1, -1) means no focus is left.
    struct Case {
        const char* what;
        bool insert;
        int position;
        int result;
        CCellPos focusAfter;
    };
    // The cases start from six rows, one of them fixed, with the focus on (3, 1). Position 6
    // equals the row count, so inserting there is refused, although -1 appends a row that gets
    // that same index.
    const Case cases[] = {
        {"insert among the fixed rows", true, 0, -1, {3, 1}},
        {"insert at the row count", true, 6, -1, {3, 1}},
        {"insert above the focus", true, 2, 2, {4, 1}},
        {"insert below the focus", true, 5, 5, {3, 1}},
        {"append", true, -1, 6, {3, 1}},
        {"delete above the focus", false, 1, 1, {2, 1}},
        {"delete the focus row", false, 3, 1, {-1, -1}},
        {"delete below the focus", false, 5, 1, {3, 1}},
        {"delete outside", false, 6, 0, {3, 1}},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.grid.SetRowCount(6);
        f.grid.SetColumnCount(2);
        f.grid.SetFixedRowCount(1);
        // Column 1 records each row's first index, so the text "3" identifies the focused cell
        // wherever its row moves.
        for (int row = 0; row < 6; ++row)
            f.grid.SetItemText(row, 1, QString::number(row));
        f.grid.SetFocusCell(3, 1);
        if (c.insert)
            EXPECT_EQ(f.grid.InsertRow(QStringLiteral("new"), c.position), c.result) << c.what;
        else
            EXPECT_EQ(f.grid.DeleteRow(c.position), c.result != 0) << c.what;
        EXPECT_EQ(f.grid.GetFocusCell(), c.focusAfter) << c.what;
        if (f.grid.IsValid(c.focusAfter)) {
            EXPECT_EQ(f.grid.GetItemText(c.focusAfter.row, 1), "3") << c.what;
        }
        // The truth values count as 0 or 1: an accepted insert gives 7 rows, a successful delete
        // 5, and a refused call leaves 6.
        EXPECT_EQ(f.grid.GetRowCount(), 6 + (c.insert ? (c.result >= 0) : -(c.result != 0))) << c.what;
    }
}

TEST(GridModel, DeleteDataRowsKeepsTheHeadings)
{
    Fixture f;
    f.grid.SetRowCount(5);
    f.grid.SetColumnCount(2);
    f.grid.SetFixedRowCount(1);
    f.grid.SetItemText(0, 0, "heading");
    // The selection covers the data rows about to go, so any remnant would show up in the count
    // below.
    f.grid.SetSelectedRange(1, 0, 4, 1);
    EXPECT_TRUE(f.grid.DeleteDataRows());
    EXPECT_EQ(f.grid.GetRowCount(), 1);
    EXPECT_EQ(f.grid.GetItemText(0, 0), "heading");
    EXPECT_EQ(f.grid.GetSelectedCount(), 0);
}

namespace {

// A grid whose column 0 holds the sort keys and column 1 the row's first place.
void fillForSort(CTableCtrl& grid, const std::vector<QString>& keys)
{
    grid.SetColumnCount(2);
    // The extra row is the heading, so key i lands in row i + 1.
    grid.SetRowCount(static_cast<int>(keys.size()) + 1);
    grid.SetFixedRowCount(1);
    grid.SetItemText(0, 0, "Key");
    for (size_t i = 0; i < keys.size(); ++i) {
        grid.SetItemText(static_cast<int>(i) + 1, 0, keys[i]);
        // The first place tells equal keys apart after a sort, which the key text alone cannot do.
        grid.SetItemText(static_cast<int>(i) + 1, 1, QString::number(i));
        // Heights differ by row, 20 for the first key and 21 for the next, so a height left behind
        // by the sort is noticed.
        grid.SetRowHeight(static_cast<int>(i) + 1, 20 + static_cast<int>(i));
    }
}

QStringList column(const CTableCtrl& grid, int col)
{
    // The heading row is included, so expected lists begin with "Key" for column 0 and with an
    // empty text for column 1.
    QStringList out;
    for (int row = 0; row < grid.GetRowCount(); ++row)
        out << grid.GetItemText(row, col);
    return out;
}

} // namespace

TEST(GridModel, SortMovesWholeRowsAndKeepsEqualRowsInOrder)
{
    Fixture f;
    fillForSort(f.grid, {"b", "a", "b", "a", "C"});
    f.grid.SetSelectedRange(1, 0, 2, 1);
    f.grid.SetFocusCell(2, 1);
    ASSERT_TRUE(f.grid.SortItems(0, true));
    // Byte order: upper case first; equal keys keep their order.
    EXPECT_EQ(column(f.grid, 0), QStringList({"Key", "C", "a", "a", "b", "b"}));
    // Key "C" came from place 4, the two "a" from 1 and 3, the two "b" from 0 and 2.
    EXPECT_EQ(column(f.grid, 1), QStringList({"", "4", "1", "3", "0", "2"}));
    // Heights went with their rows.
    EXPECT_EQ(f.grid.GetRowHeight(1), 24);
    // Row 2 now holds the key from place 1, hence 20 + 1.
    EXPECT_EQ(f.grid.GetRowHeight(2), 21);
    EXPECT_EQ(f.grid.GetSortColumn(), 0);
    EXPECT_EQ(f.grid.GetSelectedCount(), 0);
    EXPECT_EQ(f.grid.GetFocusCell(), CCellPos(-1, -1));

    ASSERT_TRUE(f.grid.SortItems(0, false));
    // Descending order is not the ascending list reversed: the "b" rows still read 0, 2 and the
    // "a" rows 1, 3.
    EXPECT_EQ(column(f.grid, 1), QStringList({"", "0", "2", "1", "3", "4"}));
    EXPECT_FALSE(f.grid.GetSortAscending());
}

TEST(GridModel, SortWithTheOwnersComparison)
{
    Fixture f;
    fillForSort(f.grid, {"10", "9", "100"});
    // The comparison receives two cells passed as LPARAM and answers below, at or above zero.
    // Comparing numbers puts 9 before 10, where byte order would give 10, 100, 9.
    f.grid.SetCompareFunction([](LPARAM a, LPARAM b, LPARAM) {
        const int x = reinterpret_cast<CTableCellBase*>(a)->GetText().toInt();
        const int y = reinterpret_cast<CTableCellBase*>(b)->GetText().toInt();
        return x < y ? -1 : (x > y ? 1 : 0);
    });
    ASSERT_TRUE(f.grid.SortItems(0, true));
    EXPECT_EQ(column(f.grid, 0), QStringList({"Key", "9", "10", "100"}));
    // Changing a cell of the sort column forgets the order.
    f.grid.SetItemText(1, 0, "x");
    EXPECT_EQ(f.grid.GetSortColumn(), -1);
}

TEST(GridVirtual, CellsComeFromTheOwnerThroughOneSharedCell)
{
    Fixture f;
    f.grid.SetVirtualMode(true);
    f.grid.SetRowCount(100);
    f.grid.SetColumnCount(3);
    f.grid.SetFixedRowCount(1);
    // Text and data are computed from the address asked for, so an answer shows which cell was
    // requested: (7, 2) gives "7/2" and 72.
    f.owner.fill = [](GridItem& item) {
        item.strText = QStringLiteral("%1/%2").arg(item.row).arg(item.col);
        item.lParam = item.row * 10 + item.col;
    };
    CTableCellBase* first = f.grid.GetCell(5, 1);
    EXPECT_EQ(first->GetText(), "5/1");
    // This call refills the cell that first points to, so first now reads "0/2". A caller must
    // take what it needs from a virtual cell before asking for another.
    CTableCellBase* second = f.grid.GetCell(0, 2);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->GetText(), "0/2");
    // The fill function sets no state, so the fixed-row bits come from the grid itself.
    EXPECT_EQ(f.grid.GetItemState(0, 2) & 0x30u, 0x30u);
    EXPECT_EQ(f.grid.GetItemData(7, 2), 72);
    EXPECT_EQ(f.grid.GetItemText(7, 2), "7/2");
    EXPECT_EQ(f.grid.GetCell(100, 0), nullptr);

    // Nothing is stored: setters refuse, sorting refuses.
    EXPECT_FALSE(f.grid.SetItemText(5, 1, "x"));
    EXPECT_FALSE(f.grid.SetCellType(5, 1, CellClassOf<CTableCell>()));
    EXPECT_FALSE(f.grid.SortItems(1, true));
    EXPECT_FALSE(f.grid.IsEditable());

    // The selection bit still reaches the map, and the cell shows it.
    EXPECT_FALSE(f.grid.SetItemState(5, 1, GVIS_SELECTED));
    EXPECT_TRUE(f.grid.IsCellSelected(5, 1));
    EXPECT_TRUE(f.grid.GetItemState(5, 1) & GVIS_SELECTED);
}

TEST(GridVirtual, CallbackAnswersInsteadOfTheOwner)
{
    Fixture f;
    f.grid.SetVirtualMode(true);
    f.grid.SetRowCount(10);
    f.grid.SetColumnCount(1);
    LPARAM seen = 0;
    // The 42 given at registration comes back as data with the call. The lambda writes to seen by
    // reference, so seen must outlive the grid's use of it.
    f.grid.SetCallbackFunc(
        [&](GridDispInfo* info, LPARAM data) {
            seen = data;
            info->item.strText = "cb";
        },
        42);
    EXPECT_EQ(f.grid.GetItemText(3, 0), "cb");
    EXPECT_EQ(seen, 42);
    EXPECT_EQ(f.owner.displayRequests, 0);
}

TEST(GridVirtual, SelectionTellsRowsFarApart)
{
    Fixture f;
    f.grid.SetVirtualMode(true);
    // The count must exceed 65539 so that row 3 + 65536 exists. A selection key keeping only the
    // low 16 bits of the row would confuse it with row 3.
    f.grid.SetRowCount(70000);
    f.grid.SetColumnCount(2);
    f.grid.SetSelectedRange(3, 1, 3, 1);
    EXPECT_TRUE(f.grid.IsCellSelected(3, 1));
    EXPECT_FALSE(f.grid.IsCellSelected(3 + 65536, 1));
    EXPECT_EQ(f.grid.GetSelectedCellRange(), CCellSpan(3, 1, 3, 1));
}

TEST(GridVirtual, ShrinkingDropsTheSelectionOfRemovedRows)
{
    Fixture f;
    f.grid.SetVirtualMode(true);
    f.grid.SetRowCount(100);
    f.grid.SetColumnCount(2);
    f.grid.SetSelectedRange(10, 0, 90, 0);
    f.grid.SetRowCount(50);
    EXPECT_EQ(f.grid.GetSelectedCellRange(), CCellSpan(10, 0, 49, 0));
    // Growing back makes row 90 valid again, which would reveal a selection entry that was merely
    // hidden by the smaller count.
    f.grid.SetRowCount(100);
    EXPECT_FALSE(f.grid.IsCellSelected(90, 0));
}

TEST(GridModel, SetCellTypeKeepsTheAttributes)
{
    Fixture f;
    f.grid.SetRowCount(2);
    f.grid.SetColumnCount(2);
    f.grid.SetItemText(1, 1, "kept");
    f.grid.SetItemData(1, 1, 7);
    ASSERT_TRUE(f.grid.SetCellType(1, 1, FindCellClass("CTableDefaultCell")));
    EXPECT_EQ(f.grid.GetItemText(1, 1), "kept");
    EXPECT_TRUE(f.grid.GetCell(1, 1)->IsKindOf(CellClassOf<CTableDefaultCell>()));
    EXPECT_FALSE(f.grid.SetCellType(1, 1, CTableCellBase::classInfo())) << "an abstract class makes no cell";
    EXPECT_EQ(FindCellClass("NoSuchCell"), nullptr);
}

TEST(GridModel, ModifiedFlagAndCellBits)
{
    Fixture f;
    f.grid.SetRowCount(2);
    f.grid.SetColumnCount(2);
    f.grid.SetModified(false);
    f.grid.SetItemText(1, 1, "x");
    EXPECT_TRUE(f.grid.GetModified());
    EXPECT_TRUE(f.grid.GetItemState(1, 1) & GVIS_MODIFIED);
    // Clearing the table's flag also clears the bit in the cells.
    f.grid.SetModified(false);
    EXPECT_FALSE(f.grid.GetItemState(1, 1) & GVIS_MODIFIED);
}

TEST(GridNotify, NotificationsGoToTheOwnerElseTheParent)
{
    GridOwner parent;
    GridOwner other;
    CTableCtrl grid(2, 2, 0, 0, &parent);
    grid.SetDlgCtrlID(77);
    // The prepared reply must travel back through SendMessageToParent as its result.
    parent.replies[GRIDN_BEGINLABELEDIT] = -1;
    EXPECT_EQ(grid.SendMessageToParent(1, 0, GRIDN_BEGINLABELEDIT), -1);
    EXPECT_EQ(parent.heard, std::vector<Heard>({{GRIDN_BEGINLABELEDIT, 1, 0}}));
    grid.SetOwner(&other);
    grid.SendMessageToParent(0, 1, NM_CLICK);
    EXPECT_EQ(other.heard, std::vector<Heard>({{NM_CLICK, 0, 1}}));
    // The count is still one, so an owner replaces the parent as receiver instead of being told as
    // well.
    EXPECT_EQ(parent.heard.size(), 1u);

    // With neither owner nor parent the notification has no receiver and the answer is 0.
    CTableCtrl orphan(1, 1);
    EXPECT_EQ(orphan.SendMessageToParent(0, 0, NM_CLICK), 0);
}
