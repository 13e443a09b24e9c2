// The check-box, progress and button cells.
#include "controls/draw/FrameControl.h"
#include "controls/grid/CellEdit.h"
#include "controls/grid/TableBtnCell.h"
#include "controls/grid/TableCellCheck.h"
#include "tests/controls/grid/GridTestSupport.h"

#include <gtest/gtest.h>

// Qt
#include <QApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QTest>

using namespace zel::test;
using zel::draw::scrollBarExtent;
using zel::draw::sysColor;

namespace {

// A grid of 60 rows and 3 columns of 120 x 24 pixels under one heading row.
struct Cells
{
    // Declared before the grid, which receives its address, so the grid is destroyed first while
    // its owner still exists.
    GridOwner owner;
    CTableCtrl grid{60, 3, 1, 0, &owner};

    Cells()
    {
        owner.resize(400, 200);
        // Without a frame the viewport starts at the grid's own corner. Three columns of 120 fill
        // the 360 pixels of width, while 60 rows of 24 need 1440 pixels of height, far more than
        // 150, so the grid has to scroll.
        grid.setFrameShape(QFrame::NoFrame);
        grid.setGeometry(0, 0, 360, 150);
        for (int r = 0; r < 60; ++r)
            grid.SetRowHeight(r, 24);
        for (int c = 0; c < 3; ++c)
            grid.SetColumnWidth(c, 120);
        owner.show();
        // Lets the show and layout events run before a test asks for cell positions.
        QApplication::processEvents();
    }

    // Uses the cell's position at the moment of the call, so a point taken before a scroll no
    // longer fits after it.
    QPoint at(int row, int col, QPoint offset)
    {
        RECT r;
        grid.GetCellRect(row, col, r);
        return QPoint(r.left, r.top) + offset;
    }

    void click(QPoint p)
    {
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            // The last button argument is what is held after the event: the left button for the
            // press, nothing for the release.
            QMouseEvent e(type, QPointF(p), QPointF(grid.viewport()->mapToGlobal(p)), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(grid.viewport(), &e);
        }
    }

    // Gives null when the cell is of another class, so a test has to set the cell type first.
    template <typename T> T* cell(int row, int col) { return dynamic_cast<T*>(grid.GetCell(row, col)); }
};

// The pixels of a rectangle that differ from the given colour, as a box.
QRect changed(const QImage& image, const RECT& r, const QColor& background)
{
    // Stays null when every pixel has the background colour.
    QRect box;
    for (int y = r.top; y <= r.bottom; ++y)
        for (int x = r.left; x <= r.right; ++x)
            if (image.pixelColor(x, y).rgb() != background.rgb())
                box |= QRect(x, y, 1, 1);
    return box;
}

// The whole of a grabbed viewport (smaller than the grid by its scroll bars).
RECT whole(const QImage& image)
{
    // The edges are inclusive, hence the - 1: an image of 360 x 150 gives {0, 0, 359, 149}.
    return RECT{0, 0, image.width() - 1, image.height() - 1};
}

const QColor kBlue(0, 0, 255); // the progress bar's colour 0xFF0000

int blueIn(const QImage& image)
{
    return countPixels(image, whole(image), kBlue);
}

} // namespace

// ---------------------------------------------------------------------------
// Check-box cell

TEST(CheckCell, ClickTable)
{
    // The box is as wide and high as a scroll bar is thick, so the click points are derived from
    // the current style instead of being fixed.
    const int side = scrollBarExtent();
    struct Case {
        const char* what;
        int margin;
        QPoint offset; // from the cell's corner
        bool scroll;
        bool toggles;
    };
    // With a side of 16 and a margin of 2 the box spans 2 to 18: the point (10, 10) hits it, and
    // (38, 10) lies on the text. With a margin of 6 the box starts at 6, so (8, 1) is above it.
    const Case cases[] = {
        {"on the box", 2, {2 + side / 2, 2 + side / 2}, false, true},
        {"right of the box, on the text", 2, {2 + side + 20, 2 + side / 2}, false, false},
        {"above the box in its margin", 6, {8, 1}, false, false},
        {"on the box after a scroll", 2, {2 + side / 2, 2 + side / 2}, true, true},
    };
    for (const Case& c : cases) {
        Cells t;
        ASSERT_TRUE(t.grid.SetCellType(12, 1, CellClassOf<CTableCellCheck>()));
        t.grid.GetCell(12, 1)->SetMargin(c.margin);
        t.grid.SetItemText(12, 1, "image.jpg");
        // Row 12 starts 12 x 24 = 288 pixels down, below the 150-pixel grid, so both branches
        // scroll it into view. One lets the grid choose the position, the other sets it to 192,
        // the height of eight rows.
        if (c.scroll)
            t.grid.EnsureVisible(12, 1);
        else
            t.grid.SetScrollPos32(SB_VERT, 24 * 8);
        ASSERT_TRUE(t.grid.IsCellVisible(12, 1)) << c.what;
        grabGrid(t.grid); // the cell is drawn where it is now
        t.click(t.at(12, 1, c.offset));
        // The cell starts unchecked, so one click that counts leaves it checked and one that
        // misses leaves it as it was.
        EXPECT_EQ(t.cell<CTableCellCheck>(12, 1)->GetCheck(), c.toggles) << c.what;
    }
}

