/*
 * Checks how a dialog's child controls follow a change of size, first as plain arithmetic and then
 * on real widgets. CalcRect and GetModePercents are called directly with tables of numbers. The
 * widget tests use Dialog, which places two buttons at a designed size of 300 by 200 and registers
 * them in OnInitDialog, so a dialog is initialised before its controls can follow a resize. The
 * last test hosts a dialog inside another widget instead.
 */
#include "controls/layout/FlexDialog.h"
#include "controls/layout/FlexGripCtrl.h"
#include "tests/support/TestEnvironment.h"

// Qt
#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>

// Test
#include <gtest/gtest.h>

namespace {

struct CalcCase
{
    const char* name;
    FlexRect rect;
    // Shares of the growth for left, top, right and bottom: {0, 0, 100, 0} gives the whole change
    // in width to the right edge.
    int percents[4];
    QSize minimum;
    int dx, dy;
    bool scroll;
    int scrollX, scrollY;
    FlexRect expected;
};

TEST(FlexLayout, CalcRectFollowsTheGrowth)
{
    // An edge moves by growth times percent / 100, cut toward zero: 3 at 50 gives 1, -150 at 1
    // gives -1. A rectangle shrunk to its minimum, or to nothing, is parked outside the window:
    // with minimum 20 and growth -20, 10..50 becomes 10..30, which is 20 wide, so it goes to
    // -30..-10. In scroll mode negative growth counts as 0 and the scroll offset is subtracted: 50
    // + 10 - 5 = 55.
    const CalcCase cases[] = {
        {"right edge grows", {10, 10, 50, 30}, {0, 0, 100, 0}, {0, 0}, 37, 0, false, 0, 0, {10, 10, 87, 30}},
        {"right edge shrinks", {10, 10, 50, 30}, {0, 0, 100, 0}, {0, 0}, -37, 0, false, 0, 0, {10, 10, 13, 30}},
        {"half moves by truncated third", {10, 10, 50, 30}, {50, 50, 50, 50}, {0, 0}, 3, 3, false, 0, 0, {11, 11, 51, 31}},
        {"shrink truncates toward zero", {10, 10, 50, 30}, {0, 0, 1, 0}, {0, 0}, -150, 0, false, 0, 0, {10, 10, 49, 30}},
        {"moves with both edges", {10, 10, 50, 30}, {100, 100, 100, 100}, {0, 0}, 20, 5, false, 0, 0, {30, 15, 70, 35}},
        {"parked at its minimum width", {10, 10, 50, 30}, {0, 0, 100, 0}, {20, 0}, -20, 0, false, 0, 0,
         {-30, 10, -10, 30}},
        {"parked when height falls to minimum", {10, 10, 50, 30}, {0, 0, 0, 100}, {0, 5}, 0, -15, false, 0, 0,
         {10, -15, 50, -10}},
        {"empty is parked with no minimum", {10, 10, 50, 30}, {0, 0, 100, 0}, {0, 0}, -40, 0, false, 0, 0,
         {-10, 10, -10, 30}},
        {"scroll mode shifts and grows", {10, 10, 50, 30}, {0, 0, 100, 100}, {0, 0}, 10, 10, true, 5, 2,
         {5, 8, 55, 38}},
        {"scroll mode ignores shrinking", {10, 10, 50, 30}, {0, 0, 100, 100}, {0, 0}, -10, -10, true, 5, 2,
         {5, 8, 45, 28}},
    };
    for (const auto& c : cases) {
        CFlexWnd::Position p;
        p.rect = c.rect;
        p.SetPercents(c.percents[0], c.percents[1], c.percents[2], c.percents[3]);
        p.minWidth = c.minimum.width();
        p.minHeight = c.minimum.height();
        CFlexLayoutInfo info;
        info.dx = c.dx;
        info.dy = c.dy;
        info.scrollMode = c.scroll;
        info.scrollX = c.scrollX;
        info.scrollY = c.scrollY;
        const FlexRect r = p.CalcRect(info);
        EXPECT_EQ(r, c.expected) << c.name << ": got " << r.left << "," << r.top << "," << r.right << ","
                                 << r.bottom;
    }
}

TEST(FlexLayout, ModePercents)
{
    const int table[][3] = {{0, 0, 0}, {1, 0, 100}, {2, 100, 100}, {3, 50, 50}, {4, 0, 0}, {-1, 0, 0}};
    for (const auto& row : table) {
        // Starting from -7 proves that the unknown modes 4 and -1 write zeros rather than leave
        // the arguments alone.
        int a = -7, b = -7;
        CFlexWnd::GetModePercents(row[0], a, b);
        EXPECT_EQ(a, row[1]) << "mode " << row[0];
        EXPECT_EQ(b, row[2]) << "mode " << row[0];
    }
}

class Dialog : public CFlexDialog
{
public:
    explicit Dialog(int freedom = CFlexWnd::FreedomBoth, int flags = CFlexWnd::FlagSizeGrip)
        : CFlexDialog(0, nullptr, freedom, flags)
    {
        resize(300, 200);
        list = new QPushButton(this);
        list->setObjectName(QStringLiteral("1194"));
        list->setGeometry(10, 10, 280, 140);
        ok = new QPushButton(this);
        ok->setObjectName(QStringLiteral("1"));
        ok->setGeometry(210, 160, 80, 30);
    }
    bool OnInitDialog() override
    {
        CFlexDialog::OnInitDialog();
        // The list keeps its top left corner and takes all the growth; the button keeps its size
        // and moves with the bottom right corner.
        AddControlByPercent(list, 0, 0, 100, 100);
        AddControlByPercent(ok, 100, 100, 100, 100);
        return true;
    }
    QPushButton* list;
    QPushButton* ok;
};

TEST(FlexLayout, ResizingMovesControlsAsRegistered)
{
    Dialog d;
    d.show();
    d.resize(340, 220);
    // The growth is 40 by 20, so the list goes from 280 x 140 to 320 x 160 and the button from
    // (210, 160) to (250, 180).
    EXPECT_EQ(d.list->geometry(), QRect(10, 10, 320, 160));
    EXPECT_EQ(d.ok->geometry(), QRect(250, 180, 80, 30));
    EXPECT_EQ(d.minimumSize(), QSize(300, 200));

    // A control removed from the dialog leaves the layout.
    delete d.ok;
    d.ok = nullptr;
    d.resize(360, 220);
    EXPECT_EQ(d.list->geometry(), QRect(10, 10, 340, 160));
}

TEST(FlexLayout, AnAxisWithoutFreedomKeepsItsSize)
{
    Dialog d(CFlexWnd::FreedomVertical);
    d.show();
    EXPECT_EQ(d.minimumSize(), QSize(300, 200));
    EXPECT_EQ(d.maximumWidth(), 300);
    EXPECT_EQ(d.maximumHeight(), QWIDGETSIZE_MAX);
    // The width asked for is cut back to the fixed 300, while the free height takes the 260.
    d.resize(400, 260);
    EXPECT_EQ(d.size(), QSize(300, 260));
}

TEST(FlexLayout, GripSitsInTheCornerAndHidesWhenMaximised)
{
    Dialog d;
    d.show();
    auto* grip = d.findChild<CFlexGripCtrl*>(QStringLiteral("59936"));
    ASSERT_TRUE(grip);
    EXPECT_TRUE(grip->isVisible());
    d.resize(350, 230);
    // QRect counts its bottom right as the last pixel inside, hence one less than the size.
    EXPECT_EQ(grip->geometry().bottomRight(), QPoint(349, 229));
    d.showMaximized();
    QApplication::processEvents();
    EXPECT_FALSE(grip->isVisible());
    d.showNormal();
    QApplication::processEvents();
    EXPECT_TRUE(grip->isVisible());
}

TEST(FlexLayout, InitialisedOnceForEachShowing)
{
    struct Counting : Dialog
    {
        int inits = 0;
        bool OnInitDialog() override
        {
            ++inits;
            return Dialog::OnInitDialog();
        }
    } d;
    // The show that follows must not initialise again; a reject makes the next show do so.
    d.ensureInitialised();
    d.show();
    EXPECT_EQ(d.inits, 1);
    d.reject();
    d.show();
    EXPECT_EQ(d.inits, 2);
}

TEST(FlexLayout, ReopenedDialogStartsFromItsDesignedSize)
{
    Dialog d(CFlexWnd::FreedomBoth, 0);
    d.show();
    d.resize(400, 300);
    d.accept();
    // Closing puts the designed size back, so the next opening measures growth from 300 x 200 and
    // not from 400 x 300: 310 x 210 moves the button by 10 each way.
    EXPECT_EQ(d.size(), QSize(300, 200));
    EXPECT_EQ(d.list->geometry(), QRect(10, 10, 280, 140));
    d.show();
    EXPECT_EQ(d.minimumSize(), QSize(300, 200));
    d.resize(310, 210);
    EXPECT_EQ(d.ok->geometry(), QRect(220, 170, 80, 30));
}

class BarDialog : public CFlexBarDlg
{
public:
    explicit BarDialog(QWidget* parent) : CFlexBarDlg(0, parent) { resize(120, 80); }
};

TEST(FlexLayout, EnterAndEscapeLeaveTheBarDialogShown)
{
    QWidget host;
    host.resize(200, 200);
    BarDialog bar(&host);
    ASSERT_TRUE(bar.CreateInBar(&host));
    host.show();
    EXPECT_FALSE(bar.isWindow());
    // An ordinary dialog hides on Escape, reject or accept, which would leave a hole in the bar
    // that hosts it.
    for (int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&bar, &press);
        EXPECT_TRUE(bar.isVisible()) << key;
    }
    bar.reject();
    bar.accept();
    EXPECT_TRUE(bar.isVisible());
}

} // namespace
