// The selected cells as text: copy, cut, paste, drops and the edit commands.
#include "controls/grid/CellEdit.h"
#include "tests/controls/grid/GridTestSupport.h"

#include <gtest/gtest.h>

// Qt
#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>

using namespace zel::test;

namespace {

// Three rows of four cells holding the letters a to l, no headings.
struct Letters
{
    // Declared before the grid, which takes its address: members are destroyed in reverse order,
    // so the grid goes while its owner still stands.
    GridOwner owner;
    CTableCtrl grid{3, 4, 0, 0, &owner};

    Letters()
    {
        // Four columns of 50 and three rows of 20 cover 200 x 60 pixels, so no cell needs
        // scrolling and a point such as (390, 190) lies on no cell.
        owner.resize(400, 200);
        grid.setFrameShape(QFrame::NoFrame);
        grid.setGeometry(0, 0, 400, 200);
        for (int r = 0; r < 3; ++r) {
            grid.SetRowHeight(r, 20);
            for (int c = 0; c < 4; ++c) {
                grid.SetColumnWidth(c, 50);
                // The letters run on across the rows: row 1, column 2 gives 'a' + 1 * 4 + 2, which
                // is 'g'.
                grid.SetItemText(r, c, QString(QChar('a' + r * 4 + c)));
            }
        }
        owner.show();
    }

    QString copied()
    {
        std::unique_ptr<QMimeData> data = grid.CopySelectionText();
        return data ? data->text() : QStringLiteral("<none>");
    }

    // Gives one string per row with a dot for an empty cell, so a letter's position still tells
    // its column: "..cd" has columns 0 and 1 empty.
    QStringList texts() const
    {
        QStringList out;
        for (int r = 0; r < 3; ++r) {
            QString line;
            for (int c = 0; c < 4; ++c)
                line += grid.GetItemText(r, c).isEmpty() ? QStringLiteral(".") : grid.GetItemText(r, c);
            out << line;
        }
        return out;
    }

    // The point is in viewport coordinates, as the drag and drop events sent to the viewport
    // expect.
    QPoint centre(int row, int col)
    {
        RECT r;
        grid.GetCellRect(row, col, r);
        return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
};

} // namespace

TEST(GridCopy, TextOfTheSelection)
{
    // A hidden row or column of -1 means that none is hidden.
    struct Case {
        const char* what;
        std::vector<CCellPos> selected;
        int hiddenColumn = -1;
        int hiddenRow = -1;
        QString text;
    };
    // The rectangle around the selection sets the fields: with (0,0) and (1,2) selected it is two
    // rows by three columns, so 'a' is followed by two tabs and 'g' preceded by two. A hidden
    // column drops its tab along with its text. Line breaks stand between rows, with none after
    // the last.
    const Case cases[] = {
        {"two rows of three", {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}}, -1, -1, "a\tb\tc\ne\tf\tg"},
        {"a hidden column leaves no field", {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}}, 1, -1, "a\tc\ne\tg"},
        {"a hidden row leaves no line", {{0, 0}, {1, 0}, {2, 0}}, -1, 1, "a\ni"},
        {"unselected cells give empty fields", {{0, 0}, {1, 2}}, -1, -1, "a\t\t\n\t\tg"},
        {"nothing selected", {}, -1, -1, "<none>"},
    };
    for (const Case& c : cases) {
        Letters l;
        // The state is set cell by cell because some cases select cells that form no rectangle.
        for (const CCellPos& cell : c.selected)
            l.grid.SetItemState(cell.row, cell.col, GVIS_SELECTED);
        // Width 0 is what hides a column. It is hidden after selecting, so its cells are still
        // marked selected and the copy itself has to leave them out.
        if (c.hiddenColumn >= 0)
            l.grid.SetColumnWidth(c.hiddenColumn, 0);
        if (c.hiddenRow >= 0)
            l.grid.SetRowHeight(c.hiddenRow, 0);
        EXPECT_EQ(l.copied(), c.text) << c.what;
    }
}