TEST(CheckCell, SetCheckBeforeAnyDrawAndTheBoxAtTheCorner)
{
    Cells t;
    ASSERT_TRUE(t.grid.SetCellType(1, 0, CellClassOf<CTableCellCheck>()));
    auto* check = t.cell<CTableCellCheck>(1, 0);
    // No grab has happened yet, so the state must not depend on the cell having been painted.
    EXPECT_FALSE(check->SetCheck(true)) << "returns the previous state";
    EXPECT_TRUE(check->GetCheck());
    EXPECT_TRUE(check->SetCheck(false));

    for (int margin : {0, 6}) {
        check->SetMargin(static_cast<std::uint32_t>(margin));
        check->SetCheck(true);
        const QImage image = grabGrid(t.grid);
        RECT cell;
        t.grid.GetCellRect(1, 0, cell);
        // Takes only the leftmost columns and skips the last row, so that something drawn along
        // the cell's bottom edge is not taken for the box.
        const RECT inner{cell.left, cell.top, cell.left + 40, cell.bottom - 1};
        const QRect box = changed(image, inner, sysColor(COLOR_WINDOW));
        ASSERT_FALSE(box.isEmpty()) << margin;
        // Together with the lower bounds below, this allows the box to start at the margin or one
        // pixel after it: at 6 or 7 for a margin of 6.
        EXPECT_LE(box.left() - cell.left, margin + 1) << "margin " << margin;
        EXPECT_LE(box.top() - cell.top, margin + 1) << "margin " << margin;
        EXPECT_GE(box.left() - cell.left, margin) << "margin " << margin;
        EXPECT_GE(box.top() - cell.top, margin) << "margin " << margin;
    }
}

// ---------------------------------------------------------------------------
// Progress cell

namespace {

// Records the regions the grid's viewport paints.
class PaintSpy : public QObject
{
public:
    // Watches the widget without owning it. Qt drops the filter when the spy is destroyed.
    explicit PaintSpy(QWidget* w) { w->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            regions.push_back(static_cast<QPaintEvent*>(e)->region());
        // Returning false passes the event on, so the viewport still paints normally.
        return false;
    }
    std::vector<QRegion> regions;
};


} // namespace

TEST(ProgressCell, TheBarStaysWithItsCellThroughScrolling)
{
    Cells t;
    ASSERT_TRUE(t.grid.SetCellType(50, 1, CellClassOf<CTableCellProgress>()));
    // Fetched after SetCellType, because a cell of another class has to be another object and an
    // earlier pointer would not refer to it.
    auto* cell = t.cell<CTableCellProgress>(50, 1);
    cell->CreateProgressCtrl();
    CCellProgressBar* bar = cell->GetProgressCtrl();
    bar->SetRange32(0, 1000);
    bar->SetPos(500);
    bar->SetWindowText("a.jpg");
    t.grid.SetItemText(50, 1, "a.jpg");

    // Finds the bar by its colour in the whole viewport. When the cell is out of view there must
    // be no blue anywhere and the result is a null rectangle; otherwise all the blue must lie
    // inside the cell.
    const auto barPixelsOnlyIn = [&](const char* when) {
        const QImage image = grabGrid(t.grid);
        RECT r;
        if (!t.grid.GetCellRect(50, 1, r) || !t.grid.IsCellVisible(50, 1)) {
            EXPECT_EQ(countPixels(image, whole(image), kBlue), 0) << when;
            return QRect();
        }
        QRect blue;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).rgb() == kBlue.rgb())
                    blue |= QRect(x, y, 1, 1);
        EXPECT_TRUE(r.inclusive().contains(blue)) << when;
        return blue;
    };

    t.grid.EnsureVisible(50, 1);
    QRect blue = barPixelsOnlyIn("in view");
    // Position 500 of 1000 fills half of the 120-pixel column, so 60 pixels.
    EXPECT_NEAR(blue.width(), 60, 2);

    t.grid.OnVScroll(SB_TOP);
    barPixelsOnlyIn("scrolled away");
    // Changing the position and text out of view must paint nothing; the new values show only once
    // the cell is back.
    bar->SetPos(800);
    bar->SetWindowText("b.jpg");
    for (int i = 0; i < 3; ++i) {
        // Scrolling step by step would reveal pixels of the bar left behind at an old place.
        t.grid.OnVScroll(SB_LINEDOWN);
        barPixelsOnlyIn("scrolling");
    }
    t.grid.EnsureVisible(50, 1);
    blue = barPixelsOnlyIn("back in view");
    // 800 of 1000 across 120 pixels is 96, which lies within the accepted range of 93 to 97.
    EXPECT_NEAR(blue.width(), 95, 2) << "with the latest position";
}