TEST(GridPaste, TextIntoTheCells)
{
    struct Case {
        const char* what;
        CCellPos target;
        QString text;
        QStringList after;
        int hiddenColumn = -1;
    };
    // Two kinds of emptiness differ here: after "p\t" the cell b keeps its text, while the empty
    // line in "1\n\n3" moves the paste on, so 3 lands in row 2 and row 1 stays "efgh". In the last
    // case q goes to column 2, past hidden column 1.
    const Case cases[] = {
        {"a comma also separates", {0, 0}, "1,2\t3", {"123d", "efgh", "ijkl"}},
        {"lines go down", {0, 1}, "x\ny", {"axcd", "eygh", "ijkl"}},
        {"fields are trimmed", {1, 0}, "  p \t q  ", {"abcd", "pqgh", "ijkl"}},
        {"a trailing separator writes nothing", {0, 0}, "p\t", {"pbcd", "efgh", "ijkl"}},
        {"fields past the last column are dropped", {0, 2}, "1\t2\t3\t4", {"ab12", "efgh", "ijkl"}},
        {"lines past the last row are dropped", {2, 0}, "1\n2\n3", {"abcd", "efgh", "1jkl"}},
        {"an empty line uses up a row", {0, 0}, "1\n\n3", {"1bcd", "efgh", "3jkl"}},
        {"a hidden column is skipped", {0, 0}, "p\tq", {"p.qd", "e.gh", "i.kl"}, 1},
    };
    for (const Case& c : cases) {
        Letters l;
        // The hidden cells are emptied first, so a field pasted into one by mistake would show up
        // as a letter in place of the dot.
        if (c.hiddenColumn >= 0) {
            l.grid.SetColumnWidth(c.hiddenColumn, 0);
            for (int r = 0; r < 3; ++r)
                l.grid.SetItemText(r, c.hiddenColumn, QString());
        }
        QMimeData data;
        data.setText(c.text);
        // The result is true even where fields or lines fall off the grid; what doesn't fit is no
        // failure.
        EXPECT_TRUE(l.grid.PasteClipboardText(c.target, &data, true)) << c.what;
        EXPECT_EQ(l.texts(), c.after) << c.what;
    }
}

TEST(GridPaste, RefusalsAndVetoes)
{
    Letters l;
    QMimeData data;
    data.setText("1\t2\t3");
    // The read-only cell sits in the middle of the pasted row. It still uses up its field, so 2 is
    // lost and 3 goes to column 2, not to column 1.
    l.grid.SetItemState(0, 1, GVIS_READONLY);
    EXPECT_TRUE(l.grid.PasteClipboardText(CCellPos(0, 0), &data, false));
    EXPECT_EQ(l.texts().first(), "1b3d") << "a read-only cell keeps its text, the others are pasted";

    // A reply of -1 to the end-of-edit notification refuses the new text. The paste still returns
    // true, so callers can't learn of a veto from the result.
    l.owner.replies[GRIDN_ENDLABELEDIT] = -1;
    data.setText("z");
    EXPECT_TRUE(l.grid.PasteClipboardText(CCellPos(1, 0), &data, false));
    EXPECT_EQ(l.grid.GetItemText(1, 0), "e") << "the owner's veto keeps the old text";

    // Three refusals follow: data that holds no text, a target that is read-only since the start
    // of this test, and a row beyond the three there are. The last two use valid text, so the
    // target alone is the reason.
    QMimeData image;
    image.setImageData(QImage(2, 2, QImage::Format_RGB32));
    EXPECT_FALSE(l.grid.PasteClipboardText(CCellPos(1, 0), &image, false));
    EXPECT_FALSE(l.grid.PasteClipboardText(CCellPos(0, 1), &data, false)) << "read-only target";
    EXPECT_FALSE(l.grid.PasteClipboardText(CCellPos(5, 0), &data, false));
}