TEST(ProgressCell, RepaintsOnlyWhatShowsAndOnlyItsCell)
{
    Cells t;
    ASSERT_TRUE(t.grid.SetCellType(2, 1, CellClassOf<CTableCellProgress>()));
    auto* cell = t.cell<CTableCellProgress>(2, 1);
    cell->CreateProgressCtrl();
    CCellProgressBar* bar = cell->GetProgressCtrl();
    bar->SetRange32(0, 100000);
    bar->SetPos(50000);
    // Finishes all pending painting before the spy is installed, so the regions it records come
    // from the calls that follow.
    t.grid.viewport()->repaint();
    QApplication::processEvents();

    PaintSpy spy(t.grid.viewport());
    // One pixel stands for about 100000 / 120 = 833 steps. Ten more steps move the end from 60 to
    // 60.012 pixels, so no repaint is due.
    bar->SetPos(50010); // the same pixel width
    QApplication::processEvents();
    EXPECT_TRUE(spy.regions.empty());

    // This moves the end from pixel 60 to pixel 108, which has to cause exactly one paint event.
    bar->SetPos(90000);
    QApplication::processEvents();
    ASSERT_EQ(spy.regions.size(), 1u);
    RECT r;
    t.grid.GetCellRect(2, 1, r);
    // Allows one more pixel to the right and below, beyond the cell's own rectangle.
    r.right++;
    r.bottom++;
    EXPECT_TRUE(QRegion(r.inclusive()).contains(spy.regions[0].boundingRect()));

    spy.regions.clear();
    bar->SetWindowText("done");
    bar->SetWindowText("done");
    QApplication::processEvents();
    EXPECT_EQ(spy.regions.size(), 1u) << "the same text twice repaints once";

    // Hiding keeps the control, so showing it again brings the bar back without another SetPos.
    // Destroying it ends that, and bar is not used afterwards.
    cell->ShowProgressCtrl(false);
    EXPECT_EQ(blueIn(grabGrid(t.grid)), 0);
    cell->ShowProgressCtrl(true);
    EXPECT_GT(blueIn(grabGrid(t.grid)), 0);
    cell->DestroyProgressCtrl();
    EXPECT_EQ(blueIn(grabGrid(t.grid)), 0);
}

// ---------------------------------------------------------------------------
// Button cells

namespace {

struct Buttons : Cells
{
    CTableBtnData data; // declared before the cells use it, outlives them

    // Turns a cell into a button cell and ties it to the shared data, the grid and its own
    // coordinates. It holds no buttons yet; tests add them with SetupBtn on the returned pointer,
    // which the grid keeps.
    CTableBtnCell* make(int row, int col)
    {
        EXPECT_TRUE(grid.SetCellType(row, col, CellClassOf<CTableBtnCell>()));
        auto* b = cell<CTableBtnCell>(row, col);
        b->SetBtnData(&data);
        data.SetGrid(&grid);
        b->SetCoords(row, col);
        return b;
    }
};

// The arguments of one SetupBtn call. Alignment 0 fills the cell, 1 places the button at the left
// and 2 at the right; a width of 0 leaves the size to the layout.
struct Btn
{
    unsigned type, state;
    int align, width;
    bool radio = false;
    const char* text = "";
};

} // namespace

TEST(ButtonCell, LayoutTable)
{
    struct Case {
        const char* what;
        std::vector<Btn> buttons;
        std::vector<RECT> rects;
        RECT text;
    };
    const RECT cell{0, 0, 100, 20};
    const unsigned check = DFCS_BUTTONCHECK;
    // The gap is 3. At the left, a 20-pixel button ends at 20 and the text starts at 23. At the
    // right, the width includes the gap: the button starts at 100 - 20 + 3 = 83 and the text ends
    // at 80. Two check boxes could have 50 pixels each but are cut to the cell's height of 20, so
    // the text starts at 40 + 3 = 43. The spin pair starts at 100 - 16 + 3 = 87 and splits the
    // height at 10.
    const Case cases[] = {
        {"alignment 0 fills the cell", {{DFC_BUTTON, DFCS_BUTTONPUSH, 0, 0}}, {cell}, {0, 0, 0, 0}},
        {"fixed width at the left, text after it", {{DFC_BUTTON, check, 1, 20}}, {{0, 0, 20, 20}}, {23, 0, 100, 20}},
        {"fixed width at the right", {{DFC_BUTTON, check, 2, 20}}, {{83, 0, 100, 20}}, {3, 0, 80, 20}},
        {"a push button fits the width", {{DFC_BUTTON, DFCS_BUTTONPUSH, 1, 0}}, {{0, 0, 100, 20}}, {0, 0, 0, 0}},
        {"two check boxes lower than their share are square",
         {{DFC_BUTTON, check, 1, 0}, {DFC_BUTTON, check, 1, 0}},
         {{0, 0, 20, 20}, {20, 0, 40, 20}},
         {43, 0, 100, 20}},
        {"a spin pair shares a column",
         {{DFC_SCROLL, DFCS_SCROLLUP, 2, 16}, {DFC_SCROLL, DFCS_SCROLLDOWN, 2, 16}},
         {{87, 0, 100, 10}, {87, 10, 100, 20}},
         {3, 0, 84, 20}},
    };
    for (const Case& c : cases) {
        Buttons t;
        CTableBtnCell* b = t.make(1, 0);
        // The last argument is the gap of 3 that the expected rectangles are calculated with.
        t.data.SetMargin(0, 0, 3);
        for (size_t i = 0; i < c.buttons.size(); ++i) {
            const Btn& d = c.buttons[i];
            ASSERT_TRUE(b->SetupBtn(static_cast<int>(i), d.type, d.state, d.align, d.width, d.radio)) << c.what;
        }
        std::vector<RECT> rects;
        RECT text;
        ASSERT_TRUE(b->CalcCtlRects(cell, rects, text)) << c.what;
        EXPECT_EQ(rects, c.rects) << c.what;
        EXPECT_EQ(text, c.text) << c.what;
    }
}

TEST(ButtonCell, SetupRefusals)
{
    Buttons t;
    CTableBtnCell* b = t.make(1, 0);
    EXPECT_FALSE(b->SetupBtn(-1, DFC_BUTTON, 0, 1, 0, false));
    EXPECT_FALSE(b->SetupBtn(4, DFC_BUTTON, 0, 1, 0, false));
    EXPECT_FALSE(b->SetupBtn(0, DFC_BUTTON, 0, 3, 0, false));
    EXPECT_FALSE(b->SetupBtn(1, DFC_BUTTON, 0, 0, 0, false)) << "only button 0 may fill the cell";
    // A refused call must not leave a partly created button behind.
    EXPECT_EQ(b->GetBtnCount(), 0);
    EXPECT_TRUE(b->SetupBtn(2, DFC_BUTTON, 0, 1, 0, false));
    // The count is the highest index plus one: setting up only button 2 gives 3, so indices 0 and
    // 1 count although nothing was set for them.
    EXPECT_EQ(b->GetBtnCount(), 3);
    CTableBtnCellBase base;
    EXPECT_FALSE(base.SetupBtn(0, DFC_BUTTON, 0, 1, 0, false)) << "the base holds no buttons";
}