TEST(GridCommands, EnableRules)
{
    // The first five flags set up the grid and the clipboard, the last four are the expected
    // states of the commands.
    struct Case {
        const char* what;
        bool editable, selected, focus, clipboardText, selection;
        bool cut, copy, paste, selectAll;
    };
    // Cut and copy follow the selection, paste follows the focus cell and the clipboard. A
    // read-only grid loses cut and paste but keeps copy; a grid with selection disabled keeps
    // paste alone.
    const Case cases[] = {
        {"all there", true, true, true, true, true, true, true, true, true},
        {"nothing selected", true, false, true, true, true, false, false, true, true},
        {"read-only grid", false, true, true, true, true, false, true, false, true},
        {"no focus cell", true, true, false, true, true, true, true, false, true},
        {"clipboard without text", true, true, true, false, true, true, true, false, true},
        {"selection disabled", true, false, true, true, false, false, false, true, false},
    };
    for (const Case& c : cases) {
        Letters l;
        // The clipboard is shared by the whole process, so it is set or cleared for each case;
        // otherwise text from the case before would enable paste.
        if (c.clipboardText)
            QApplication::clipboard()->setText("t");
        else
            QApplication::clipboard()->clear();
        if (c.selected)
            l.grid.SetSelectedRange(0, 0, 0, 1);
        if (c.focus)
            l.grid.SetFocusCell(1, 1);
        l.grid.SetEditable(c.editable);
        if (!c.selection)
            l.grid.EnableSelection(false);
        // Set again after the two switches above, so that the case has its focus cell whatever
        // they did to it.
        if (c.focus)
            l.grid.SetFocusCell(1, 1);
        EXPECT_EQ(l.grid.IsCommandEnabled(ID_EDIT_CUT), c.cut) << c.what;
        EXPECT_EQ(l.grid.IsCommandEnabled(ID_EDIT_COPY), c.copy) << c.what;
        EXPECT_EQ(l.grid.IsCommandEnabled(ID_EDIT_PASTE), c.paste) << c.what;
        EXPECT_EQ(l.grid.IsCommandEnabled(ID_EDIT_SELECT_ALL), c.selectAll) << c.what;
    }
}

TEST(GridCommands, CutCopyPasteThroughTheClipboard)
{
    Letters l;
    l.grid.SetSelectedRange(0, 0, 0, 1);
    l.grid.OnCommand(ID_EDIT_CUT);
    EXPECT_EQ(QApplication::clipboard()->text(), "a\tb");
    EXPECT_EQ(l.texts().first(), "..cd");
    // No focus cell is set here: the paste starts at the single selected cell (2,2), and the two
    // fields "a" and "b" fill columns 2 and 3.
    l.grid.SetSelectedRange(2, 2, 2, 2);
    l.grid.OnCommand(ID_EDIT_PASTE);
    EXPECT_EQ(l.texts().last(), "ijab");
    EXPECT_EQ(l.grid.GetSelectedCellRange(), CCellSpan(2, 2, 2, 3)) << "the pasted cells are selected";

    // OnCommand is called without asking IsCommandEnabled first, so the handler has to refuse by
    // itself.
    l.grid.SetEditable(false);
    l.grid.SetSelectedRange(1, 0, 1, 0);
    l.grid.OnCommand(ID_EDIT_CUT);
    EXPECT_EQ(l.grid.GetItemText(1, 0), "e") << "a read-only grid cuts nothing";
}

TEST(GridCommands, PasteWhileEditingGoesIntoTheEditor)
{
    Letters l;
    l.grid.setFocus();
    l.grid.SetFocusCell(1, 1);
    QTest::keyClick(&l.grid, Qt::Key_F2);
    QApplication::processEvents();
    // The editor is a child of the viewport, not of the grid widget itself. Pending events run
    // before the search, so that the opening is complete.
    CCellEdit* edit = l.grid.viewport()->findChild<CCellEdit*>();
    ASSERT_NE(edit, nullptr);
    QApplication::clipboard()->setText("zz");
    l.grid.OnCommand(ID_EDIT_PASTE);
    // F2 opens the editor on the old text "f", and the pasted text is added after it instead of
    // replacing the cell.
    EXPECT_EQ(edit->text(), "fzz");
    EXPECT_EQ(l.grid.GetItemText(1, 2), "g");
}

namespace {

// Plays a whole drag as enter, move and drop at one point. The drop is sent even if the grid
// turned down the enter or the move, so a refusal has to come from the drop handling too.
Qt::DropAction dropOn(CTableCtrl& grid, QPoint p, const QString& text, Qt::KeyboardModifiers mods, bool* accepted)
{
    QMimeData data;
    data.setText(text);
    QDragEnterEvent enter(p, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, mods);
    QApplication::sendEvent(grid.viewport(), &enter);
    QDragMoveEvent move(p, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, mods);
    QApplication::sendEvent(grid.viewport(), &move);
    QDropEvent drop(QPointF(p), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, mods);
    QApplication::sendEvent(grid.viewport(), &drop);
    *accepted = drop.isAccepted();
    return drop.dropAction();
}

} // namespace