TEST(ButtonCell, PressAndReleaseTable)
{
    struct Case {
        const char* what;
        std::vector<Btn> buttons;
        int pressed;
        std::vector<unsigned> statesAfter;
    };
    const unsigned check = DFCS_BUTTONCHECK, radio = DFCS_BUTTONRADIO, push = DFCS_BUTTONPUSH;
    const unsigned on = DFCS_CHECKED;
    // statesAfter describes the buttons after the release. In the radio row, pressing button 2
    // sets its checked bit and clears that of button 0, while button 1 keeps its own because a
    // check box is not a member of the group. Push buttons join a group through the radio flag,
    // and the chosen one keeps both the checked and the pushed bit.
    const Case cases[] = {
        {"a check box flips", {{DFC_BUTTON, check, 1, 20}}, 0, {on}},
        {"a checked box clears", {{DFC_BUTTON, check | on, 1, 20}}, 0, {check}},
        {"a radio button clears the other radio members, not the check box",
         {{DFC_BUTTON, radio | on, 1, 20}, {DFC_BUTTON, check | on, 1, 20}, {DFC_BUTTON, radio, 1, 20}},
         2,
         {radio, check | on, radio | on}},
        {"a push button of a radio group stays down",
         {{DFC_BUTTON, push, 1, 20, true}, {DFC_BUTTON, push | on | DFCS_PUSHED, 1, 20, true}},
         0,
         {push | on | DFCS_PUSHED, push}},
        {"a push button only goes down and up", {{DFC_BUTTON, push, 1, 20}}, 0, {push}},
        {"an inactive button ignores the press", {{DFC_BUTTON, check | DFCS_INACTIVE, 1, 20}}, 0, {check | DFCS_INACTIVE}},
    };
    for (const Case& c : cases) {
        Buttons t;
        CTableBtnCell* b = t.make(1, 0);
        for (size_t i = 0; i < c.buttons.size(); ++i) {
            const Btn& d = c.buttons[i];
            b->SetupBtn(static_cast<int>(i), d.type, d.state, d.align, d.width, d.radio);
        }
        const bool active = !(c.buttons[c.pressed].state & DFCS_INACTIVE);
        // The press reports whether the button reacted, which is false for an inactive one.
        EXPECT_EQ(b->ProcessButton(CTableBtnCellBase::BtnDown, c.pressed), active) << c.what;
        if (active) {
            EXPECT_TRUE(b->GetButtonState(c.pressed) & DFCS_PUSHED) << c.what;
        }
        // The release is sent even when the press was refused, and it must not change an inactive
        // button either.
        b->ProcessButton(CTableBtnCellBase::BtnUp, c.pressed);
        // Whole states are compared, so a pushed bit left over after the release fails the row.
        for (size_t i = 0; i < c.statesAfter.size(); ++i)
            EXPECT_EQ(b->GetButtonState(static_cast<int>(i)), c.statesAfter[i]) << c.what << " button " << i;
    }
}

TEST(ButtonCell, MouseOnAButton)
{
    Buttons t;
    CTableBtnCell* b = t.make(1, 0);
    b->SetupBtn(0, DFC_BUTTON, DFCS_BUTTONCHECK, 1, 20, false);
    t.data.SetMargin(0, 0, 3);
    // The point lies inside the 20-pixel box at the left; the later one at x = 80 is well past it,
    // on the text.
    t.click(t.at(1, 0, QPoint(10, 10)));
    // This is the complete state: DFCS_BUTTONCHECK adds no bit of its own, and the pushed bit is
    // gone after the release.
    EXPECT_EQ(b->GetButtonState(0), unsigned(DFCS_CHECKED));
    EXPECT_EQ(b->GetLastHitBtn(), 0);
    t.click(t.at(1, 0, QPoint(80, 10)));
    EXPECT_EQ(b->GetButtonState(0), unsigned(DFCS_CHECKED)) << "a click on the text leaves the box";
}

TEST(ButtonCell, EditTable)
{
    struct Case {
        const char* what;
        std::vector<Btn> buttons;
        unsigned key;
        bool result;
        int toggled; // button whose checked bit flipped, -1 none
        bool editor;
        int clicks; // NM_CLICK notifications
    };
    const unsigned check = DFCS_BUTTONCHECK;
    // Edit returns false when the key pressed a button and true otherwise. A key that matches
    // nothing opens the editor only where the text has room: in the last row two buttons of 57
    // take 114 of the cell's 120 pixels, so no editor appears.
    const Case cases[] = {
        {"space presses button 0", {{DFC_BUTTON, check, 1, 20}}, VK_SPACE, false, 0, false, 1},
        {"another key edits the text", {{DFC_BUTTON, check, 1, 20}}, 'x', true, -1, true, 0},
        {"a mnemonic in either case",
         {{DFC_BUTTON, check, 0, 0, false, "&Keep"}},
         'K',
         false,
         0,
         false,
         1},
        {"a lower-case mnemonic",
         {{DFC_BUTTON, check, 2, 57, false, "&Apply"}, {DFC_BUTTON, check, 2, 57, false, "&Keep"}},
         'k',
         false,
         1,
         false,
         1},
        {"no match does nothing",
         {{DFC_BUTTON, check, 2, 57, false, "&Apply"}, {DFC_BUTTON, check, 2, 57, false, "&Keep"}},
         'z',
         true,
         -1,
         false,
         0},
    };
    for (const Case& c : cases) {
        Buttons t;
        CTableBtnCell* b = t.make(1, 0);
        t.data.SetMargin(0, 0, 3);
        b->SetText("text");
        for (size_t i = 0; i < c.buttons.size(); ++i) {
            const Btn& d = c.buttons[i];
            b->SetupBtn(static_cast<int>(i), d.type, d.state, d.align, d.width, d.radio, QString::fromUtf8(d.text));
        }
        RECT r;
        t.grid.GetCellRect(1, 0, r);
        // The point (-1, -1) lies outside the cell, so the edit is started by the key and not by a
        // mouse position.
        EXPECT_EQ(b->Edit(1, 0, r, QPoint(-1, -1), IDC_INPLACE_EDIT, c.key), c.result) << c.what;
        // Lets queued events run before the editor and the notifications are examined.
        QApplication::processEvents();
        // A toggled value of -1 equals no index, so in those rows every button must still be
        // unchecked.
        for (size_t i = 0; i < c.buttons.size(); ++i)
            EXPECT_EQ(bool(b->GetButtonState(static_cast<int>(i)) & DFCS_CHECKED), static_cast<int>(i) == c.toggled)
                << c.what << " button " << i;
        // The editor is created as a child of the viewport, which is where it can be found.
        EXPECT_EQ(t.grid.viewport()->findChild<CCellEdit*>() != nullptr, c.editor) << c.what;
        EXPECT_EQ(static_cast<int>(t.owner.codes(NM_CLICK).size()), c.clicks) << c.what;
    }
}

TEST(ButtonCell, KeyboardPressLooksPushedForAMomentOnly)
{
    Buttons t;
    CTableBtnCell* b = t.make(1, 0);
    b->SetupBtn(0, DFC_BUTTON, DFCS_BUTTONCHECK, 1, 20, false);
    RECT r;
    t.grid.GetCellRect(1, 0, r);
    b->Edit(1, 0, r, QPoint(-1, -1), IDC_INPLACE_EDIT, VK_SPACE);
    // The state is there at once for the owner to read.
    EXPECT_TRUE(b->GetButtonState(0) & DFCS_CHECKED);
    // Unlike a mouse click, the key has no release of its own, so the pushed bit is still set when
    // Edit returns.
    EXPECT_TRUE(b->GetButtonState(0) & DFCS_PUSHED);
    // The look goes when the event loop has run past the moment; a busy
    // machine may take longer, so wait for it rather than for a time.
    for (int i = 0; i < 100 && (b->GetButtonState(0) & DFCS_PUSHED); ++i)
        QTest::qWait(50);
    // The loop above gives up after 100 waits of 50 ms, about five seconds; a bit that is still
    // set then fails here.
    EXPECT_EQ(b->GetButtonState(0), unsigned(DFCS_CHECKED));

    // A cell that is gone when the moment ends is left alone.
    b->Edit(1, 0, r, QPoint(-1, -1), IDC_INPLACE_EDIT, VK_SPACE);
    // The cell goes away with its row while the button still looks pushed, so b must not be used
    // from here on.
    t.grid.DeleteRow(1);
    // Keeps the event loop running with the cell gone. There is no value left to compare; the test
    // passes if nothing breaks.
    QTest::qWait(400);
}

TEST(ButtonCell, TipTextDropsMnemonicMarks)
{
    Buttons t;
    CTableBtnCell* b = t.make(1, 0);
    b->SetupBtn(0, DFC_BUTTON, DFCS_BUTTONPUSH, 1, 0, false, "&Save");
    b->SetupBtn(1, DFC_BUTTON, DFCS_BUTTONPUSH, 1, 0, false, "Fish && Chips");
    // The captions are joined with a space, in button order, after the marks are removed: "&Save"
    // gives "Save", and the doubled mark in the second caption leaves one ampersand.
    EXPECT_EQ(b->GetBtnTipText(), "Save Fish & Chips");
    RECT whole{0, 0, 100, 20};
    // Push buttons without a fixed width share the whole cell, so the rectangle passed in must
    // come back unchanged, and the call still succeeds.
    EXPECT_TRUE(b->GetTipTextRect(whole));
    EXPECT_EQ(whole, (RECT{0, 0, 100, 20})) << "no text area: the whole cell";
}