TEST(GridDrag, PictureIsTheFocusCellWithTheDefaultBackTransparent)
{
    Letters l;
    QPoint hotSpot(-1, -1);
    EXPECT_TRUE(l.grid.CreateDragImage(&hotSpot).isNull()); // no focus cell
    EXPECT_EQ(hotSpot, QPoint(-1, -1));

    l.grid.SetItemBackColour(1, 2, 0x0000FF); // red, as 0x00BBGGRR
    l.grid.SetFocusCell(1, 2);
    const QPixmap picture = l.grid.CreateDragImage(&hotSpot);
    ASSERT_FALSE(picture.isNull());
    RECT cell;
    ASSERT_TRUE(l.grid.GetCellRect(1, 2, cell));
    EXPECT_EQ(picture.size(), QSize(cell.width(), cell.height()));
    // The hot spot is the lower right corner, so the picture hangs up and to the left of the
    // pointer.
    EXPECT_EQ(hotSpot, QPoint(cell.width(), cell.height()));
    const QImage image = picture.toImage();
    EXPECT_EQ(image.pixelColor(2, 2).rgb(), QColor(Qt::red).rgb()); // the cell's own back colour

    // A cell on the default back colour leaves that colour transparent.
    l.grid.SetFocusCell(0, 0);
    // The hot spot argument may be null when the caller has no use for it. The pixel read below is
    // near the upper right corner, to stay off the letter.
    const QImage plain = l.grid.CreateDragImage(nullptr).toImage();
    ASSERT_FALSE(plain.isNull());
    EXPECT_EQ(qAlpha(plain.pixel(plain.width() - 3, 2)), 0);
}

TEST(GridDrop, DropsPasteIntoTheCellUnderThePointer)
{
    Letters l;
    l.grid.EnableDragAndDrop(true);
    bool accepted = false;
    // Ctrl turns the drop into a copy, no modifier means a move. "x\ty" is split as in a paste, so
    // f and g are both replaced.
    EXPECT_EQ(dropOn(l.grid, l.centre(1, 1), "x\ty", Qt::ControlModifier, &accepted), Qt::CopyAction);
    EXPECT_TRUE(accepted);
    EXPECT_EQ(l.texts()[1], "exyh");
    EXPECT_FALSE(l.grid.GetItemState(1, 1) & GVIS_DROPHILITED) << "the highlight goes with the drop";

    EXPECT_EQ(dropOn(l.grid, l.centre(2, 0), "m", Qt::NoModifier, &accepted), Qt::MoveAction);
    EXPECT_EQ(l.grid.GetItemText(2, 0), "m");

    l.grid.SetItemState(0, 0, GVIS_READONLY);
    dropOn(l.grid, l.centre(0, 0), "n", Qt::NoModifier, &accepted);
    EXPECT_FALSE(accepted);
    EXPECT_EQ(l.grid.GetItemText(0, 0), "a");

    l.grid.EnableDragAndDrop(false);
    // Cell (2,3) is an ordinary writable cell, so the refusal can come only from the switch.
    dropOn(l.grid, l.centre(2, 3), "n", Qt::NoModifier, &accepted);
    EXPECT_FALSE(accepted);
    EXPECT_EQ(l.grid.GetItemText(2, 3), "l");
}

TEST(GridDrop, DragOverHighlightsOneCellAtATime)
{
    Letters l;
    l.grid.EnableDragAndDrop(true);
    QMimeData data;
    data.setText("q");
    // The handlers are called directly here, so their returned actions can be checked at each
    // stage, before any drop.
    EXPECT_EQ(l.grid.OnDragEnter(&data, Qt::NoModifier, l.centre(0, 0)), Qt::MoveAction);
    EXPECT_TRUE(l.grid.GetItemState(0, 0) & GVIS_DROPHILITED);
    EXPECT_EQ(l.grid.OnDragOver(&data, Qt::ControlModifier, l.centre(1, 2)), Qt::CopyAction);
    EXPECT_FALSE(l.grid.GetItemState(0, 0) & GVIS_DROPHILITED);
    EXPECT_TRUE(l.grid.GetItemState(1, 2) & GVIS_DROPHILITED);
    // This point is right of the last column and below the last row: the answer is to ignore, the
    // old highlight goes and the remembered cell is reset to (-1, -1).
    EXPECT_EQ(l.grid.OnDragOver(&data, Qt::NoModifier, QPoint(390, 190)), Qt::IgnoreAction);
    EXPECT_FALSE(l.grid.GetItemState(1, 2) & GVIS_DROPHILITED);
    EXPECT_EQ(l.grid.GetDragOverCell(), CCellPos(-1, -1));
}
